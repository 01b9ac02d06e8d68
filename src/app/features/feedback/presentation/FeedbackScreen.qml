import QtQuick
import QuillFerry

ScreenPage {
    objectName: "feedbackScreen"
    title: L10n.feedbackTitle
}
