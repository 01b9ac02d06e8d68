import QtQuick
import QuillFerry

ScreenPage {
    objectName: "transferDetailsScreen"
    title: L10n.transferDetails
}
