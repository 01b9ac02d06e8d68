#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qf {

class ScreenServices;
class SettingsController;

// The settings screen: every card's text and every change, applied through the settings
// controller at once. Operations answer with what to show; nothing is thrown into QML.
class SettingsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(bool hasFingerprint READ hasFingerprint NOTIFY changed)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY changed)
    Q_PROPERTY(bool visibleToOthers READ visibleToOthers NOTIFY changed)
    Q_PROPERTY(QString downloadPath READ downloadPath NOTIFY changed)
    Q_PROPERTY(QUrl downloadFolder READ downloadFolder NOTIFY changed)
    Q_PROPERTY(bool autoAcceptTrusted READ autoAcceptTrusted NOTIFY changed)
    Q_PROPERTY(QString bandwidthText READ bandwidthText NOTIFY changed)
    Q_PROPERTY(QString bandwidthField READ bandwidthField NOTIFY changed)
    Q_PROPERTY(QString preferredPortField READ preferredPortField NOTIFY changed)
    Q_PROPERTY(QString preferredPortText READ preferredPortText NOTIFY changed)
    Q_PROPERTY(QString sharedFilesText READ sharedFilesText NOTIFY changed)
    Q_PROPERTY(bool canClearSharedFiles READ canClearSharedFiles NOTIFY changed)
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY changed)
    Q_PROPERTY(QString themeText READ themeText NOTIFY changed)
    Q_PROPERTY(QStringList themeChoices READ themeChoices NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QString languageText READ languageText NOTIFY changed)
    Q_PROPERTY(QStringList languageChoices READ languageChoices NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)

public:
    explicit SettingsViewModel(QObject *parent = nullptr);

    // For tests outside QML; QML gets them from the engine's ScreenServices.
    void attach(ScreenServices &services);

    bool ready() const;
    int category() const { return category_; }
    void setCategory(int category);
    QString deviceName() const;
    bool hasFingerprint() const;
    QString fingerprint() const;
    bool visibleToOthers() const;
    QString downloadPath() const;
    QUrl downloadFolder() const;
    bool autoAcceptTrusted() const;
    QString bandwidthText() const;
    QString bandwidthField() const;
    QString preferredPortField() const;
    QString preferredPortText() const;
    QString sharedFilesText() const;
    bool canClearSharedFiles() const { return sharedCount_ > 0; }
    int themeIndex() const;
    QString themeText() const;
    QStringList themeChoices() const;
    int languageIndex() const;
    QString languageText() const;
    QStringList languageChoices() const;
    QString versionText() const;

    // The card texts, by stored value.
    static QString languageName(const std::optional<QString> &code, const QString &systemDefault);
    static const QStringList &languageCodes(); // "" first, for the system's language
    // A limit typed in KB/s as bytes per second: a whole number times 1024, anything else 0.
    static qint64 bandwidthFromField(const QString &text);

    // Each answers {accepted, message, error}: accepted false with no error keeps a dialog open.
    Q_INVOKABLE QVariantMap saveDeviceName(const QString &text);
    Q_INVOKABLE QVariantMap setDownloadFolder(const QUrl &folder);
    Q_INVOKABLE QVariantMap saveBandwidth(const QString &text);
    // A whole number in 1024..65535, else an answer that keeps the dialog open with why.
    Q_INVOKABLE QVariantMap savePreferredPort(const QString &text);
    Q_INVOKABLE QVariantMap clearSharedFiles();
    Q_INVOKABLE QString setVisibleToOthers(bool visible);
    Q_INVOKABLE QString setAutoAcceptTrusted(bool enabled);
    Q_INVOKABLE QString chooseTheme(int index);
    Q_INVOKABLE QString chooseLanguage(int index);
    Q_INVOKABLE void openDonationPage();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void categoryChanged();

private:
    template <typename Change>
    QString apply(const char *what, Change change);
    void readSharedCount();

    QPointer<ScreenServices> services_;
    QPointer<SettingsController> settings_;
    int category_ = 0;
    int sharedCount_ = 0;
};

} // namespace qf
