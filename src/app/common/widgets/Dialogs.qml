pragma Singleton
import QtQuick
import QuillFerry

// Shows dialogs over the window of a context item. Each show operation returns the open dialog;
// its finished(result) signal, and the optional callback, report the result: true for the
// confirm button, false for cancel, undefined when dismissed.
QtObject {
    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"

    // Made from their files at run time: naming the types here would make the module's
    // singleton depend on types that import the module.
    readonly property Component infoDialog: Qt.createComponent("InfoDialog.qml")
    readonly property Component modernDialog: Qt.createComponent("ModernDialog.qml")

    function open(dialog, callback) {
        dialog.finished.connect(function (result) {
            if (callback)
                callback(result)
            dialog.destroy()
        })
        dialog.open()
        return dialog
    }

    function showInfoDialog(context, properties, callback) {
        return open(infoDialog.createObject(context, properties), callback)
    }

    function showInfo(context, title, message, callback) {
        return showInfoDialog(context, { title: title, message: message, type: DialogType.Info }, callback)
    }

    function showSuccess(context, title, message, callback) {
        return showInfoDialog(context, { title: title, message: message, type: DialogType.Success,
                                         iconSource: iconBase + "check_circle.svg" }, callback)
    }

    function showError(context, title, message, callback) {
        return showInfoDialog(context, { title: title, message: message, type: DialogType.Error,
                                         iconSource: iconBase + "error_circle.svg" }, callback)
    }

    function showConfirmation(context, title, message, confirmLabel, callback) {
        return showInfoDialog(context, { title: title, message: message, type: DialogType.Warning,
                                         iconSource: iconBase + "help_circle.svg",
                                         confirmLabel: confirmLabel, cancelLabel: L10n.cancel }, callback)
    }

    // options: title, icon, iconColor, content (a Component), actions (Components, each made with
    // the dialog in its "dialog" property when it has one, like DialogAction), barrierDismissible
    // and showCloseButton (both true by default).
    function showModern(context, options, callback) {
        const properties = {
            title: options.title || "",
            contentComponent: options.content || null,
            barrierDismissible: options.barrierDismissible !== false,
            showCloseButton: options.showCloseButton !== false
        }
        if (options.icon)
            properties.icon = options.icon
        if (options.iconColor)
            properties.iconColor = options.iconColor
        const dialog = modernDialog.createObject(context, properties)
        const actions = []
        for (const component of (options.actions || [])) {
            const action = component.createObject(dialog.contentItem)
            if (action.hasOwnProperty("dialog"))
                action.dialog = dialog
            actions.push(action)
        }
        dialog.actions = actions
        return open(dialog, callback)
    }
}
