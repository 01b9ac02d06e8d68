#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/downloads/domain/DownloadHistoryItem.h"
#include "features/downloads/domain/DownloadTask.h"
#include "l10n/AppLocalizations.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace qf {

class TransferScreenServices;

struct DownloadRow {
    QString key; // the task's id
    QString fileName;
    QString icon;
    QString tone;
    QString status; // queued, downloading, paused, completed, failed, cancelled
    QString statusLine;
    QString errorText;
    bool showProgress = false;
    double progress = 0;
    QString amountText;
    QString percentText;
    bool isPinError = false;
    // The buttons the row offers in its status, and the tones (AppTheme colour names) they wear.
    bool canPause = false;
    bool canResume = false;
    bool canCancel = false;
    bool canRetry = false;
    bool canRemove = false;
    QString cancelTone;
    QString removeIcon;
    QString removeTone;
    QString barTone;

    static DownloadRow of(const AppLocalizations &texts, const DownloadTask &task);
    friend bool operator==(const DownloadRow &, const DownloadRow &) = default;
};

// Download rows; a progress tick changes the one row of its task.
class DownloadRowsModel : public KeyedListModel<DownloadRow> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileNameRole,
        IconRole,
        ToneRole,
        StatusRole,
        StatusLineRole,
        ErrorTextRole,
        ShowProgressRole,
        ProgressRole,
        AmountTextRole,
        PercentTextRole,
        PinErrorRole,
        CanPauseRole,
        CanResumeRole,
        CanCancelRole,
        CanRetryRole,
        CanRemoveRole,
        CancelToneRole,
        RemoveIconRole,
        RemoveToneRole,
        BarToneRole,
    };
    using KeyedListModel::KeyedListModel;

    void setTasks(const AppLocalizations &texts, const QList<DownloadTask> &tasks);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The download manager's tasks for the screens: all of them newest first, and the active ones.
// Changes of the manager reach the rows at most every 100 ms, so three running downloads never
// rebuild the view per received block.
class DownloadsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *all READ all CONSTANT)
    Q_PROPERTY(QAbstractItemModel *active READ active CONSTANT)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
    // Failed on their PIN: the peer files screen keeps them in view so the PIN can be typed again.
    Q_PROPERTY(QAbstractItemModel *pinFailed READ pinFailed CONSTANT)
    Q_PROPERTY(int pinFailedCount READ pinFailedCount NOTIFY changed)
    Q_PROPERTY(bool hasCompleted READ hasCompleted NOTIFY changed)
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY changed)
    Q_PROPERTY(bool available READ available CONSTANT)
    // How many active downloads `active` holds at most; -1 for all.
    Q_PROPERTY(int activeLimit READ activeLimit WRITE setActiveLimit NOTIFY changed)

public:
    static constexpr int refreshIntervalMs = 100;

    explicit DownloadsViewModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void attach(TransferScreenServices &services, std::function<AppLocalizations()> texts);

    QAbstractItemModel *all() { return &all_; }
    QAbstractItemModel *active() { return &active_; }
    int activeCount() const { return activeCount_; }
    QAbstractItemModel *pinFailed() { return &pinFailed_; }
    int pinFailedCount() const { return pinFailed_.rowCount(); }
    bool hasCompleted() const { return hasCompleted_; }
    bool hasFailed() const { return hasFailed_; }
    bool available() const;
    int activeLimit() const { return activeLimit_; }
    void setActiveLimit(int limit) {
        if (limit == activeLimit_)
            return;
        activeLimit_ = limit;
        refresh();
    }

    Q_INVOKABLE void cancel(const QString &id);
    Q_INVOKABLE void pause(const QString &id);
    Q_INVOKABLE void resume(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    // An empty PIN retries with the task's own.
    Q_INVOKABLE void retry(const QString &id, const QString &newPin = QString());
    Q_INVOKABLE void clearCompleted();
    Q_INVOKABLE void clearFailed();
    // The PIN re-entry dialog: the trimmed text, or empty when there is none to retry with.
    Q_INVOKABLE QString pinToRetry(const QString &typed) const { return typed.trimmed(); }

Q_SIGNALS:
    void changed();

private:
    void refresh();
    template <typename Operation>
    void act(Operation operation);

    TransferScreenServices *services_ = nullptr;
    std::function<AppLocalizations()> texts_;
    DownloadRowsModel all_;
    DownloadRowsModel active_;
    DownloadRowsModel pinFailed_;
    int activeCount_ = 0;
    int activeLimit_ = -1;
    bool hasCompleted_ = false;
    bool hasFailed_ = false;
    QTimer batch_;
};

struct HistoryRow {
    QString key;
    QString fileName;
    QString detail; // size · relative date
    friend bool operator==(const HistoryRow &, const HistoryRow &) = default;
};

class HistoryRowsModel : public KeyedListModel<HistoryRow> {
    Q_OBJECT
public:
    enum Role { FileNameRole = Qt::UserRole + 1, DetailRole };
    using KeyedListModel::KeyedListModel;

    void setItems(const AppLocalizations &texts, const QList<DownloadHistoryItem> &items, const LocalDateTime &now);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The download history, read once when the screen opens and again after clearing.
class DownloadHistoryViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *items READ items CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit DownloadHistoryViewModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void attach(TransferScreenServices &services, std::function<AppLocalizations()> texts);

    QAbstractItemModel *items() { return &items_; }
    bool loading() const { return loading_; }
    QString errorText() const { return errorText_; }
    int count() const { return items_.rowCount(); }

    Q_INVOKABLE void clear();

Q_SIGNALS:
    void changed();

private:
    void load();

    TransferScreenServices *services_ = nullptr;
    std::function<AppLocalizations()> texts_;
    HistoryRowsModel items_;
    bool loading_ = true;
    QString errorText_;
};

} // namespace qf
