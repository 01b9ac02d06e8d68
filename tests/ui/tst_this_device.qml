import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "ThisDevice"
    width: 420
    height: 760
    visible: true
    when: windowShown

    Component { id: fullCard; ThisDeviceCard { width: 420 } }
    Component { id: compactCard; ThisDeviceCard { width: 420; compact: true } }

    function init() { TestWorld.reset() }

    function texts(card, name) {
        const found = []
        for (const label of findAll(card, name))
            found.push(label.text)
        return found
    }
    function findAll(item, name) {
        let found = item.objectName === name && item.visible ? [item] : []
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            found = found.concat(findAll(children[i], name))
        return found
    }

    function test_fullCardShowsEveryAddressAndTheCode() {
        const card = createTemporaryObject(fullCard, testCase)
        waitForRendering(card)
        compare(findChild(card, "thisDeviceName").text, "Test Device")
        compare(findChild(card, "thisDeviceName").textFormat, Text.PlainText)
        compare(findChild(card, "thisDevicePageAddress").text, "http://192.168.1.34:47321/")
        compare(texts(card, "thisDeviceAddress"),
                ["http://192.168.1.34:47321/", "http://[2001:db8:4a2c::34]:47321/"])
        for (const label of findAll(card, "thisDeviceAddress"))
            compare(label.textFormat, Text.PlainText)
        const qr = findChild(card, "thisDeviceQr")
        verify(qr.visible && qr.hasCode)
        compare(qr.text, "http://192.168.1.34:47321/")
        verify(!findChild(card, "showQrButton").visible)
        verify(!findChild(card, "thisDeviceStatus").visible)
    }

    // A name is shown as it is typed, never as markup.
    function test_nameWithMarkupIsPlainText() {
        TestWorld.setDeviceName("<b>Desk</b>")
        const card = createTemporaryObject(fullCard, testCase)
        const name = findChild(card, "thisDeviceName")
        compare(name.text, "<b>Desk</b>")
        compare(name.textFormat, Text.PlainText)
    }

    function test_compactCardOpensTheCode() {
        const card = createTemporaryObject(compactCard, testCase)
        waitForRendering(card)
        compare(findChild(card, "thisDevicePageAddress").text, "http://192.168.1.34:47321/")
        compare(findAll(card, "thisDeviceAddress").length, 0)
        verify(!findChild(card, "thisDeviceQr").visible)
        const button = findChild(card, "showQrButton")
        verify(button.visible)
        mouseClick(button)
        const popup = findChild(card, "qrPopup")
        tryVerify(function () { return popup.opened })
        const qr = findChild(popup.contentItem, "popupQr")
        verify(qr.hasCode)
        compare(qr.text, "http://192.168.1.34:47321/")
        mouseClick(findChild(popup.contentItem, "closeQrButton"))
        tryVerify(function () { return !popup.visible })
    }
}
