/*
 * Keeps unfinished downloads and the finished history as JSON lists in the preferences store, and
 * the PINs of unfinished ones in the credential store. Saving filters the task table, brings the
 * PIN entries in line and writes the list only when its text changed. Loading reads the list at
 * once, then fills in PINs as the asynchronous reads answer, and hands everything over in one
 * callback. The table of known PINs links the two: loading and storing fill it, and saving
 * consults it to skip needless credential requests. Failures are logged and not passed on.
 */
#include "features/downloads/data/DownloadPersistence.h"

#include "main/Logger.h"
#include "platform/CredentialStore.h"
#include "platform/PreferencesStore.h"

#include <QPointer>
#include <QSet>
#include <memory>

namespace qf {

namespace {

// A failed task is kept too: its partial file is offered for a retry after a restart.
bool isSaved(DownloadStatus status) {
    return status == DownloadStatus::downloading || status == DownloadStatus::paused ||
           status == DownloadStatus::queued || status == DownloadStatus::failed;
}

QString key(const char *name) { return QString::fromLatin1(name); }

} // namespace

DownloadPersistence::DownloadPersistence(PreferencesStore &preferences, CredentialStore *credentials, QObject *parent)
    : QObject(parent), preferences_(preferences), credentials_(credentials) {}

QString DownloadPersistence::pinEntryName(const QString &taskId) { return QStringLiteral("download_pin_") + taskId; }

// PINs are brought in line before the unchanged-text check, so a changed PIN reaches the
// credential store even when the list itself is not rewritten.
void DownloadPersistence::saveActiveDownloads(const QList<DownloadTask> &table) {
    Json saved = Json::array();
    QSet<QString> savedIds;
    for (const DownloadTask &task : table) {
        if (!isSaved(task.status))
            continue;
        saved.push_back(task.toJson());
        savedIds.insert(task.id);
        // An empty PIN counts as none, and an entry kept earlier is removed.
        if (task.pin && !task.pin->isEmpty())
            storePin(task.id, *task.pin);
        else
            removePin(task.id);
    }
    // Catches tasks that completed or left the table since the last save. keys() returns a
    // separate list, so removePin() may change the hash during the loop.
    for (const QString &id : keptPins_.keys()) {
        if (!savedIds.contains(id))
            removePin(id);
    }
    const QString text = QString::fromUtf8(json::dump(saved));
    if (text == lastSaved_)
        return; // the store writes its whole file: spare it when nothing changed
    try {
        preferences_.setString(key(activeDownloadsKey), text);
        // Recorded only after the write succeeded, so a failed write is tried again on the next
        // save even if the list is the same.
        lastSaved_ = text;
    } catch (...) {
        logger(lcDownloads()).error(QStringLiteral("❌ Could not save the active downloads"), std::current_exception());
    }
}

QList<DownloadTask> DownloadPersistence::readSavedTasks() const {
    QList<DownloadTask> tasks;
    try {
        const auto text = preferences_.getString(key(activeDownloadsKey));
        if (!text)
            return {};
        const Json list = json::parse(text->toUtf8());
        if (!list.is_array())
            throw FormatError(QStringLiteral("the saved downloads are not a list"));
        for (const Json &entry : list)
            tasks.append(DownloadTask::fromJson(entry));
    } catch (...) {
        logger(lcDownloads()).error(QStringLiteral("❌ Could not read the saved downloads"), std::current_exception());
        // Tasks parsed before the failure are dropped too, so the caller gets the whole list or
        // nothing.
        return {};
    }
    return tasks;
}

// Counts open reads and calls `done` when the count reaches zero. With two tasks lacking a PIN the
// count goes from 1 to 3; the two answers and the queued release below bring it back to 0, in
// whatever order they come.
void DownloadPersistence::loadActiveDownloads(std::function<void(QList<DownloadTask>)> done) {
    // Shared, because the callbacks run after this function has returned.
    auto tasks = std::make_shared<QList<DownloadTask>>(readSavedTasks());
    auto waiting = std::make_shared<int>(0);
    auto finish = [this, tasks, waiting, done = std::move(done)] {
        if (*waiting == 0)
            done(*tasks);
    };
    if (!credentials_) {
        // Queued, so that `done` does not run inside this call here either.
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
        return;
    }
    *waiting = 1; // held until every read is asked for
    for (qsizetype i = 0; i < tasks->size(); ++i) {
        const QString id = tasks->at(i).id;
        if (tasks->at(i).pin) {
            // Written by an earlier version: used as it is, moved to the credential store on save.
            continue;
        }
        ++*waiting;
        credentials_->readAsync(
            pinEntryName(id), this,
            [this, tasks, waiting, finish, i, id](std::optional<QString> value, std::optional<QString> error) {
                // A failed read costs only the PIN: the task is still delivered, and the count
                // still drops, or `done` would not run.
                if (error)
                    logger(lcDownloads())
                        .warning(QStringLiteral("⚠️ Could not read the PIN of download ") + id +
                                 QStringLiteral(": ") + *error);
                if (value) {
                    (*tasks)[i].pin = value;
                    // Marks the PIN as already stored: the next save does not write it again, and
                    // removePin() will act on this id.
                    keptPins_.insert(id, *value);
                }
                --*waiting;
                finish();
            });
    }
    // Gives up the initial hold from the event loop. This also completes a load that needed no
    // reads, where the count goes from 1 straight to 0.
    QMetaObject::invokeMethod(
        this,
        [waiting, finish] {
            --*waiting;
            finish();
        },
        Qt::QueuedConnection);
}

void DownloadPersistence::clearActiveDownloads() {
    for (const DownloadTask &task : readSavedTasks())
        removePin(task.id);
    for (const QString &id : keptPins_.keys())
        removePin(id);
    try {
        preferences_.remove(key(activeDownloadsKey));
        // Without this, saving the same list again would look unchanged and be skipped, although
        // the key is gone.
        lastSaved_.clear();
    } catch (...) {
        logger(lcDownloads()).error(QStringLiteral("❌ Could not clear the active downloads"), std::current_exception());
    }
}

void DownloadPersistence::storePin(const QString &taskId, const QString &pin) {
    // value() gives an empty string for an unknown id, so contains() is needed to tell that from a
    // kept empty PIN.
    if (keptPins_.value(taskId) == pin && keptPins_.contains(taskId))
        return;
    if (!credentials_) {
        logger(lcDownloads())
            .warning(QStringLiteral("⚠️ No credential store: the PIN of download ") + taskId +
                     QStringLiteral(" is not kept across restarts"));
        return;
    }
    // Recorded before the write is answered, so that saves in the meantime do not send the same
    // PIN again.
    keptPins_.insert(taskId, pin);
    credentials_->writeAsync(pinEntryName(taskId), pin, this, [this, taskId](std::optional<QString> error) {
        if (!error)
            return;
        logger(lcDownloads())
            .warning(QStringLiteral("⚠️ Could not keep the PIN of download ") + taskId + QStringLiteral(": ") +
                     *error);
        // Forgotten again, so that the next save retries the write.
        keptPins_.remove(taskId);
    });
}

// Saving calls this for each saved task without a PIN; the lookup spares the credential store a
// request when no entry is known.
void DownloadPersistence::removePin(const QString &taskId) {
    if (!credentials_ || !keptPins_.contains(taskId))
        return;
    keptPins_.remove(taskId);
    credentials_->removeAsync(pinEntryName(taskId), this, [taskId](std::optional<QString> error) {
        if (error)
            logger(lcDownloads())
                .warning(QStringLiteral("⚠️ Could not remove the PIN of download ") + taskId +
                         QStringLiteral(": ") + *error);
    });
}

void DownloadPersistence::addToHistory(const DownloadTask &task) {
    if (task.status != DownloadStatus::completed)
        return;
    try {
        Json history = Json::array();
        // With nothing stored yet, the history starts as an empty list.
        if (const auto text = preferences_.getString(key(historyKey))) {
            history = json::parse(text->toUtf8());
            if (!history.is_array())
                throw FormatError(QStringLiteral("the download history is not a list"));
            // A list the history screen could not read is left as it is, not grown.
            for (const Json &entry : history)
                DownloadHistoryItem::fromJson(entry);
        }
        // Newest first, so trimming cuts at the tail: a full list of 100 grows to 101 and loses
        // its last, oldest entry.
        history.insert(history.begin(), task.toHistoryJson());
        if (history.size() > std::size_t(historyLimit))
            history.erase(history.begin() + historyLimit, history.end());
        preferences_.setString(key(historyKey), QString::fromUtf8(json::dump(history)));
    } catch (...) {
        logger(lcDownloads())
            .error(QStringLiteral("❌ Could not add to the download history"), std::current_exception());
    }
}

// Returns the entries in stored order, newest first. One unreadable entry gives an empty list, and
// the stored text is left alone.
QList<DownloadHistoryItem> DownloadPersistence::loadHistory() const {
    QList<DownloadHistoryItem> items;
    try {
        const auto text = preferences_.getString(key(historyKey));
        if (!text)
            return {};
        const Json list = json::parse(text->toUtf8());
        if (!list.is_array())
            throw FormatError(QStringLiteral("the download history is not a list"));
        for (const Json &entry : list)
            items.append(DownloadHistoryItem::fromJson(entry));
    } catch (...) {
        logger(lcDownloads()).error(QStringLiteral("❌ Could not read the download history"), std::current_exception());
        return {};
    }
    return items;
}

void DownloadPersistence::clearHistory() {
    try {
        preferences_.remove(key(historyKey));
    } catch (...) {
        logger(lcDownloads()).error(QStringLiteral("❌ Could not clear the download history"), std::current_exception());
    }
}

} // namespace qf
