/*
 * Keeps transfer jobs in one JSON file, an object with one entry per job id. Each call starts from
 * the file again: a change reads every entry, edits the list and writes the whole file back
 * atomically, while the queries only read and filter. Reads ahead of a write are strict and throw
 * rather than let unread data be replaced; the queries make do with what could be read. Both ways
 * of saving also prune old finished jobs before they write.
 */
#include "features/transfer/data/ResumableStore.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"
#include "platform/StandardDirectories.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace qf {

std::unique_ptr<ResumableStore> ResumableStore::initialize(const StandardDirectories &directories) {
    const QString folder = directories.documentsDirectory();
    // An empty folder would make the path below start at the file system's root, so it is refused
    // here.
    if (folder.isEmpty())
        throw PlatformError(QStringLiteral("No documents folder for the transfer store"));
    return std::unique_ptr<ResumableStore>(new ResumableStore(folder + QLatin1Char('/') + QLatin1String(fileName)));
}

// A missing or empty file means no jobs, not an error. `beforeWrite` decides what a failure does:
// a caller about to write gets the exception, a query gets the entries that parsed, perhaps none.
ResumableStore::JobEntries ResumableStore::readAll(bool beforeWrite) const {
    if (!QFile::exists(filePath_))
        return {};
    QByteArray text;
    try {
        text = readWholeFile(filePath_);
    } catch (const std::exception &) {
        logger(lcTransfers())
            .error(QStringLiteral("❌ Transfers file cannot be read: ") + filePath_, std::current_exception());
        // Writing now would replace jobs that were never read.
        if (beforeWrite)
            throw;
        return {};
    }
    if (text.isEmpty())
        return {};

    JobEntries jobs;
    bool damaged = false;
    try {
        const Json object = json::parseObject(text);
        for (const auto &[key, value] : object.items()) {
            // Caught per entry, so one bad job costs only itself; the outer handler is for text
            // that does not parse as an object, which yields no jobs at all.
            try {
                jobs.append({json::toQString(key), TransferJob::fromJson(value)});
            } catch (const FormatError &) {
                damaged = true;
                logger(lcTransfers())
                    .warning(QStringLiteral("⚠️ Skipped a damaged transfer: ") + json::toQString(key),
                             std::current_exception());
            }
        }
    } catch (const FormatError &) {
        damaged = true;
        logger(lcTransfers())
            .error(QStringLiteral("❌ Transfers file is damaged: ") + filePath_, std::current_exception());
    }
    if (damaged) {
        // The next write replaces the file; the damaged bytes must outlive it.
        try {
            const QString copy = keepDamagedFileCopy(filePath_, text);
            logger(lcTransfers()).warning(QStringLiteral("⚠️ Damaged transfers file kept as ") + copy);
        } catch (...) {
            logger(lcTransfers())
                .error(QStringLiteral("❌ Could not keep a copy of the damaged transfers file"),
                       std::current_exception());
            if (beforeWrite)
                throw;
        }
    }
    return jobs;
}

void ResumableStore::writeAll(const JobEntries &jobs) const {
    Json object = Json::object();
    for (const auto &[id, job] : jobs)
        object[id.toStdString()] = job.toJson();
    writeFileAtomically(filePath_, json::dump(object));
}

// A known id is replaced in place and keeps its position; a new one goes last, which pruning reads
// as newer when times are equal.
void ResumableStore::saveTransfer(const TransferJob &job) {
    JobEntries jobs = readAll(true);
    auto existing = std::find_if(jobs.begin(), jobs.end(), [&](const auto &entry) { return entry.first == job.id; });
    if (existing != jobs.end())
        existing->second = job;
    else
        jobs.append({job.id, job});
    pruneFinishedTransfers(jobs, keptFinishedJobs);
    writeAll(jobs);
}

// The returned job may carry another id than `job` and hold earlier items too, so callers must go
// on with the result, not with what they passed in.
TransferJob ResumableStore::saveReceivedTransfer(const TransferJob &job) {
    JobEntries jobs = readAll(true);
    const TransferJob stored = mergeReceivedTransfer(jobs, job);
    pruneFinishedTransfers(jobs, keptFinishedJobs);
    writeAll(jobs);
    return stored;
}

void ResumableStore::removeTransfer(const QString &jobId) {
    JobEntries jobs = readAll(true);
    jobs.removeIf([&](const auto &entry) { return entry.first == jobId; });
    writeAll(jobs);
}

// A job still stored as in progress counts as resumable along with the paused ones.
QList<TransferJob> ResumableStore::getAllResumable() const {
    QList<TransferJob> resumable;
    for (const auto &[id, job] : readAll())
        if (job.state == TransferState::paused || job.state == TransferState::inProgress)
            resumable.append(job);
    return resumable;
}

// Target peers mark a job as outgoing; failed received jobs have none and are left out.
QList<TransferJob> ResumableStore::getFailedSends() const {
    QList<TransferJob> failed;
    for (const auto &[id, job] : readAll())
        if (job.state == TransferState::failed && !job.targetPeerIds.isEmpty())
            failed.append(job);
    return failed;
}

namespace {

bool isFinished(TransferState state) {
    return state == TransferState::completed || state == TransferState::failed || state == TransferState::cancelled;
}

// An absent sender matches only a job whose sender is absent too.
bool isReceivedFrom(const TransferJob &job, const std::optional<QString> &sender) {
    return job.targetPeerIds.isEmpty() && job.senderPeerId == sender;
}

// Clamps to the largest qint64 when the sum overflows, which for signed numbers would otherwise be
// undefined behaviour.
qint64 saturatingSum(qint64 a, qint64 b) {
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

} // namespace

// Drops all but the `keep` newest finished jobs; unfinished ones are neither counted nor dropped.
// With keep = 2 and finished times 10, 30, 20, 20 at positions 0 to 3, the order is 1, 3, 2, 0, so
// 2 and 0 go.
void ResumableStore::pruneFinishedTransfers(JobEntries &jobs, qsizetype keep) {
    const auto finishedAt = [](const TransferJob &job) { return job.completedAt.value_or(job.createdAt); };
    QList<qsizetype> finished;
    for (qsizetype i = 0; i < jobs.size(); ++i)
        if (isFinished(jobs[i].second.state))
            finished.append(i);
    if (finished.size() <= keep)
        return;
    // Newest first; among equal times the later entry counts as newer.
    std::stable_sort(finished.begin(), finished.end(), [&](qsizetype a, qsizetype b) {
        const auto ta = finishedAt(jobs[a].second);
        const auto tb = finishedAt(jobs[b].second);
        return ta != tb ? ta > tb : a > b;
    });
    // Marked first and filtered afterwards, so the indices stay valid and the survivors keep their
    // order.
    QList<bool> dropped(jobs.size(), false);
    for (qsizetype i = keep; i < finished.size(); ++i)
        dropped[finished[i]] = true;
    JobEntries kept;
    for (qsizetype i = 0; i < jobs.size(); ++i)
        if (!dropped[i])
            kept.append(jobs[i]);
    jobs = std::move(kept);
}

// Joins the upload to a received job of the same id and sender, or else stores it under a free id.
// If "a" belongs to an outgoing job or another sender, "a-2" is tried next, then "a-3"; a match
// found under such an id is merged there.
TransferJob ResumableStore::mergeReceivedTransfer(JobEntries &jobs, const TransferJob &received) {
    const auto slot = [&](const QString &key) {
        return std::find_if(jobs.begin(), jobs.end(), [&](const auto &entry) { return entry.first == key; });
    };
    // Every stored job can push the search on by at most one id, so it ends within jobs.size() + 1 steps.
    QString key = received.id;
    for (qsizetype n = 2;; ++n) {
        auto existing = slot(key);
        if (existing == jobs.end()) {
            TransferJob job = received;
            job.id = key;
            jobs.append({key, job});
            return job;
        }
        if (isReceivedFrom(existing->second, received.senderPeerId)) {
            TransferJob &job = existing->second;
            job.id = key;
            if (received.type != TransferType::text)
                job.type = TransferType::file;
            // Items are appended without a check for repeats, and the byte total grows to match.
            job.items.append(received.items);
            job.totalBytes = saturatingSum(job.totalBytes, received.totalBytes);
            job.state = received.state;
            job.createdAt = std::min(job.createdAt, received.createdAt);
            // The merged job spans from the earliest creation to the latest completion; an upload
            // without a completion time leaves the stored one alone.
            if (received.completedAt && (!job.completedAt || *job.completedAt < *received.completedAt))
                job.completedAt = received.completedAt;
            return job;
        }
        key = received.id + QLatin1Char('-') + QString::number(n);
    }
}

} // namespace qf
