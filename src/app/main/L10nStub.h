/*
 * Serves interface texts to QML from a singleton whose strings are fixed English. Plain texts are
 * properties whose getters build the string on each read, while a text that needs an argument is
 * an invokable method. No state is kept, so a read gives the same answer at any time.
 */
#pragma once

// Stand-in for the text catalogue until it lands; English only.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

class L10n : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)
    Q_PROPERTY(QString appTitle READ appTitle NOTIFY localeChanged)
    Q_PROPERTY(QString connectedDevices READ connectedDevices NOTIFY localeChanged)
    Q_PROPERTY(QString settings READ settings NOTIFY localeChanged)
    Q_PROPERTY(QString feedbackTitle READ feedbackTitle NOTIFY localeChanged)
    Q_PROPERTY(QString transferDetails READ transferDetails NOTIFY localeChanged)
    Q_PROPERTY(QString sharedFiles READ sharedFiles NOTIFY localeChanged)
    Q_PROPERTY(QString downloads READ downloads NOTIFY localeChanged)
    Q_PROPERTY(QString downloadHistory READ downloadHistory NOTIFY localeChanged)
    Q_PROPERTY(QString close READ close NOTIFY localeChanged)
public:
    using QObject::QObject;
    QString localeName() const { return QStringLiteral("en"); }
    // Has to agree with the fixed "en" of localeName, which is written left to right.
    bool rightToLeft() const { return false; }
    QString appTitle() const { return QStringLiteral("QuillFerry"); }
    QString connectedDevices() const { return QStringLiteral("Connected Devices"); }
    QString settings() const { return QStringLiteral("Settings"); }
    QString feedbackTitle() const { return QStringLiteral("Send Feedback"); }
    QString transferDetails() const { return QStringLiteral("Transfer Details"); }
    QString sharedFiles() const { return QStringLiteral("Shared Files"); }
    QString downloads() const { return QStringLiteral("Downloads"); }
    QString downloadHistory() const { return QStringLiteral("Download History"); }
    QString close() const { return QStringLiteral("Close"); }
    // A property cannot take an argument, hence the method; "/x" gives "Page not found: /x".
    Q_INVOKABLE QString pageNotFound(const QString &location) const {
        return QStringLiteral("Page not found: ") + location;
    }
Q_SIGNALS:
    // The properties name it as their NOTIFY signal, without which QML warns when a binding reads
    // a property that is not constant.
    void localeChanged();
};

} // namespace qf
