/*
 * Turns paths and typed texts into stored share records in two stages. The slow stage (file
 * checks, PIN hashing, writing a text to disk) runs through offThread() on a single worker thread
 * and builds the records without touching the controller; the result then returns to the
 * application's thread, where it goes into the repository and load() publishes the new list.
 * Removing and clearing run wholly on the calling thread. Failures of shares arrive through
 * operationFailed and the done callback, those of removeSharedFile() and clearAllSharedFiles() as
 * exceptions.
 */
#include "features/transfer/application/SharedFilesController.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/Ids.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <stdexcept>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

SharedFilesRepository &requireRepository(SharedFilesRepository *repository) {
    if (!repository)
        throw std::logic_error("SharedFilesRepository not initialized");
    return *repository;
}

// Runs `work` on a pool thread and hands its result (a default value when it threw) and its
// failure to `then` on the thread of `owner` (which must be the application's thread); nothing
// runs when the owner is gone by then.
template <typename Result, typename Owner, typename Work, typename Then>
void offThread(QThreadPool &pool, Owner *owner, Work work, Then then) {
    // The QPointer turns null when the owner is destroyed. It is tested only in the queued call,
    // on the application's thread where the owner also lives, so the owner cannot vanish between
    // the test and the call.
    QPointer<Owner> guard(owner);
    pool.start([guard, work = std::move(work), then = std::move(then)]() mutable {
        Result result{};
        std::exception_ptr failure;
        // An exception that left a pool task would end the program, so it travels as an
        // exception_ptr beside a default-constructed result.
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then = std::move(then), result = std::move(result), failure]() mutable {
                if (guard)
                    then(std::move(result), failure);
            },
            Qt::QueuedConnection);
    });
}

// The folder of typed texts: only this user may list or enter it, so nobody else can read a
// text or put another file in its place.
void preparePrivateFolder(const QString &folder) {
    // mkpath() also succeeds when the folder exists, so the permissions are set again before each
    // text is written.
    if (!QDir().mkpath(folder))
        throw PlatformError(u"Cannot create folder "_s + folder);
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw PlatformError(u"Cannot restrict folder "_s + folder);
}

QString pinNote(const std::optional<QString> &pin) {
    return pin && !pin->isEmpty() ? u" (PIN protected)"_s : QString();
}

} // namespace

SharedFilesController::SharedFilesController(SharedFilesRepository *repository, QString textFolder, QObject *parent)
    : QObject(parent), repository_(requireRepository(repository)), textFolder_(std::move(textFolder)) {
    // A single thread makes shares finish in call order: a text shared right after a large batch
    // of files is stored after it.
    worker_.setMaxThreadCount(1);
    load();
}

// Reads the list back from the repository rather than patching the copy in state_, so listeners
// see what is stored.
void SharedFilesController::load() {
    state_ = state_.copyWith(repository_.getSharedFiles());
    Q_EMIT stateChanged();
}

void SharedFilesController::finish(const Done &done, std::exception_ptr failure) {
    if (failure)
        Q_EMIT operationFailed(Logger::describe(failure));
    if (done)
        done(failure);
}

void SharedFilesController::shareFiles(const QStringList &paths, const std::optional<QString> &pin, Done done) {
    // Only adapts the callback. The other overload already logs and emits operationFailed, so
    // doing either here would report a failure twice.
    shareFiles(paths, pin, ShareDone([done](const ShareOutcome &, std::exception_ptr failure) {
                   if (done)
                       done(failure);
               }));
}

void SharedFilesController::shareFiles(const QStringList &paths, const std::optional<QString> &pin, ShareDone done) {
    auto examine = [paths, pin] {
        ShareOutcome outcome;
        QList<SharedFile> &items = outcome.shared;
        // Hashed once: every item of one share carries the same PIN.
        std::optional<QString> pinHash;
        // A flag of its own, since pinHash is optional and its being empty would not tell whether
        // hashing has run. The hash is made at the first usable path, so a share with only
        // unusable paths costs none.
        bool hashed = false;
        for (const QString &path : paths) {
            const QFileInfo info(path);
            if (!info.exists() || !info.isFile()) {
                logger(lcSharing()).warning(u"Skipping non-existent file: "_s + path);
                outcome.skipped.append(path);
                continue;
            }
            if (!hashed) {
                pinHash = sharedfiles::hashPinIfGiven(pin);
                hashed = true;
            }
            SharedFile item;
            item.id = newUuid();
            item.name = info.fileName();
            item.path = path;
            item.size = info.size();
            item.sharedAt = LocalDateTime::now();
            item.type = SharedFileType::file;
            item.pinHash = pinHash;
            items.append(item);
        }
        return outcome;
    };
    offThread<ShareOutcome>(
        worker_, this, std::move(examine), [this, pin, done](ShareOutcome outcome, std::exception_ptr failure) {
            try {
                if (failure)
                    std::rethrow_exception(failure);
                // With only skipped paths nothing is stored or published, yet done still runs and
                // can read outcome.skipped. Of three paths with one folder among them, shared
                // holds two items and skipped one.
                if (!outcome.shared.isEmpty()) {
                    repository_.addSharedFiles(outcome.shared);
                    load();
                    logger(lcSharing()).info(u"Shared %1 files"_s.arg(outcome.shared.size()) + pinNote(pin));
                }
            } catch (...) {
                failure = std::current_exception();
                logger(lcSharing()).error(u"❌ Sharing files failed"_s, failure);
                outcome.shared.clear();
            }
            if (failure)
                Q_EMIT operationFailed(Logger::describe(failure));
            if (done)
                done(outcome, failure);
        });
}

void SharedFilesController::shareText(const QString &text, const std::optional<QString> &pin, Done done) {
    // Names are chosen here, one after another, so two texts of one millisecond never share a file.
    lastTextMs_ = std::max(QDateTime::currentMSecsSinceEpoch(), lastTextMs_ + 1);
    // Example: after text_1000.txt, a text at clock time 1000, or at 990 when the clock was set
    // back, gets the number 1001.
    const QString name = u"text_"_s + QString::number(lastTextMs_) + u".txt"_s;
    const QString path = textFolder_ + u"/"_s + name;
    auto write = [text, pin, name, path, folder = textFolder_] {
        preparePrivateFolder(folder);
        const QByteArray bytes = text.toUtf8();
        writeFileAtomically(path, bytes);
        SharedFile item;
        item.id = newUuid();
        item.name = name;
        item.path = path;
        item.size = bytes.size();
        item.sharedAt = LocalDateTime::now();
        item.type = SharedFileType::text;
        item.textContent = text;
        item.pinHash = sharedfiles::hashPinIfGiven(pin);
        return item;
    };
    offThread<SharedFile>(
        worker_, this, std::move(write), [this, text, pin, path, done](SharedFile item, std::exception_ptr failure) {
            try {
                if (failure)
                    std::rethrow_exception(failure);
                // The file exists by now, but without a stored record no later removal would find
                // it, so it is deleted before the failure moves on to the outer handler.
                try {
                    repository_.addSharedFile(item);
                } catch (...) {
                    QFile::remove(path);
                    throw;
                }
                load();
                logger(lcSharing()).info(u"Shared text: "_s + text.left(50) + u"..."_s + pinNote(pin));
            } catch (...) {
                failure = std::current_exception();
                logger(lcSharing()).error(u"❌ Sharing a text failed"_s, failure);
            }
            finish(done, failure);
        });
}

void SharedFilesController::deleteTextFiles(const QList<SharedFile> &items) const {
    // The trailing slash keeps a sibling folder apart: with the folder /a/texts, the path
    // /a/texts2/x.txt does not match.
    const QString ownFolder = QDir(textFolder_).absolutePath() + u"/"_s;
    for (const SharedFile &item : items) {
        // Only files this controller wrote: an item never names a user's own file here.
        if (item.type != SharedFileType::text || !QFileInfo(item.path).absoluteFilePath().startsWith(ownFolder))
            continue;
        if (QFile::exists(item.path) && !QFile::remove(item.path))
            logger(lcSharing()).warning(u"⚠️ Could not delete the text file "_s + item.path);
    }
}

void SharedFilesController::removeSharedFile(const QString &id) {
    try {
        // The records are read before the store drops them, because the file paths come from them.
        // The files go only once the store has accepted the removal; the other way round, a
        // refused removal would leave a listed text without its file.
        QList<SharedFile> removed;
        for (const SharedFile &item : repository_.getSharedFiles())
            if (item.id == id)
                removed.append(item);
        repository_.removeSharedFile(id);
        deleteTextFiles(removed);
        load();
    } catch (...) {
        logger(lcSharing()).error(u"❌ Removing a shared item failed"_s, std::current_exception());
        throw;
    }
}

void SharedFilesController::clearAllSharedFiles() {
    try {
        // Same order as in removeSharedFile(): take the list, clear the store, delete the files.
        const QList<SharedFile> removed = repository_.getSharedFiles();
        repository_.clearSharedFiles();
        deleteTextFiles(removed);
        load();
    } catch (...) {
        logger(lcSharing()).error(u"❌ Clearing the shared items failed"_s, std::current_exception());
        throw;
    }
}

void SharedFilesController::share(const QStringList &paths, const QString &pin) { shareFiles(paths, pin); }

void SharedFilesController::shareTypedText(const QString &text, const QString &pin) { shareText(text, pin); }

// The exception ends here, since QML callers get failures through operationFailed; it was logged
// before being rethrown.
void SharedFilesController::remove(const QString &id) {
    try {
        removeSharedFile(id);
    } catch (...) {
        Q_EMIT operationFailed(Logger::describe(std::current_exception()));
    }
}

void SharedFilesController::clearAll() {
    try {
        clearAllSharedFiles();
    } catch (...) {
        Q_EMIT operationFailed(Logger::describe(std::current_exception()));
    }
}

} // namespace qf
