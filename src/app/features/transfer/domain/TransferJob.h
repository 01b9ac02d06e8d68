#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"
#include "features/transfer/domain/SendErrorType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qf {

enum class TransferType { file, text };
enum class TransferState { queued, negotiating, inProgress, paused, failed, cancelled, completed };
enum class ChunkStatus { pending, inProgress, completed, failed };

QString transferTypeName(TransferType value);
QString transferStateName(TransferState value);
QString chunkStatusName(ChunkStatus value);

// One piece of an item. Nothing creates chunks; stored ones are kept as they were read.
struct TransferChunk {
    qint64 index = 0;
    qint64 size = 0;
    std::optional<QString> sha256;
    qint64 offset = 0;
    ChunkStatus status = ChunkStatus::pending;

    static TransferChunk fromJson(const Json &object);
    Json toJson() const;
    friend bool operator==(const TransferChunk &, const TransferChunk &) = default;
};

// One file or text of a job. An item with a savePath is a file; one with only textContent a text.
struct TransferItem {
    QString id;
    QString name;
    qint64 size = 0;
    std::optional<QString> mimeType;
    std::optional<QString> checksum;
    qint64 sentBytes = 0;
    QList<TransferChunk> chunks;
    std::optional<QString> savePath;
    std::optional<QString> textContent;

    static TransferItem file(const QString &name, const QString &savePath, qint64 size);
    TransferItem copyWithSentBytes(qint64 newSentBytes) const;

    static TransferItem fromJson(const Json &object);
    Json toJson() const;
    friend bool operator==(const TransferItem &, const TransferItem &) = default;
};

// One push of files or a text, received from a peer or sent to peers.
struct TransferJob {
    QString id;
    TransferType type = TransferType::file;
    std::optional<QString> senderPeerId;
    QStringList targetPeerIds;
    QList<TransferItem> items;
    qint64 totalBytes = 0;
    TransferState state = TransferState::queued;
    LocalDateTime createdAt;
    std::optional<LocalDateTime> completedAt;
    std::optional<QString> errorMessage;
    // Why it failed; none in records of earlier versions, which show their message as it is.
    std::optional<SendErrorType> errorType;
    // While the device being sent to asks its user: that device's name. Never stored.
    std::optional<QString> awaitingAnswerFrom;

    qint64 sentBytes() const;
    // Not clamped: items that report more than totalBytes give more than 1.0.
    double progress() const;

    TransferJob copyWith(TransferState newState, std::optional<LocalDateTime> newCompletedAt = std::nullopt) const;

    // A completed job for an upload that this device stored at `savedPath`.
    static TransferJob received(const std::optional<QString> &transferId, const std::optional<QString> &senderId,
                                const QString &savedName, const QString &savedPath, qint64 receivedBytes,
                                const LocalDateTime &receivedAt);

    static TransferJob fromJson(const Json &object);
    Json toJson() const;
    friend bool operator==(const TransferJob &, const TransferJob &) = default;
};

} // namespace qf
