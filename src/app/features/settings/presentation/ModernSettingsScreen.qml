pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Dialogs
import QtQuick.Layouts
import QuillFerry

ScreenPage {
    id: screen
    objectName: "settingsScreen"
    title: L10n.settings

    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    // The dialog shown last, while it is open.
    property var currentDialog: null
    property string nameDraft
    property string bandwidthDraft
    property string portDraft

    SettingsViewModel { id: viewModel }

    // The wide layout has its own side panel with the title.
    Binding {
        target: screen.header
        property: "visible"
        value: !builder.isWide
    }

    function track(dialog) {
        currentDialog = dialog
        dialog.finished.connect(function () { if (currentDialog === dialog) currentDialog = null })
        return dialog
    }
    function report(result) {
        if (result.error)
            track(Dialogs.showError(screen, L10n.error, result.error))
        else if (result.message)
            track(Dialogs.showSuccess(screen, L10n.success, result.message))
    }
    function showError(error) {
        if (error)
            track(Dialogs.showError(screen, L10n.error, error))
    }

    function editDeviceName() {
        nameDraft = viewModel.deviceName
        track(Dialogs.showModern(screen, { title: L10n.deviceName, icon: iconBase + "phone.svg",
                                           content: nameContent, actions: [cancelAction, saveNameAction] }))
    }
    function editBandwidth() {
        bandwidthDraft = viewModel.bandwidthField
        track(Dialogs.showModern(screen, { title: L10n.bandwidthLimit, icon: iconBase + "speed.svg",
                                           content: bandwidthContent, actions: [cancelAction, saveBandwidthAction] }))
    }
    function editPreferredPort() {
        portDraft = viewModel.preferredPortField
        portError = ""
        track(Dialogs.showModern(screen, { title: L10n.preferredPort, icon: iconBase + "wifi.svg",
                                           content: portContent, actions: [cancelAction, savePortAction] }))
    }
    function confirmClear() {
        track(Dialogs.showConfirmation(screen, L10n.clearSharedFiles, L10n.confirmClearSharedFiles, L10n.clear,
                                       function (confirmed) {
                                           if (confirmed === true)
                                               report(viewModel.clearSharedFiles())
                                       }))
    }
    function chooseTheme() {
        track(Dialogs.showModern(screen, { title: L10n.chooseTheme, icon: iconBase + "dark_mode.svg",
                                           content: themeContent, actions: [closeAction] }))
    }
    function chooseLanguage() {
        track(Dialogs.showModern(screen, { title: L10n.chooseLanguage, icon: iconBase + "language.svg",
                                           content: languageContent, actions: [closeAction] }))
    }
    function showDeveloper() {
        track(Dialogs.showInfoDialog(screen, { title: L10n.developer, message: L10n.developerDescription,
                                               type: DialogType.Info, iconSource: iconBase + "code.svg" }))
    }
    function showLicense() {
        track(Dialogs.showInfoDialog(screen, { title: L10n.license, message: L10n.licenseInfo,
                                               type: DialogType.Info, iconSource: iconBase + "description.svg" }))
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        currentFolder: viewModel.downloadFolder
        onAccepted: screen.report(viewModel.setDownloadFolder(selectedFolder))
    }

    Component {
        id: nameContent
        ColumnLayout {
            Label { textFormat: Text.PlainText; text: L10n.name; font.pixelSize: 12; color: AppTheme.colors.onSurfaceVariant }
            TextField {
                objectName: "deviceNameField"
                Accessible.name: L10n.name
                Layout.fillWidth: true
                text: screen.nameDraft
                placeholderText: L10n.myDevice
                Component.onCompleted: forceActiveFocus()
                onTextChanged: screen.nameDraft = text
            }
        }
    }
    Component {
        id: bandwidthContent
        ColumnLayout {
            Label { textFormat: Text.PlainText; text: L10n.limitKbPerSecond; font.pixelSize: 12; color: AppTheme.colors.onSurfaceVariant }
            TextField {
                objectName: "bandwidthField"
                Accessible.name: L10n.limitKbPerSecond
                Layout.fillWidth: true
                text: screen.bandwidthDraft
                placeholderText: L10n.zeroForUnlimited
                inputMethodHints: Qt.ImhDigitsOnly
                Component.onCompleted: forceActiveFocus()
                onTextChanged: screen.bandwidthDraft = text
            }
        }
    }
    Component {
        id: portContent
        ColumnLayout {
            TextField {
                objectName: "preferredPortField"
                Accessible.name: L10n.preferredPort
                Layout.fillWidth: true
                text: screen.portDraft
                inputMethodHints: Qt.ImhDigitsOnly
                Component.onCompleted: forceActiveFocus()
                onTextChanged: screen.portDraft = text
            }
            Label {
                objectName: "preferredPortError"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text !== ""
                text: screen.portError
                wrapMode: Text.Wrap
                color: AppTheme.colors.error
            }
        }
    }
    property string portError
    Component {
        id: savePortAction
        AppButton {
            objectName: "saveButton"
            property var dialog
            text: L10n.save
            onClicked: {
                const result = viewModel.savePreferredPort(screen.portDraft)
                if (!result.accepted) {
                    screen.portError = result.error // the dialog stays until the port is one
                    return
                }
                screen.portError = ""
                dialog.done(true)
                screen.report(result)
            }
        }
    }
    Component {
        id: cancelAction
        DialogAction { objectName: "cancelButton"; text: L10n.cancel; filled: false; value: undefined }
    }
    Component {
        id: closeAction
        DialogAction { objectName: "closeChoicesButton"; text: L10n.close; filled: false; value: undefined }
    }
    Component {
        id: saveNameAction
        AppButton {
            objectName: "saveButton"
            property var dialog
            text: L10n.save
            onClicked: {
                const result = viewModel.saveDeviceName(screen.nameDraft)
                if (!result.accepted)
                    return // nothing but spaces: the dialog stays
                dialog.done(true)
                screen.report(result)
            }
        }
    }
    Component {
        id: saveBandwidthAction
        AppButton {
            objectName: "saveButton"
            property var dialog
            text: L10n.save
            onClicked: {
                const result = viewModel.saveBandwidth(screen.bandwidthDraft)
                dialog.done(true)
                screen.showError(result.error)
            }
        }
    }
    component Choice: ItemDelegate {
        id: choice
        property bool marked
        property var dialog
        Layout.fillWidth: true
        width: ListView.view ? ListView.view.width : implicitWidth
        contentItem: RowLayout {
            spacing: 12
            IconImage {
                source: screen.iconBase + (choice.marked ? "radio_on.svg" : "radio_off.svg")
                sourceSize.width: 22
                sourceSize.height: 22
                color: choice.marked ? AppTheme.colors.primary : AppTheme.colors.onSurfaceVariant
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                // Names in other scripts line up with the rest.
                horizontalAlignment: Text.AlignLeft
                text: choice.text
                elide: Text.ElideRight
                font.weight: choice.marked ? Font.DemiBold : Font.Normal
                color: AppTheme.colors.onSurface
            }
        }
    }
    Component {
        id: themeContent
        ColumnLayout {
            id: themeList
            property var dialog
            spacing: 0
            Repeater {
                model: viewModel.themeChoices
                delegate: Choice {
                    required property int index
                    required property string modelData
                    objectName: "themeChoice_" + index
                    text: modelData
                    marked: index === viewModel.themeIndex
                    onClicked: {
                        // Closed first: the new theme may rebuild this choice.
                        const chosen = index
                        if (themeList.dialog)
                            themeList.dialog.done(chosen)
                        screen.showError(viewModel.chooseTheme(chosen))
                    }
                }
            }
        }
    }
    Component {
        id: languageContent
        ListView {
            id: languageList
            property var dialog
            objectName: "languageList"
            implicitHeight: 500
            clip: true
            model: viewModel.languageChoices
            currentIndex: viewModel.languageIndex
            ScrollBar.vertical: ScrollBar {}
            Component.onCompleted: positionViewAtIndex(Math.max(0, viewModel.languageIndex), ListView.Contain)
            delegate: Choice {
                required property int index
                required property string modelData
                objectName: "languageChoice_" + index
                text: modelData
                marked: index === viewModel.languageIndex
                onClicked: {
                    // Closed first: the new language rebuilds the list and this choice with it.
                    const chosen = index
                    if (languageList.dialog)
                        languageList.dialog.done(chosen)
                    screen.showError(viewModel.chooseLanguage(chosen))
                }
            }
        }
    }

    component SectionTitle: ColumnLayout {
        id: sectionTitle
        property string heading
        property string subtitle
        spacing: 4
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: sectionTitle.heading
            font.pixelSize: 22
            font.bold: true
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: sectionTitle.subtitle
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
    }

    component SettingCard: Rectangle {
        id: card
        property string iconName
        property string title
        property string subtitle
        property string trailingIcon
        property bool hasSwitch: false
        property bool checked: false
        property bool tappable: false
        signal tapped()
        signal toggled(bool on)
        Layout.fillWidth: true
        implicitHeight: Math.max(72, cardRow.implicitHeight + 24)
        radius: AppTheme.cardRadius
        color: tappable && cardArea.containsMouse ? Qt.darker(AppTheme.colors.card, AppTheme.dark ? 0.9 : 1.03)
                                                  : AppTheme.colors.card
        border.color: AppTheme.colors.outlineVariant
        // A card that opens something is a button for the keyboard and for screen readers.
        activeFocusOnTab: card.tappable
        Keys.onReturnPressed: if (card.tappable) card.tapped()
        Keys.onEnterPressed: if (card.tappable) card.tapped()
        Keys.onSpacePressed: if (card.tappable) card.tapped()
        Accessible.role: card.tappable ? Accessible.Button : Accessible.Pane
        Accessible.name: card.title
        Accessible.description: card.subtitle
        Accessible.focusable: card.tappable
        Accessible.onPressAction: if (card.tappable) card.tapped()
        FocusRing { targetRadius: card.radius }
        MouseArea {
            id: cardArea
            objectName: "cardArea"
            anchors.fill: parent
            enabled: card.tappable
            hoverEnabled: true
            cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: card.tapped()
        }
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 16
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 12
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                IconImage {
                    anchors.centerIn: parent
                    source: screen.iconBase + card.iconName + ".svg"
                    sourceSize.width: 22
                    sourceSize.height: 22
                    color: AppTheme.colors.primary
                }
            }
            ColumnLayout {
                // Takes what the row leaves, however long the texts are.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                spacing: 2
                Label {
                    textFormat: Text.PlainText
                    objectName: "cardTitle"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: card.title
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: AppTheme.colors.onSurface
                }
                Label {
                    objectName: "cardSubtitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: card.subtitle
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            IconImage {
                visible: card.trailingIcon !== ""
                source: card.trailingIcon !== "" ? screen.iconBase + card.trailingIcon + ".svg" : ""
                sourceSize.width: 22
                sourceSize.height: 22
                color: AppTheme.colors.onSurfaceVariant
                // Arrows point along the reading direction.
                mirror: card.trailingIcon === "chevron_right" && L10n.rightToLeft
            }
            Switch {
                objectName: "cardSwitch"
                visible: card.hasSwitch
                Accessible.name: card.title
                Accessible.description: card.subtitle
                checked: card.checked
                onToggled: card.toggled(checked)
            }
        }
    }

    component DeviceSection: ColumnLayout {
        spacing: 12
        SectionTitle { heading: L10n.deviceSettings; subtitle: L10n.manageDeviceAppearance }
        ThisDeviceCard { Layout.fillWidth: true }
        SettingCard {
            objectName: "deviceNameCard"
            iconName: "phone"; title: L10n.deviceName; subtitle: viewModel.deviceName; trailingIcon: "edit"
            tappable: true
            onTapped: screen.editDeviceName()
        }
        SettingCard {
            objectName: "fingerprintCard"
            visible: viewModel.hasFingerprint
            iconName: "fingerprint"; title: L10n.deviceFingerprint; subtitle: viewModel.fingerprint
        }
        SettingCard {
            objectName: "visibilityCard"
            iconName: "wifi"; title: L10n.visibleToOthers; subtitle: L10n.allowDiscovery
            hasSwitch: true; checked: viewModel.visibleToOthers
            onToggled: function (on) { screen.showError(viewModel.setVisibleToOthers(on)) }
        }
        SettingCard {
            objectName: "preferredPortCard"
            iconName: "tune"; title: L10n.preferredPort
            subtitle: viewModel.preferredPortText
            trailingIcon: "edit"; tappable: true
            onTapped: screen.editPreferredPort()
        }
    }
    component TransfersSection: ColumnLayout {
        spacing: 12
        SectionTitle { heading: L10n.transferSettings; subtitle: L10n.configureTransfers }
        SettingCard {
            objectName: "downloadFolderCard"
            iconName: "folder"; title: L10n.downloadLocation; subtitle: viewModel.downloadPath
            trailingIcon: "folder_open"; tappable: true
            onTapped: folderDialog.open()
        }
        SettingCard {
            objectName: "autoAcceptCard"
            iconName: "verified_user"; title: L10n.autoAcceptFromTrusted; subtitle: L10n.autoAcceptDescription
            hasSwitch: true; checked: viewModel.autoAcceptTrusted
            onToggled: function (on) { screen.showError(viewModel.setAutoAcceptTrusted(on)) }
        }
        SettingCard {
            objectName: "bandwidthCard"
            iconName: "speed"; title: L10n.bandwidthLimit; subtitle: viewModel.bandwidthText; trailingIcon: "tune"
            tappable: true
            onTapped: screen.editBandwidth()
        }
        SettingCard {
            objectName: "clearSharedCard"
            iconName: "delete"; title: L10n.clearSharedFiles; subtitle: viewModel.sharedFilesText
            trailingIcon: "delete"; tappable: viewModel.canClearSharedFiles
            onTapped: screen.confirmClear()
        }
    }
    component AppearanceSection: ColumnLayout {
        spacing: 12
        SectionTitle { heading: L10n.appearance; subtitle: L10n.customizeAppearance }
        SettingCard {
            objectName: "themeCard"
            iconName: "palette"; title: L10n.theme; subtitle: viewModel.themeText; trailingIcon: "chevron_right"
            tappable: true
            onTapped: screen.chooseTheme()
        }
        SettingCard {
            objectName: "languageCard"
            iconName: "language"; title: L10n.language; subtitle: viewModel.languageText
            trailingIcon: "chevron_right"; tappable: true
            onTapped: screen.chooseLanguage()
        }
    }
    component AboutSection: ColumnLayout {
        spacing: 12
        SectionTitle { heading: L10n.about; subtitle: L10n.informationAndSupport }
        SettingCard {
            objectName: "feedbackCard"
            iconName: "feedback"; title: L10n.feedbackTitle; subtitle: L10n.reportBugsOrFeatures
            trailingIcon: "chevron_right"; tappable: true
            onTapped: AppRouter.push("/feedback")
        }
        SettingCard {
            objectName: "developerCard"
            iconName: "code"; title: L10n.developerInfo; subtitle: L10n.aboutDeveloper
            trailingIcon: "chevron_right"; tappable: true
            onTapped: screen.showDeveloper()
        }
        SettingCard {
            objectName: "licenseCard"
            iconName: "description"; title: L10n.license; subtitle: L10n.viewLicenses
            trailingIcon: "chevron_right"; tappable: true
            onTapped: screen.showLicense()
        }
        SettingCard {
            objectName: "reportIssueCard"
            iconName: "bug"; title: L10n.reportIssue; subtitle: L10n.foundProblem
            trailingIcon: "chevron_right"; tappable: true
            onTapped: AppRouter.push("/feedback")
        }
        SettingCard {
            objectName: "donationCard"
            Layout.topMargin: 8
            iconName: "favorite_border"; title: L10n.supportDevelopment; subtitle: L10n.supportDevelopmentSubtitle
            trailingIcon: "chevron_right"; tappable: true
            onTapped: donationSheet.open()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            spacing: 8
            QuillFerryLogoCircle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 120
                Layout.preferredHeight: 120
            }
            Label {
                textFormat: Text.PlainText
                // Filling the row lets the column span the section, so the group sits in its middle.
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "QuillFerry"
                font.pixelSize: 20
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            Label {
                textFormat: Text.PlainText
                objectName: "versionLabel"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.versionText
                color: AppTheme.colors.onSurfaceVariant
            }
        }
    }

    Drawer {
        id: donationSheet
        objectName: "donationSheet"
        edge: Qt.BottomEdge
        width: screen.width
        height: Math.min(sheetColumn.implicitHeight + 48, screen.height)
        background: Rectangle {
            color: AppTheme.colors.card
            radius: 24
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        }
        ColumnLayout {
            id: sheetColumn
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            width: Math.min(560, parent.width - 48)
            spacing: 16
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            IconImage {
                Layout.alignment: Qt.AlignHCenter
                source: screen.iconBase + "favorite_border.svg"
                sourceSize.width: 48
                sourceSize.height: 48
                color: AppTheme.colors.error
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.donationTitle
                font.pixelSize: 22
                font.bold: true
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: L10n.donationDescription
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                IconImage {
                    source: screen.iconBase + "check.svg"
                    sourceSize.width: 20
                    sourceSize.height: 20
                    color: AppTheme.colors.success
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: L10n.donationOptional
                    wrapMode: Text.Wrap
                    color: AppTheme.colors.onSurface
                }
            }
            AppButton {
                objectName: "donateButton"
                Layout.fillWidth: true
                text: L10n.donateViaPaypal
                icon.source: screen.iconBase + "payment.svg"
                onClicked: viewModel.openDonationPage()
            }
            AppButton {
                objectName: "maybeLaterButton"
                Layout.alignment: Qt.AlignHCenter
                filled: false
                text: L10n.maybeLater
                onClicked: donationSheet.close()
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.thankYouSupport
                font.pixelSize: 12
                color: AppTheme.colors.onSurfaceVariant
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !viewModel.ready
        running: visible
    }

    ResponsiveBuilder {
        id: builder
        objectName: "settingsLayout"
        anchors.fill: parent
        visible: viewModel.ready
        narrow: Component {
            Flickable {
                objectName: "narrowSettings"
                contentHeight: narrowColumn.implicitHeight + 48
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                ColumnLayout {
                    id: narrowColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 24
                    DeviceSection { Layout.fillWidth: true }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outlineVariant }
                    TransfersSection { Layout.fillWidth: true }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outlineVariant }
                    AppearanceSection { Layout.fillWidth: true }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outlineVariant }
                    AboutSection { Layout.fillWidth: true }
                }
            }
        }
        wide: Component {
            RowLayout {
                objectName: "wideSettings"
                spacing: 0
                Rectangle {
                    Layout.preferredWidth: 280
                    Layout.fillHeight: true
                    color: AppTheme.colors.surfaceContainer
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 8
                        RowLayout {
                            spacing: 8
                            ToolButton {
                                objectName: "sideBackButton"
                                icon.source: screen.iconBase + "arrow_back.svg"
                                icon.color: AppTheme.colors.onSurface
                                Accessible.name: L10n.back
                                ToolTip.text: L10n.back
                                ToolTip.visible: hovered || visualFocus
                                transform: Scale {
                                    origin.x: 20
                                    xScale: L10n.rightToLeft ? -1 : 1
                                }
                                onClicked: AppRouter.leave()
                            }
                            Label {
                                textFormat: Text.PlainText
                                objectName: "screenTitle"
                                Layout.fillWidth: true
                                text: L10n.settings
                                font.pixelSize: AppTheme.appBarTitleSize
                                font.bold: true
                                elide: Text.ElideRight
                                color: AppTheme.colors.onSurface
                            }
                        }
                        Repeater {
                            model: [
                                { icon: "phone", title: L10n.device },
                                { icon: "swap", title: L10n.transfers },
                                { icon: "palette", title: L10n.appearance },
                                { icon: "info", title: L10n.about }
                            ]
                            delegate: ItemDelegate {
                                id: category
                                required property int index
                                required property var modelData
                                objectName: "categoryEntry_" + index
                                Layout.fillWidth: true
                                highlighted: viewModel.category === index
                                Accessible.name: category.modelData.title
                                background: Rectangle {
                                    radius: 12
                                    color: category.highlighted ? AppTheme.colors.primaryContainer : "transparent"
                                    border.width: category.visualFocus ? 2 : 0
                                    border.color: AppTheme.colors.primary
                                }
                                contentItem: RowLayout {
                                    spacing: 12
                                    IconImage {
                                        source: screen.iconBase + category.modelData.icon + ".svg"
                                        sourceSize.width: 22
                                        sourceSize.height: 22
                                        color: AppTheme.colors.onSurface
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        Layout.fillWidth: true
                                        text: category.modelData.title
                                        font.weight: viewModel.category === category.index ? Font.DemiBold : Font.Normal
                                        color: AppTheme.colors.onSurface
                                    }
                                }
                                onClicked: viewModel.category = index
                            }
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
                Flickable {
                    id: sectionScroller
                    objectName: "wideSectionScroller"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: sectionHost.implicitHeight + 64
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    ComponentHost {
                        id: sectionHost
                        x: Math.max(32, (sectionScroller.width - width) / 2)
                        y: 32
                        width: Math.min(800, sectionScroller.width - 64)
                        sourceComponent: [deviceSection, transfersSection, appearanceSection,
                                          aboutSection][viewModel.category]
                    }
                }
            }
        }
    }
    Component { id: deviceSection; DeviceSection {} }
    Component { id: transfersSection; TransfersSection {} }
    Component { id: appearanceSection; AppearanceSection {} }
    Component { id: aboutSection; AboutSection {} }
}
