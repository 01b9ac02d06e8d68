import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillFerry

// The question about a push another device makes: shown over any screen while one waits, the
// oldest first. Every text comes from the view model; labels render plain text only, since the
// sender chose the names. Escape closes nothing: only an answer (or the time-out) does.
Popup {
    id: dialog
    objectName: "incomingRequestDialog"

    IncomingRequestViewModel {
        id: model
    }
    readonly property alias viewModel: model

    visible: model.active
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, Overlay.overlay ? Overlay.overlay.width - 32 : 480)
    padding: 24
    Overlay.modal: DialogBackdrop {}
    // A new question starts on the harmless answer: an Enter meant for something else declines.
    onOpened: declineButton.forceActiveFocus()
    Connections {
        target: model
        function onRequestIdChanged() {
            if (dialog.opened)
                declineButton.forceActiveFocus()
        }
    }

    background: Rectangle {
        radius: 24
        color: AppTheme.colors.card
    }

    // Made outside contentItem, which is deferred: the ids inside would make its assignment
    // immediate.
    readonly property Item frame: ColumnLayout {
        spacing: 12
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true

        Label {
            objectName: "incomingTitle"
            Layout.fillWidth: true
            text: model.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurface
            horizontalAlignment: Text.AlignLeft
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 12
            rowSpacing: 6

            Label {
                objectName: "senderLabel"
                text: model.senderLabel
                textFormat: Text.PlainText
                color: AppTheme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "senderValue"
                Layout.fillWidth: true
                text: model.senderName
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                objectName: "fingerprintLabel"
                text: model.fingerprintLabel
                textFormat: Text.PlainText
                color: AppTheme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "fingerprintValue"
                Layout.fillWidth: true
                text: model.fingerprint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                objectName: "fileLabel"
                visible: model.fileName !== ""
                text: model.fileLabel
                textFormat: Text.PlainText
                color: AppTheme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "fileValue"
                visible: model.fileName !== ""
                Layout.fillWidth: true
                text: model.fileName
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                objectName: "sizeLabel"
                text: model.sizeLabel
                textFormat: Text.PlainText
                color: AppTheme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "sizeValue"
                Layout.fillWidth: true
                text: model.sizeText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                objectName: "previewLabel"
                visible: model.preview !== ""
                text: model.previewLabel
                textFormat: Text.PlainText
                color: AppTheme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "previewValue"
                visible: model.preview !== ""
                Layout.fillWidth: true
                text: model.preview
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
                horizontalAlignment: Text.AlignLeft
            }
        }

        Label {
            objectName: "incomingTimeLeft"
            Layout.fillWidth: true
            text: model.timeLeft
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "incomingMoreWaiting"
            Layout.fillWidth: true
            visible: text !== ""
            text: model.moreWaiting
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "incomingError"
            Layout.fillWidth: true
            visible: text !== ""
            text: model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.error
            horizontalAlignment: Text.AlignLeft
        }

        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            layoutDirection: L10n.rightToLeft ? Qt.RightToLeft : Qt.LeftToRight

            AppButton {
                id: declineButton
                objectName: "declineButton"
                filled: false
                text: model.declineText
                Accessible.name: model.declineText
                KeyNavigation.tab: acceptButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: model.decline()
            }
            AppButton {
                id: acceptButton
                objectName: "acceptButton"
                text: model.acceptText
                Accessible.name: model.acceptText
                KeyNavigation.tab: trustButton.visible ? trustButton : declineButton
                KeyNavigation.backtab: declineButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: model.accept()
            }
            AppButton {
                id: trustButton
                objectName: "acceptAndTrustButton"
                visible: model.canTrust
                filled: false
                text: model.acceptAndTrustText
                Accessible.name: model.acceptAndTrustText
                KeyNavigation.tab: declineButton
                KeyNavigation.backtab: acceptButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: model.acceptAndTrust()
            }
        }
    }

    contentItem: frame
}
