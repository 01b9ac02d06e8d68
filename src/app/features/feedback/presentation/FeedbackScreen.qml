pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

ScreenPage {
    id: screen
    objectName: "feedbackScreen"
    title: L10n.feedbackTitle

    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    // The dialog shown last, while it is open.
    property var currentDialog: null

    FeedbackViewModel {
        id: viewModel
        onSucceeded: function (message) {
            screen.track(Dialogs.showSuccess(screen, L10n.thankYou, message, function () {
                viewModel.finishSubmission(true)
                screen.leave()
            }))
        }
        onFailed: function (message) {
            // Offline networks are this program's home: keep what was typed within reach.
            screen.track(Dialogs.showInfoDialog(screen, {
                title: L10n.submissionFailed,
                message: message + "\n\n" + L10n.copyReportHint,
                type: DialogType.Error,
                iconSource: screen.iconBase + "error_circle.svg",
                confirmLabel: L10n.copyReport,
                cancelLabel: L10n.close
            }, function (copy) {
                viewModel.finishSubmission(false)
                if (copy === true) {
                    const note = viewModel.copyReport()
                    if (note !== "")
                        screen.track(Dialogs.showSuccess(screen, L10n.success, note))
                }
            }))
        }
    }

    function track(dialog) {
        currentDialog = dialog
        dialog.finished.connect(function () { if (currentDialog === dialog) currentDialog = null })
        return dialog
    }
    function leave() { AppRouter.leave() }

    // The wide layout has its own header above the card.
    Binding {
        target: screen.header
        property: "visible"
        value: !builder.isWide
    }

    component FieldLabel: Label {
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppTheme.colors.onSurface
        Layout.topMargin: 8
    }
    component ErrorText: Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        visible: text !== ""
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: AppTheme.colors.error
    }

    Component {
        id: form
        ColumnLayout {
            objectName: "feedbackForm"
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: noteRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.1)
                RowLayout {
                    id: noteRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    IconImage {
                        source: screen.iconBase + "info.svg"
                        sourceSize.width: 22
                        sourceSize.height: 22
                        color: AppTheme.colors.primary
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        horizontalAlignment: Text.AlignLeft
                        text: L10n.helpImprove
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onSurface
                    }
                }
            }

            FieldLabel { text: L10n.feedbackType }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: viewModel.typeChoices
                    delegate: Button {
                        id: choice
                        required property int index
                        required property string modelData
                        objectName: "typeChoice_" + index
                        readonly property bool marked: viewModel.selectedType === index
                        text: modelData
                        font.capitalization: Font.MixedCase
                        icon.source: screen.iconBase + ["bug", "lightbulb", "chat"][index] + ".svg"
                        icon.color: marked ? AppTheme.colors.onPrimaryContainer : AppTheme.colors.onSurfaceVariant
                        flat: true
                        background: Rectangle {
                            implicitHeight: 44
                            radius: 22
                            color: choice.marked ? AppTheme.colors.primaryContainer : "transparent"
                            border.color: choice.marked ? AppTheme.colors.primary : AppTheme.colors.outlineVariant
                        }
                        onClicked: viewModel.selectedType = choice.index
                    }
                }
            }

            FieldLabel { text: L10n.description }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: descriptionArea.font.pixelSize * 1.5 * 8 + 24
                TextArea {
                    textFormat: TextEdit.PlainText
                    id: descriptionArea
                    objectName: "descriptionField"
                    // Tab moves the focus on, as from every other field, instead of typing a tab character.
                    Keys.onTabPressed: descriptionArea.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: descriptionArea.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    Accessible.name: L10n.description
                    placeholderText: viewModel.descriptionHint
                    wrapMode: TextEdit.Wrap
                    padding: 12
                    text: viewModel.description
                    // The model keeps at most the limit; the field follows it.
                    onTextChanged: {
                        if (text !== viewModel.description) {
                            viewModel.description = text
                            if (text !== viewModel.description) {
                                const at = cursorPosition
                                text = viewModel.description
                                cursorPosition = Math.min(at, length)
                            }
                        }
                    }
                    background: Rectangle {
                        radius: AppTheme.inputRadius
                        color: "transparent"
                        border.width: descriptionArea.activeFocus ? AppTheme.inputFocusBorder : 1
                        border.color: viewModel.descriptionError !== "" ? AppTheme.colors.error
                                      : descriptionArea.activeFocus ? AppTheme.colors.primary : AppTheme.colors.outline
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                ErrorText { objectName: "descriptionError"; text: viewModel.descriptionError }
                Item { Layout.fillWidth: true }
                Label {
                    textFormat: Text.PlainText
                    objectName: "descriptionCounter"
                    text: viewModel.counter
                    font.pixelSize: 12
                    color: AppTheme.colors.onSurfaceVariant
                }
            }

            FieldLabel { text: L10n.emailOptional }
            TextField {
                id: emailField
                objectName: "emailField"
                Accessible.name: L10n.emailOptional
                Layout.fillWidth: true
                placeholderText: L10n.emailHint
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                leftPadding: L10n.rightToLeft ? 12 : 44
                rightPadding: L10n.rightToLeft ? 44 : 12
                text: viewModel.email
                onTextChanged: viewModel.email = text
                IconImage {
                    x: L10n.rightToLeft ? parent.width - width - 12 : 12
                    anchors.verticalCenter: parent.verticalCenter
                    source: screen.iconBase + "mail.svg"
                    sourceSize.width: 20
                    sourceSize.height: 20
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            ErrorText { objectName: "emailError"; text: viewModel.emailError }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: viewModel.emailError === ""
                horizontalAlignment: Text.AlignLeft
                text: L10n.emailHelper
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppTheme.colors.onSurfaceVariant
            }

            AppButton {
                objectName: "submitButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                enabled: !viewModel.running
                text: viewModel.running ? L10n.submitting : L10n.submitFeedback
                icon.source: viewModel.running ? "" : screen.iconBase + "send.svg"
                onClicked: viewModel.submit()
                BusyIndicator {
                    objectName: "submitProgress"
                    visible: viewModel.running
                    running: visible
                    width: 28
                    height: 28
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                }
            }
        }
    }

    ResponsiveBuilder {
        id: builder
        anchors.fill: parent
        narrow: Component {
            Flickable {
                id: page
                objectName: "narrowFeedback"
                contentHeight: narrowForm.implicitHeight + 48
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                ComponentHost {
                    id: narrowForm
                    x: 16
                    y: 16
                    width: page.width - 32
                    sourceComponent: form
                }
            }
        }
        wide: Component {
            Item {
                objectName: "wideFeedback"
                ColumnLayout {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.topMargin: 24
                    anchors.bottomMargin: 24
                    width: Math.min(700, parent.width - 48)
                    spacing: 16
                    RowLayout {
                        spacing: 8
                        ToolButton {
                            objectName: "wideBackButton"
                            icon.source: screen.iconBase + "arrow_back.svg"
                            icon.color: AppTheme.colors.onSurface
                            Accessible.name: L10n.back
                            ToolTip.text: L10n.back
                            ToolTip.visible: hovered || visualFocus
                            transform: Scale { origin.x: 20; xScale: L10n.rightToLeft ? -1 : 1 }
                            onClicked: screen.leave()
                        }
                        Label {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: L10n.feedbackTitle
                            font.pixelSize: AppTheme.appBarTitleSize
                            font.bold: true
                            color: AppTheme.colors.onSurface
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 24
                        color: AppTheme.colors.card
                        border.color: AppTheme.colors.outlineVariant
                        Flickable {
                            id: cardScroller
                            anchors.fill: parent
                            anchors.margins: 24
                            contentHeight: wideForm.implicitHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar {}
                            ComponentHost {
                                id: wideForm
                                width: cardScroller.width
                                sourceComponent: form
                            }
                        }
                    }
                }
            }
        }
    }
}
