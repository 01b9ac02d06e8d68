#pragma once

#include "features/transfer/domain/TransferJob.h"

#include <QList>
#include <QString>
#include <memory>
#include <utility>

namespace qf {

class StandardDirectories;

// Keeps every transfer job in "korvane_transfers.json" in the documents folder, one member per
// job id in insertion order. Each operation reads and atomically rewrites the whole file; all
// run to completion on the caller's thread, so two operations can never interleave and lose an
// update. A damaged job is skipped, and the damaged file's bytes are kept beside it before the
// next write, so one bad record never costs the others.
class ResumableStore {
public:
    static constexpr const char *fileName = "korvane_transfers.json";
    // Finished jobs (completed, failed, cancelled; sent or received) beyond this many, oldest
    // first, leave the file, as the download history keeps its newest 100.
    static constexpr qsizetype keptFinishedJobs = 100;
    using JobEntries = QList<std::pair<QString, TransferJob>>;

    static std::unique_ptr<ResumableStore> initialize(const StandardDirectories &directories);

    // Stores the job in place of one with its id, and drops the oldest finished jobs beyond
    // keptFinishedJobs.
    void saveTransfer(const TransferJob &job);
    // Stores a job this device received, merged by mergeReceivedTransfer, and drops the oldest
    // finished jobs beyond keptFinishedJobs; returns the stored job.
    TransferJob saveReceivedTransfer(const TransferJob &job);
    void removeTransfer(const QString &jobId);
    // Paused and running jobs, in file order.
    QList<TransferJob> getAllResumable() const;
    // Sends that failed, which the user may still retry or remove.
    QList<TransferJob> getFailedSends() const;

    QString filePath() const { return filePath_; }

    // Puts a received job among the stored ones. The items of one transfer id from one sender
    // gather in one job (items appended, totals summed); a stored job of another sender, or one
    // this device sends, under that id is never replaced: the received job takes the first free
    // or matching id "<id>-2", "<id>-3", ... instead. Returns the job as stored.
    static TransferJob mergeReceivedTransfer(JobEntries &jobs, const TransferJob &received);
    // Keeps the newest `keep` finished jobs (by completion, else creation time); unfinished jobs
    // all stay, and the order of the remaining jobs stays as it was.
    static void pruneFinishedTransfers(JobEntries &jobs, qsizetype keep);

private:
    explicit ResumableStore(QString filePath) : filePath_(std::move(filePath)) {}

    // Before a write, a file that cannot be read, or a damaged one whose bytes could not be
    // kept, stops the write.
    JobEntries readAll(bool beforeWrite = false) const;
    void writeAll(const JobEntries &jobs) const;

    QString filePath_;
};

} // namespace qf
