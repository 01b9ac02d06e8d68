import QtQuick
import QuillFerry

ScreenPage {
    objectName: "downloadHistoryScreen"
    title: L10n.downloadHistory
}
