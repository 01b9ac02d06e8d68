#pragma once

#include "features/home/presentation/HomeModels.h"
#include "features/transfer/presentation/TransferRowsModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qf {

class TransferScreenServices;

// The home screen's state and flows: shared items, device cards, transfers, the share-text
// buffer and the decisions of the sharing dialogs. Failures come back as `failed`, successes
// as `succeeded`, each with the dialog's title and message; nothing throws into QML.
class HomeViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *sharedItems READ sharedItems CONSTANT)
    Q_PROPERTY(QAbstractItemModel *peers READ peers CONSTANT)
    Q_PROPERTY(QAbstractItemModel *activeTransfers READ activeTransfers CONSTANT)
    Q_PROPERTY(QAbstractItemModel *recentTransfers READ recentTransfers CONSTANT)
    // Paused and failed jobs, which wait for a person: resume, retry or remove.
    Q_PROPERTY(QAbstractItemModel *stoppedTransfers READ stoppedTransfers CONSTANT)
    Q_PROPERTY(int sharedCount READ sharedCount NOTIFY changed)
    Q_PROPERTY(QString sharedCountText READ sharedCountText NOTIFY changed)
    Q_PROPERTY(int peerCount READ peerCount NOTIFY changed)
    Q_PROPERTY(QString devicesFoundText READ devicesFoundText NOTIFY changed)
    Q_PROPERTY(bool showEmptyState READ showEmptyState NOTIFY changed)
    Q_PROPERTY(QString textBuffer READ textBuffer WRITE setTextBuffer NOTIFY textBufferChanged)

public:
    static constexpr int peerCardLimit = 5;
    static constexpr int recentLimit = 5;

    explicit HomeViewModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    // Tests without QML hand the services and texts over directly.
    void attach(TransferScreenServices &services, std::function<AppLocalizations()> texts);

    QAbstractItemModel *sharedItems() { return &shared_; }
    QAbstractItemModel *peers() { return &peers_; }
    QAbstractItemModel *activeTransfers() { return &active_; }
    QAbstractItemModel *recentTransfers() { return &recent_; }
    QAbstractItemModel *stoppedTransfers() { return &stopped_; }
    int sharedCount() const { return shared_.rowCount(); }
    QString sharedCountText() const;
    int peerCount() const { return peerCount_; }
    QString devicesFoundText() const;
    bool showEmptyState() const;
    QString textBuffer() const { return textBuffer_; }
    void setTextBuffer(const QString &text);

    // The PIN option dialog's Continue: undefined keeps the dialog open (switch on, blank PIN);
    // otherwise the trimmed PIN, or "" for no PIN.
    Q_INVOKABLE QVariant pinChoice(bool protect, const QString &pinText) const;
    // The share-text dialog's Share: the buffer trimmed; empty means nothing to share.
    Q_INVOKABLE QString textToShare() const { return textBuffer_.trimmed(); }
    // Local paths of picked or dropped files; addresses that are not local files are left out.
    Q_INVOKABLE QStringList localPaths(const QList<QUrl> &urls) const;

    Q_INVOKABLE void shareFiles(const QStringList &paths, const QString &pin);
    Q_INVOKABLE void shareText(const QString &text, const QString &pin);
    Q_INVOKABLE void removeSharedItem(const QString &id);
    Q_INVOKABLE void reportPickerFailure(const QString &error);

    Q_INVOKABLE void pauseTransfer(const QString &id);
    Q_INVOKABLE void resumeTransfer(const QString &id);
    Q_INVOKABLE void cancelTransfer(const QString &id);
    Q_INVOKABLE void retryTransfer(const QString &id);
    Q_INVOKABLE void removeTransfer(const QString &id);
    // Pushes to one device; the job shows among the active transfers.
    Q_INVOKABLE void sendFiles(const QString &peerId, const QStringList &paths);
    Q_INVOKABLE void sendText(const QString &peerId, const QString &text);

Q_SIGNALS:
    void changed();
    void textBufferChanged();
    void succeeded(const QString &title, const QString &message);
    void failed(const QString &title, const QString &message);

private:
    void refresh();
    void refreshShared();
    void refreshPeers();
    void refreshTransfers();
    template <typename Operation>
    void transferAction(Operation operation);

    TransferScreenServices *services_ = nullptr;
    std::function<AppLocalizations()> texts_;
    SharedItemsModel shared_;
    PeerCardsModel peers_;
    TransferRowsModel active_;
    TransferRowsModel recent_;
    TransferRowsModel stopped_;
    int peerCount_ = 0;
    int transferCount_ = 0;
    QString textBuffer_;
    QTimer clockTick_; // relative times move on
};

} // namespace qf
