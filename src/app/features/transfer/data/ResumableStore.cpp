#include "features/transfer/data/ResumableStore.h"

#include "common/utils/AtomicFile.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"
#include "platform/StandardDirectories.h"

#include <QFile>

namespace qf {

std::unique_ptr<ResumableStore> ResumableStore::initialize(const StandardDirectories &directories) {
    const QString folder = directories.documentsDirectory();
    if (folder.isEmpty())
        throw PlatformError(QStringLiteral("No documents folder for the transfer store"));
    return std::unique_ptr<ResumableStore>(new ResumableStore(folder + QLatin1Char('/') + QLatin1String(fileName)));
}

ResumableStore::JobEntries ResumableStore::readAll() const {
    if (!QFile::exists(filePath_))
        return {};
    try {
        const QByteArray text = readWholeFile(filePath_);
        if (text.isEmpty())
            return {};
        const Json object = json::parseObject(text);
        JobEntries jobs;
        for (const auto &[key, value] : object.items())
            jobs.append({json::toQString(key), TransferJob::fromJson(value)});
        return jobs;
    } catch (const std::exception &) {
        logger(lcTransfers()).error(QStringLiteral("❌ Transfers file is damaged and was discarded: ") + filePath_,
                       std::current_exception());
        QFile::remove(filePath_);
        return {};
    }
}

void ResumableStore::writeAll(const JobEntries &jobs) const {
    Json object = Json::object();
    for (const auto &[id, job] : jobs)
        object[id.toStdString()] = job.toJson();
    writeFileAtomically(filePath_, json::dump(object));
}

void ResumableStore::saveTransfer(const TransferJob &job) {
    JobEntries jobs = readAll();
    auto existing = std::find_if(jobs.begin(), jobs.end(), [&](const auto &entry) { return entry.first == job.id; });
    if (existing != jobs.end())
        existing->second = job;
    else
        jobs.append({job.id, job});
    writeAll(jobs);
}

void ResumableStore::removeTransfer(const QString &jobId) {
    JobEntries jobs = readAll();
    jobs.removeIf([&](const auto &entry) { return entry.first == jobId; });
    writeAll(jobs);
}

QList<TransferJob> ResumableStore::getAllResumable() const {
    QList<TransferJob> resumable;
    for (const auto &[id, job] : readAll())
        if (job.state == TransferState::paused || job.state == TransferState::inProgress)
            resumable.append(job);
    return resumable;
}

} // namespace qf
