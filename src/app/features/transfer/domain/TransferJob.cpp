/*
 * Holds the JSON form of transfer jobs with their items and chunks, and the few steps that create
 * or change them. Reading goes from the job down to its items and their chunks, and an unknown
 * state or type name at any level rejects the whole job. The copy methods leave the original as it
 * is and return a changed value. Progress is worked out from the items' sent bytes on request, so
 * no separate total has to be kept in step.
 */
#include "features/transfer/domain/TransferJob.h"

#include "common/utils/Ids.h"

#include <array>

namespace qf {

namespace {

template <typename Enum, size_t N>
struct EnumNames {
    // The position in the array is the enum's numeric value, so the names must stand in the order
    // of the enumerators. Swapping two would change the meaning of jobs already stored.
    std::array<const char *, N> names;

    // There is no range check: a value must be below N, so a new enumerator needs its name and a
    // larger N in the table.
    QString nameOf(Enum value) const { return QLatin1String(names[size_t(value)]); }
    // Searches by exact, case-sensitive match. `what` only goes into the error text, as in
    // "unknown transfer state: done".
    Enum valueOf(const QString &name, const char *what) const {
        for (size_t i = 0; i < N; ++i)
            if (name == QLatin1String(names[i]))
                return Enum(i);
        throw FormatError(QStringLiteral("unknown %1: %2").arg(QLatin1String(what), name));
    }
};

constexpr EnumNames<TransferType, 2> transferTypes{{"file", "text"}};
// With the enumerators in this order, value 2 is written as "inProgress", and reading "inProgress"
// finds index 2 again.
constexpr EnumNames<TransferState, 7> transferStates{
    {"queued", "negotiating", "inProgress", "paused", "failed", "cancelled", "completed"}};
constexpr EnumNames<ChunkStatus, 4> chunkStatuses{{"pending", "inProgress", "completed", "failed"}};

Json dateOrNull(const std::optional<LocalDateTime> &value) {
    return value ? json::string(value->toString()) : Json(nullptr);
}

} // namespace

QString transferTypeName(TransferType value) { return transferTypes.nameOf(value); }
QString transferStateName(TransferState value) { return transferStates.nameOf(value); }
QString chunkStatusName(ChunkStatus value) { return chunkStatuses.nameOf(value); }

// Only the checksum may be missing; a chunk without its index, size, offset or status is refused.
TransferChunk TransferChunk::fromJson(const Json &object) {
    json::requireObject(object, "chunk");
    TransferChunk chunk;
    chunk.index = json::requireInt(object, "index");
    chunk.size = json::requireInt(object, "size");
    chunk.sha256 = json::optionalString(object, "sha256");
    chunk.offset = json::requireInt(object, "offset");
    chunk.status = chunkStatuses.valueOf(json::requireString(object, "status"), "chunk status");
    return chunk;
}

Json TransferChunk::toJson() const {
    Json object = Json::object();
    object["index"] = index;
    object["size"] = size;
    object["sha256"] = json::stringOrNull(sha256);
    object["offset"] = offset;
    object["status"] = json::string(chunkStatusName(status));
    return object;
}

// Each call draws a new id, so two items for the same file still differ. Nothing counts as sent
// yet; received() adds that for a finished file.
TransferItem TransferItem::file(const QString &name, const QString &savePath, qint64 size) {
    TransferItem item;
    item.id = newUuid();
    item.name = name;
    item.size = size;
    item.savePath = savePath;
    return item;
}

TransferItem TransferItem::copyWithSentBytes(qint64 newSentBytes) const {
    TransferItem copy = *this;
    copy.sentBytes = newSentBytes;
    return copy;
}

TransferItem TransferItem::fromJson(const Json &object) {
    json::requireObject(object, "transfer item");
    TransferItem item;
    item.id = json::requireString(object, "id");
    item.name = json::requireString(object, "name");
    item.size = json::requireInt(object, "size");
    item.mimeType = json::optionalString(object, "mimeType");
    item.checksum = json::optionalString(object, "checksum");
    // An item without this member reads as not started.
    item.sentBytes = json::optionalInt(object, "sentBytes").value_or(0);
    // A missing list leaves `chunks` empty, while a single bad chunk makes the whole item fail.
    if (const Json *chunks = json::optionalArray(object, "chunks"))
        for (const Json &chunk : *chunks)
            item.chunks.append(TransferChunk::fromJson(chunk));
    item.savePath = json::optionalString(object, "savePath");
    item.textContent = json::optionalString(object, "textContent");
    return item;
}

Json TransferItem::toJson() const {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["name"] = json::string(name);
    object["size"] = size;
    object["mimeType"] = json::stringOrNull(mimeType);
    object["checksum"] = json::stringOrNull(checksum);
    object["sentBytes"] = sentBytes;
    // Written even when empty, so an item read without "chunks" gains an empty array when it is
    // saved again.
    Json chunkList = Json::array();
    for (const TransferChunk &chunk : chunks)
        chunkList.push_back(chunk.toJson());
    object["chunks"] = std::move(chunkList);
    object["savePath"] = json::stringOrNull(savePath);
    object["textContent"] = json::stringOrNull(textContent);
    return object;
}

// Adds up what the items hold at this moment; a job without items gives 0.
qint64 TransferJob::sentBytes() const {
    qint64 sum = 0;
    for (const TransferItem &item : items)
        sum += item.sentBytes;
    return sum;
}

// The zero check avoids dividing 0 by 0, which would give NaN. 50 of 200 bytes give 0.25, but a
// job of 0 bytes stays at 0.0 even when completed, so ask `state` whether it is done.
double TransferJob::progress() const { return totalBytes == 0 ? 0.0 : double(sentBytes()) / double(totalBytes); }

TransferJob TransferJob::copyWith(TransferState newState, std::optional<LocalDateTime> newCompletedAt) const {
    TransferJob copy = *this;
    copy.state = newState;
    // Passing nothing keeps the earlier completion time; this method cannot clear it.
    if (newCompletedAt)
        copy.completedAt = newCompletedAt;
    return copy;
}

// Builds the record of an upload after it has been stored, so the job starts out completed and
// passes through no other state.
TransferJob TransferJob::received(const std::optional<QString> &transferId, const std::optional<QString> &senderId,
                                  const QString &savedName, const QString &savedPath, qint64 receivedBytes,
                                  const LocalDateTime &receivedAt) {
    TransferJob job;
    // When the sender gave no transfer id, the time of receipt in milliseconds since 1970 stands
    // in as a decimal string.
    job.id = transferId.value_or(QString::number(receivedAt.toQDateTime().toMSecsSinceEpoch()));
    // The kind is judged by the saved name alone: "text_5.txt" and its numbered variant "text_5
    // (1).txt" count as text, "notes.txt" as a file.
    const bool isText = savedName.startsWith(QLatin1String("text_")) && savedName.endsWith(QLatin1String(".txt"));
    job.type = isText ? TransferType::text : TransferType::file;
    job.senderPeerId = senderId.value_or(QStringLiteral("unknown"));
    // Size, sent bytes and the job's total are all the received count, so progress() gives 1.0 for
    // any upload that is not empty.
    job.items = {TransferItem::file(savedName, savedPath, receivedBytes).copyWithSentBytes(receivedBytes)};
    job.totalBytes = receivedBytes;
    job.state = TransferState::completed;
    job.createdAt = receivedAt;
    job.completedAt = receivedAt;
    return job;
}

TransferJob TransferJob::fromJson(const Json &object) {
    json::requireObject(object, "transfer job");
    TransferJob job;
    job.id = json::requireString(object, "id");
    job.type = transferTypes.valueOf(json::requireString(object, "type"), "transfer type");
    job.senderPeerId = json::optionalString(object, "senderPeerId");
    for (const Json &peerId : json::requireArray(object, "targetPeerIds")) {
        // Checked first so that a number or null in the list gives a FormatError like other bad
        // input, not the JSON library's own type error from get_ref.
        if (!peerId.is_string())
            throw FormatError(QStringLiteral("targetPeerIds must hold strings"));
        job.targetPeerIds.append(json::toQString(peerId.get_ref<const std::string &>()));
    }
    for (const Json &item : json::requireArray(object, "items"))
        job.items.append(TransferItem::fromJson(item));
    job.totalBytes = json::requireInt(object, "totalBytes");
    job.state = transferStates.valueOf(json::requireString(object, "state"), "transfer state");
    job.createdAt = LocalDateTime::parse(json::requireString(object, "createdAt"));
    // Absent for a job that has not ended; a text that is present goes through the same parser as
    // createdAt.
    if (const auto completedAt = json::optionalString(object, "completedAt"))
        job.completedAt = LocalDateTime::parse(*completedAt);
    job.errorMessage = json::optionalString(object, "errorMessage");
    if (const auto type = json::optionalString(object, "errorType"))
        job.errorType = parseSendErrorType(*type); // a kind of a later version: none
    return job;
}

Json TransferJob::toJson() const {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["type"] = json::string(transferTypeName(type));
    object["senderPeerId"] = json::stringOrNull(senderPeerId);
    // Targets and items are written as arrays even when empty, because fromJson() requires both
    // members.
    Json targets = Json::array();
    for (const QString &peerId : targetPeerIds)
        targets.push_back(json::string(peerId));
    object["targetPeerIds"] = std::move(targets);
    Json itemList = Json::array();
    for (const TransferItem &item : items)
        itemList.push_back(item.toJson());
    object["items"] = std::move(itemList);
    object["totalBytes"] = totalBytes;
    object["state"] = json::string(transferStateName(state));
    object["createdAt"] = json::string(createdAt.toString());
    object["completedAt"] = dateOrNull(completedAt);
    object["errorMessage"] = json::stringOrNull(errorMessage);
    // Left out when unset, unlike the optional members above, which are written as null.
    // fromJson() takes the missing member as no error type.
    if (errorType)
        object["errorType"] = json::string(sendErrorTypeName(*errorType));
    return object;
}

} // namespace qf
