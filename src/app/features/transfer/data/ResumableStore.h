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
// update.
class ResumableStore {
public:
    static constexpr const char *fileName = "korvane_transfers.json";
    using JobEntries = QList<std::pair<QString, TransferJob>>;

    static std::unique_ptr<ResumableStore> initialize(const StandardDirectories &directories);

    void saveTransfer(const TransferJob &job);
    void removeTransfer(const QString &jobId);
    // Paused and running jobs, in file order.
    QList<TransferJob> getAllResumable() const;

    QString filePath() const { return filePath_; }

private:
    explicit ResumableStore(QString filePath) : filePath_(std::move(filePath)) {}

    JobEntries readAll() const;
    void writeAll(const JobEntries &jobs) const;

    QString filePath_;
};

} // namespace qf
