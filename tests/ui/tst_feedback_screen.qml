import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "FeedbackScreen"
    width: 900
    height: 1400
    visible: true
    when: windowShown

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }

    property var stack
    property var screen

    function init() {
        testCase.width = 900
        TestWorld.reset()
        AppRouter.go("/")
        stack = createTemporaryObject(stackComponent, testCase)
        AppRouter.push("/settings")
        AppRouter.push("/feedback")
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === "feedbackScreen" && !stack.busy })
        screen = stack.currentItem
        waitForRendering(screen)
    }

    function cleanup() {
        if (screen && screen.currentDialog)
            screen.currentDialog.close()
    }

    function item(name) { return findChild(screen, name) }
    function dialog() {
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog.opened }, 20000)
        return screen.currentDialog
    }
    function type(name, text) {
        const field = item(name)
        mouseClick(field)
        for (const c of text)
            keyClick(c)
    }

    function test_checksRunOnSubmit_data() {
        return [
            { tag: "nine characters", description: "Too short", email: "",
              descriptionError: "Description must be at least 10 characters", emailError: "" },
            { tag: "bad e-mail", description: "The list stays empty.", email: "abc",
              descriptionError: "Please enter a valid email address", emailError: "Please enter a valid email address" },
            { tag: "only spaces as e-mail", description: "The list stays empty.", email: "   ",
              descriptionError: "Please enter a valid email address", emailError: "Please enter a valid email address" }
        ]
    }
    function test_checksRunOnSubmit(data) {
        type("descriptionField", data.description)
        if (data.email !== "")
            type("emailField", data.email)
        compare(item("descriptionError").text, "") // nothing while typing
        mouseClick(item("submitButton"))
        compare(item("descriptionError").text, data.descriptionError)
        compare(item("emailError").text, data.emailError)
        wait(100)
        compare(TestWorld.feedbackRequests(), 0)
        compare(screen.currentDialog, null)
    }

    function test_counterAndHintFollowTheForm() {
        compare(item("descriptionCounter").text, "0/1000")
        compare(item("descriptionField").placeholderText, "Please describe your bug report in detail...")
        mouseClick(item("typeChoice_1"))
        compare(item("descriptionField").placeholderText, "Please describe your feature request in detail...")
        type("descriptionField", "Hello")
        compare(item("descriptionCounter").text, "5/1000")
        // Pasted text stops at the limit.
        item("descriptionField").text = "x".repeat(1200)
        compare(item("descriptionField").length, 1000)
        compare(item("descriptionCounter").text, "1000/1000")
    }

    function test_sendsAndLeavesAfterThanks() {
        mouseClick(item("typeChoice_1"))
        type("descriptionField", "  Dark mode for the list.  ")
        type("emailField", "ann@example.com")
        mouseClick(item("submitButton"))
        const thanks = dialog()
        compare(thanks.title, "Thank You!")
        compare(thanks.message, "Your feedback has been submitted successfully. We appreciate your input!")
        compare(TestWorld.feedbackRequests(), 1)
        const body = JSON.parse(TestWorld.lastFeedbackBody())
        compare(body.type, "feature")
        compare(body.description, "Dark mode for the list.") // trimmed
        compare(body.email, "ann@example.com")
        compare(body.platform, "linux")
        mouseClick(findChild(thanks.contentItem, "confirmButton"))
        // Back to the screen below.
        tryVerify(function () { return stack.currentItem.objectName === "settingsScreen" && !stack.busy })
    }

    function test_aRunningSubmissionIgnoresMorePresses() {
        TestWorld.setFeedbackAnswers(false) // the service takes the report and never answers
        type("descriptionField", "The list stays empty.")
        const button = item("submitButton")
        mouseClick(button)
        tryVerify(function () { return TestWorld.feedbackRequests() === 1 })
        compare(button.text, "Submitting...")
        verify(!button.enabled)
        verify(item("submitProgress").visible)
        mouseClick(button)
        wait(200)
        compare(TestWorld.feedbackRequests(), 1)
    }

    function test_failureKeepsTheFormAndOffersTheReport_data() {
        return [
            { tag: "422 with errors", status: 422,
              body: '{"success":false,"message":"Invalid","errors":{"email":["The email domain is blocked."]}}',
              message: "The email domain is blocked." },
            { tag: "500", status: 500, body: "oops", message: "Server error (500). Please try again later." },
            { tag: "refused without message", status: 200, body: '{"success":false}',
              message: "Failed to submit feedback. Please try again later." }
        ]
    }
    function test_failureKeepsTheFormAndOffersTheReport(data) {
        TestWorld.setFeedbackAnswer(data.status, data.body)
        mouseClick(item("typeChoice_2"))
        type("descriptionField", "The list stays empty.")
        type("emailField", "ann@example.com")
        mouseClick(item("submitButton"))
        const failure = dialog()
        compare(failure.title, "Submission Failed")
        verify(failure.message.startsWith(data.message + "\n\n"))
        compare(findChild(failure.contentItem, "confirmButton").text, "Copy Report")
        mouseClick(findChild(failure.contentItem, "confirmButton"))
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog !== failure })
        compare(screen.currentDialog.message, "Report copied to the clipboard")
        const report = TestWorld.clipboard()
        verify(report.indexOf("Type: other") >= 0, report)
        verify(report.indexOf("Email: ann@example.com") >= 0, report)
        verify(report.indexOf("Version: 0.1.0+1") >= 0, report)
        verify(report.indexOf("System: linux Test 1.0") >= 0, report)
        verify(report.indexOf("The list stays empty.") >= 0, report)
        screen.currentDialog.close()
        // The form keeps what was typed and can be sent again.
        compare(item("descriptionField").text, "The list stays empty.")
        compare(item("emailField").text, "ann@example.com")
        verify(findChild(screen, "typeChoice_2").marked)
        tryVerify(function () { return item("submitButton").enabled })
    }

    function test_wideLayoutCentresTheForm() {
        testCase.width = 1300
        tryVerify(function () { return item("wideFeedback") !== null && item("narrowFeedback") === null })
        const form = item("feedbackForm")
        verify(form.width <= 700)
        mouseClick(item("wideBackButton"))
        tryVerify(function () { return stack.currentItem.objectName === "settingsScreen" })
    }
}
