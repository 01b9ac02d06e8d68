#pragma once

#include "features/downloads/domain/DownloadHistoryItem.h"
#include "features/downloads/domain/DownloadTask.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

namespace qf {

class CredentialStore;
class PreferencesStore;

// Unfinished downloads and the download history in the preferences store. PINs of saved tasks
// live only in the credential store, one entry per task id. Nothing here fails towards the
// caller: damaged data and unreachable stores are logged and read as empty.
class DownloadPersistence : public QObject {
    Q_OBJECT
public:
    static constexpr const char *activeDownloadsKey = "active_downloads";
    static constexpr const char *historyKey = "download_history";
    static constexpr int historyLimit = 100;

    // `credentials` may be null: then PINs are not kept across runs.
    DownloadPersistence(PreferencesStore &preferences, CredentialStore *credentials, QObject *parent = nullptr);

    static QString pinEntryName(const QString &taskId);

    // Writes the queued, downloading, paused and failed tasks in table order, and brings the credential
    // store in line: a PIN entry for each of them that has a PIN, none for any other task.
    void saveActiveDownloads(const QList<DownloadTask> &table);
    // The saved tasks, each with its PIN from the credential store; `done` runs later on this
    // object's thread. One unreadable record gives an empty list.
    void loadActiveDownloads(std::function<void(QList<DownloadTask>)> done);
    // Removes the saved list and the PINs kept for it.
    void clearActiveDownloads();

    // Puts a completed task's entry first; keeps the newest 100.
    void addToHistory(const DownloadTask &task);
    QList<DownloadHistoryItem> loadHistory() const;
    void clearHistory();

private:
    void storePin(const QString &taskId, const QString &pin);
    void removePin(const QString &taskId);
    QList<DownloadTask> readSavedTasks() const;

    PreferencesStore &preferences_;
    CredentialStore *credentials_;
    // What this process put into (or found in) the credential store, by task id.
    QHash<QString, QString> keptPins_;
    QString lastSaved_;
};

} // namespace qf
