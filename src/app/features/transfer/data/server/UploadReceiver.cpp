/*
 * Decides from a push's head whether to refuse it, store it or ask a person, and then writes the
 * accepted body to disk. Every accepted push, whether automatic, remembered or just answered,
 * passes through receiveInto, which reserves space and creates the body receiver; its data is
 * appended piece by piece and committed at the end. A pending question keeps the remembered
 * answers and reservations alive through shared pointers. The snapshots, callbacks and system
 * calls are only referenced, so they must outlive every upload and question.
 */
#include "features/transfer/data/server/UploadReceiver.h"

#include "common/utils/Ids.h"
#include "common/utils/UnsafeText.h"
#include "features/transfer/data/server/PushQuestions.h"
#include "features/transfer/data/server/UploadReservations.h"
#include "features/transfer/data/server/UploadSpool.h"
#include "main/Logger.h"

#include <QDateTime>
#include <cstring>
#include <limits>

namespace qf::http {

namespace {

constexpr qsizetype previewLength = 80;
// A sender that announces its wait is answered this much before it gives up.
constexpr int answerMarginPercent = 5;

// An absent header gives nullopt, but a present and empty one gives an empty string, so defaults
// set with value_or do not replace it.
std::optional<QString> textHeader(const Request &request, const QByteArray &name) {
    const auto value = request.header(name);
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
}

// One plain decimal number that fits in qint64; nullopt for anything else.
std::optional<qint64> decimal(const QByteArray &text) {
    if (text.isEmpty())
        return std::nullopt;
    qint64 length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. The largest value ends
        // in 7: with 922337203685477580 read so far, a 7 still passes, while an 8 lowers the bound
        // to 922337203685477579 and is refused.
        if (length > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

// The one value of a header that may appear once; nullopt when absent, and `repeated` set when
// it appears more than once.
std::optional<QByteArray> singleHeader(const Request &request, const char *wanted, bool &repeated) {
    std::optional<QByteArray> text;
    repeated = false;
    // The loop does not stop at the first match, because a second one has to be noticed. The last
    // value is what comes back, so callers check `repeated` before using it.
    for (const auto &[name, value] : request.headers) {
        if (name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (text)
            repeated = true;
        text = value;
    }
    return text;
}

// Must never pass for 0 or for some other length. An absent header counts as 0.
std::optional<qint64> declaredLength(const Request &request) {
    bool repeated = false;
    const std::optional<QByteArray> text = singleHeader(request, "content-length", repeated);
    // Two lengths are refused even when they agree, and an empty value fails in decimal(), so
    // neither can be mistaken for a body of zero bytes.
    if (repeated)
        return std::nullopt;
    return text ? decimal(*text) : 0;
}

// An announced number the sender may leave out; anything unreadable counts as left out.
std::optional<qint64> announcedNumber(const Request &request, const char *name) {
    bool repeated = false;
    const std::optional<QByteArray> text = singleHeader(request, name, repeated);
    if (!text || repeated)
        return std::nullopt;
    return decimal(text->trimmed());
}

// Case matters and both ends must match: text_1.txt passes, Text_1.txt does not.
bool isTextName(const QString &name) {
    return name.startsWith(QLatin1String("text_")) && name.endsWith(QLatin1String(".txt"));
}

// At most `length` characters, never half of a surrogate pair.
QString firstCharacters(const QString &text, qsizetype length) {
    if (text.size() <= length)
        return text;
    qsizetype end = length;
    // With a limit of 80 and a pair starting at index 79, the cut moves back and 79 units are
    // kept. `length` must be at least 1 for this look back.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.first(end);
}

// An answer given before the body: the connection closes after it instead of reading on.
Dispatch answerAtOnce(Response response) {
    // The body has not been read, and on a connection left open its bytes would be taken for the
    // next request.
    response.closeAfter = true;
    return Dispatch::reply(std::move(response));
}

// Held by a connection while its push waits for an answer: when it goes (answered, timed out,
// the sender left, the server stopped), the place is freed and the window told.
class QuestionHold {
public:
    QuestionHold(std::shared_ptr<PushQuestions> questions, QString id, std::function<void(const QString &)> closed)
        : questions_(std::move(questions)), id_(std::move(id)), closed_(std::move(closed)) {}
    // The place is freed before the window is told, so a callback that looks at the questions
    // already finds this one closed.
    ~QuestionHold() {
        questions_->close(id_);
        if (closed_)
            closed_(id_);
    }
    // A copy would close the same question a second time when destroyed.
    QuestionHold(const QuestionHold &) = delete;
    QuestionHold &operator=(const QuestionHold &) = delete;

private:
    std::shared_ptr<PushQuestions> questions_;
    QString id_;
    std::function<void(const QString &)> closed_;
};

// The body of an accepted upload, on its way into the download folder.
class UploadBody : public BodyReceiver {
public:
    UploadBody(const FileServerCallbacks &callbacks, UploadHeaders headers, std::unique_ptr<UploadSpool> spool,
               std::unique_ptr<UploadReservations::Hold> hold)
        : callbacks_(callbacks), headers_(std::move(headers)), spool_(std::move(spool)), hold_(std::move(hold)) {}

    // Bytes are counted even after a failed write, so the total tells how much the sender sent,
    // not how much reached the disk.
    void append(QByteArrayView data) override {
        received_ += data.size();
        if (failure_)
            return;
        try {
            spool_->write(data.data(), data.size());
            // Reported only once the write has returned, so that bytes of a failed write are not
            // taken as stored.
            hold_->written(data.size());
        } catch (...) {
            // The rest of the body is still read, so that the sender gets the answer.
            failure_ = std::current_exception();
        }
    }

    Response finish() override {
        // The made-up name serves twice: for a push without a name, and for one whose name leaves
        // nothing usable after savedName.
        const QString defaultName = QStringLiteral("received_file_") + newMillisecondsId();
        const QString fileName = headers_.fileName.value_or(defaultName);
        // One arg() call: a "%2" inside a sent name is not filled in.
        logger(lcServer())
            .info(QStringLiteral("✅ Received upload: %1 (%2 bytes) from %3")
                      .arg(fileName, QString::number(received_), headers_.senderName));
        // The error kept by append surfaces here, before the commit, so an incomplete file does
        // not get its final name. The caller has to turn the exception into an answer.
        if (failure_)
            std::rethrow_exception(failure_);
        const QString fullPath = spool_->commit(UploadReceiver::savedName(headers_.fileName, defaultName));
        logger(lcServer()).info(QStringLiteral("💾 Saved file to: ") + fullPath);
        // The name is read back from the path that commit returned, so the recorded job matches
        // the file on disk and not merely the name that was asked for.
        const QString savedName = fullPath.mid(fullPath.lastIndexOf(QLatin1Char('/')) + 1);
        const TransferJob job = TransferJob::received(headers_.transferId, headers_.senderId, savedName, fullPath,
                                                      received_, LocalDateTime::now());
        // The file is already in place at this point, so a callback that throws is logged and the
        // sender still hears of success.
        try {
            if (callbacks_.onTransferReceived)
                callbacks_.onTransferReceived(job);
        } catch (...) {
            logger(lcServer())
                .warning(QStringLiteral("⚠️ Reporting a received transfer failed"), std::current_exception());
        }
        Json reply = Json::object();
        reply["status"] = "ok";
        reply["received"] = received_;
        reply["saved_to"] = json::string(fullPath);
        return Response::json(200, json::dump(reply));
    }

private:
    // Refers to the receiver's own callbacks, which therefore have to live until the body is
    // finished or dropped.
    const FileServerCallbacks &callbacks_;
    UploadHeaders headers_;
    std::unique_ptr<UploadSpool> spool_;
    // Owned by the body, so the reservation lasts exactly as long as the upload and ends with it
    // even when the connection breaks off.
    std::unique_ptr<UploadReservations::Hold> hold_;
    qint64 received_ = 0;
    std::exception_ptr failure_;
};

// `error` is a system error number; its text comes in the local encoding and is converted before
// being joined to the message.
[[noreturn]] void failOn(const QString &what, int error) {
    throw std::runtime_error(
        (what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

// The download folder, made when missing and opened once for the whole upload.
std::shared_ptr<ConfinedDirectory> openDownloadFolder(ServerSystemCalls &system, const QString &downloadPath) {
    if (const int error = system.files().createFolder(downloadPath))
        failOn(QStringLiteral("Cannot create directory ") + downloadPath, error);
    // The open folder is shared with the spool, so the upload keeps working in this directory
    // instead of resolving the path again.
    const FileSystemResult<std::shared_ptr<ConfinedDirectory>> opened = system.files().openDirectory(downloadPath);
    if (!opened.ok())
        failOn(QStringLiteral("Cannot open directory ") + downloadPath, opened.error);
    return opened.value;
}

// Whether an upload of `length` bytes leaves the free space the rule keeps, beside the uploads
// under way. A file system that cannot tell is not held against the sender.
bool roomFor(const UploadReservations &reservations, ConfinedDirectory &folder, qint64 length) {
    // This only looks and claims nothing, so another upload may take the room afterwards; the
    // binding check is the reservation in receiveInto.
    const FileSystemResult<FileSystemSpace> space = folder.space();
    return !space.ok() || reservations.fits(space.value, length);
}

Dispatch refuseForSpace(const UploadHeaders &headers, qint64 length) {
    logger(lcServer())
        .info(QStringLiteral("❌ Refused upload: %1 (%2 bytes announced) from %3: not enough free space")
                  .arg(headers.fileName.value_or(QStringLiteral("(unnamed)")), QString::number(length),
                       headers.senderName));
    return answerAtOnce(UploadReceiver::insufficientStorage());
}

// Reads the body of a push that is taken into the download folder as it is when the body comes.
Dispatch receiveInto(const FileServerSnapshotSlot &snapshots, const FileServerCallbacks &callbacks,
                     ServerSystemCalls &system, UploadReservations &reservations, UploadHeaders headers,
                     qint64 length) {
    const QString downloadPath = snapshots.current()->downloadPath;
    if (downloadPath.isEmpty())
        return answerAtOnce(Response::text(500, QStringLiteral("Download path not configured")));
    const std::shared_ptr<ConfinedDirectory> folder = openDownloadFolder(system, downloadPath);
    const FileSystemResult<FileSystemSpace> space = folder->space();
    // Checking and claiming happen in one call, so two uploads cannot both count on the same free
    // bytes. Where the space cannot be read, the largest number stands in for it, in line with
    // roomFor.
    std::unique_ptr<UploadReservations::Hold> hold =
        reservations.reserve(space.ok() ? space.value : FileSystemSpace{0, std::numeric_limits<qint64>::max()}, length);
    // No hold means that the length does not fit. The headers are still intact here, since they
    // are moved only into the body receiver below.
    if (!hold)
        return refuseForSpace(headers, length);
    auto spool = std::make_unique<UploadSpool>(folder);
    return Dispatch::receive(
        std::make_unique<UploadBody>(callbacks, std::move(headers), std::move(spool), std::move(hold)));
}

} // namespace

// Clears unfinished uploads left in the download folder. This happens before the object can accept
// a push, so none of its own uploads can be caught by it. A failure is logged and does not stop
// construction, because the cleanup is not needed for receiving.
UploadReceiver::UploadReceiver(const FileServerSnapshotSlot &snapshots, const FileServerCallbacks &callbacks,
                               ServerSystemCalls &system, const ConnectionLimits &limits)
    : snapshots_(snapshots), callbacks_(callbacks), system_(system), limits_(limits),
      questions_(std::make_shared<PushQuestions>(
          PushQuestions::Limits{limits.pendingPushesPerAddress, limits.pendingPushes, limits.rememberedAnswerMs, 256})),
      reservations_(std::make_shared<UploadReservations>()) {
    try {
        const QString downloadPath = snapshots_.current()->downloadPath;
        if (downloadPath.isEmpty())
            return;
        // Opened without being created: a folder that does not exist yet has nothing to clear and
        // is made by the first upload.
        const FileSystemResult<std::shared_ptr<ConfinedDirectory>> folder = system_.files().openDirectory(downloadPath);
        if (!folder.ok())
            return;
        if (const int removed = UploadSpool::removeStaleFiles(*folder.value))
            logger(lcServer())
                .info(QStringLiteral("Removed %1 unfinished upload(s) from %2")
                          .arg(QString::number(removed), downloadPath));
    } catch (...) {
        logger(lcServer())
            .warning(QStringLiteral("⚠️ Could not clear unfinished uploads"), std::current_exception());
    }
}

UploadReceiver::~UploadReceiver() = default;

// The same body answers a push nobody can be asked about, a declined one and one that timed out,
// so the sender cannot tell these apart.
Response UploadReceiver::rejection() {
    Json rejected = Json::object();
    rejected["status"] = "rejected";
    rejected["message"] = "Auto-accept from trusted devices is disabled. Please enable it in settings.";
    return Response::json(403, json::dump(rejected));
}

Response UploadReceiver::insufficientStorage() {
    return Response::error(507, QStringLiteral("Not enough free space on the receiving device"));
}

// Covers what runs before the return. The settlement that askFirst prepares is executed later,
// outside this try block.
Dispatch UploadReceiver::dispatch(const Request &request) const {
    try {
        return decide(request);
    } catch (...) {
        return answerAtOnce(Response::error(500, Logger::describe(std::current_exception())));
    }
}

// Takes headers that the caller has already filled in and does not consult automatic acceptance. A
// remembered answer for the transfer still applies, since askFirst looks it up.
Dispatch UploadReceiver::dispatchAsked(const Request &request, UploadHeaders headers) const {
    try {
        const std::optional<qint64> length = declaredLength(request);
        if (!length)
            return answerAtOnce(invalidLength());
        if (*length == 0)
            return answerAtOnce(Response::text(400, QStringLiteral("No content")));
        if (!callbacks_.askToAccept)
            return answerAtOnce(rejection());
        return askFirst(request, headers, *length);
    } catch (...) {
        return answerAtOnce(Response::error(500, Logger::describe(std::current_exception())));
    }
}

// Everything is decided from the head; the body is read only for an upload that is stored.
Dispatch UploadReceiver::decide(const Request &request) const {
    const std::optional<qint64> length = declaredLength(request);
    if (!length)
        return answerAtOnce(invalidLength());
    // An absent content-length also ends here, because declaredLength counts it as 0.
    if (*length == 0)
        return answerAtOnce(Response::text(400, QStringLiteral("No content")));
    UploadHeaders headers;
    headers.fileName = textHeader(request, "x-filename");
    headers.senderName = textHeader(request, "x-sender-name").value_or(QStringLiteral("Unknown Device"));
    headers.senderId = textHeader(request, "x-sender-id");
    headers.transferId = textHeader(request, "x-transfer-id");
    // The placeholder serves the decision and the log only; `headers` keeps the id absent, and the
    // recorded transfer receives it that way.
    const QString senderId = headers.senderId.value_or(QStringLiteral("unknown"));
    const FileServerSnapshotPtr snapshot = snapshots_.current();
    // Without this callback nothing is accepted automatically, and the push goes on to the
    // question or, failing that, to the refusal.
    const bool autoAccepted = callbacks_.shouldAutoAccept &&
                              callbacks_.shouldAutoAccept(snapshot->autoAccept, senderId, request.remoteAddress);
    if (!autoAccepted && callbacks_.askToAccept)
        return askFirst(request, headers, *length);
    if (!autoAccepted) {
        logger(lcServer())
            .info(QStringLiteral("❌ Refused upload: %1 (%2 bytes announced) from %3 (%4 at %5)")
                      .arg(headers.fileName.value_or(QStringLiteral("(unnamed)")), QString::number(*length),
                           headers.senderName, senderId, request.remoteAddress));
        return answerAtOnce(rejection());
    }
    return receiveInto(snapshots_, callbacks_, system_, *reservations_, std::move(headers), *length);
}

// The person is asked; meanwhile the connection reads nothing. One answer covers the later files
// of the same transfer from the same sender and address.
Dispatch UploadReceiver::askFirst(const Request &request, const UploadHeaders &headers, qint64 length) const {
    const QString senderId = headers.senderId.value_or(QStringLiteral("unknown"));
    // A sender that gives no transfer id gets no key, so each of its files is asked about
    // separately.
    const std::optional<QString> transferKey =
        headers.transferId
            ? std::optional(PushQuestions::transferKey(senderId, request.remoteAddress, *headers.transferId))
            : std::nullopt;
    if (transferKey) {
        // A remembered yes settles only the question: receiveInto still checks the folder and
        // reserves space for this file.
        if (const std::optional<bool> answered = questions_->rememberedAnswer(*transferKey)) {
            if (!*answered)
                return answerAtOnce(rejection());
            return receiveInto(snapshots_, callbacks_, system_, *reservations_, headers, length);
        }
    }
    // Nobody is asked about what could not be stored anyway.
    const QString downloadPath = snapshots_.current()->downloadPath;
    // An empty path or a folder that cannot be opened is no reason to refuse yet, since the folder
    // may still be created; receiveInto deals with both after the answer.
    if (!downloadPath.isEmpty()) {
        const FileSystemResult<std::shared_ptr<ConfinedDirectory>> folder = system_.files().openDirectory(downloadPath);
        if (folder.ok() && !roomFor(*reservations_, *folder.value, length))
            return refuseForSpace(headers, length);
    }
    // From here the question occupies a place among those waiting. It is given back by the
    // QuestionHold created further down.
    const std::optional<QString> id = questions_->open(request.remoteAddress);
    if (!id) {
        logger(lcServer())
            .info(QStringLiteral("❌ Too many pushes waiting for an answer; refused one from ") + request.remoteAddress);
        return answerAtOnce(Response::error(429, QStringLiteral("Too many transfers are waiting for an answer")));
    }

    int timeoutMs = limits_.decisionTimeoutMs;
    const std::optional<qint64> wait = announcedNumber(request, "x-wait-for-answer");
    if (wait && *wait > 0) {
        // The announced seconds are capped at one day before conversion, which keeps the products
        // small. For 60 s this gives 60000 - 3000 = 57000 ms, further limited by
        // decisionMaxWaitMs, so the answer arrives before the sender stops waiting.
        const qint64 announcedMs = std::min<qint64>(*wait, 24 * 3600) * 1000;
        timeoutMs =
            int(std::min<qint64>(announcedMs - announcedMs * answerMarginPercent / 100, limits_.decisionMaxWaitMs));
    }

    IncomingRequest question;
    question.id = *id;
    question.senderName = headers.senderName;
    question.senderId = senderId;
    question.remoteAddress = request.remoteAddress;
    question.fileName = headers.fileName.value_or(QString());
    question.size = length;
    // Judged by the name the file would be saved under, so "a/text_1.txt" counts as text. A
    // missing name becomes empty and does not.
    question.isText = isTextName(UploadReceiver::savedName(headers.fileName, QString()));
    if (question.isText) {
        // A preview supplied by the caller wins over the header. It is cut first, so only the
        // characters to be shown are cleaned.
        if (const auto preview = headers.textPreview ? headers.textPreview : textHeader(request, "x-text-preview"))
            question.textPreview = replaceUnsafeCharacters(firstCharacters(*preview, previewLength), QLatin1Char(' '));
    }
    const std::optional<qint64> count = announcedNumber(request, "x-transfer-count");
    const std::optional<qint64> total = announcedNumber(request, "x-transfer-size");
    // These figures are only the sender's claims. A count that is zero, unreadable or too large
    // for int becomes 1.
    question.fileCount = count && *count > 0 && *count <= std::numeric_limits<int>::max() ? int(*count) : 1;
    // A total smaller than this one file cannot be right: 500 announced for a file of 800 bytes is
    // shown as 800.
    question.totalSize = total && *total >= length ? *total : length;
    // Computed from the same timeout as the decision below, so that the window and the connection
    // agree on when the question ends.
    question.expiresAt = QDateTime::currentDateTimeUtc().addMSecs(timeoutMs);
    logger(lcServer())
        .info(QStringLiteral("📥 Asking about an upload: %1 (%2 bytes) from %3 (%4 at %5), request %6")
                  .arg(question.fileName, QString::number(length), question.senderName, senderId, request.remoteAddress,
                       *id));

    // Settled on the server thread, whatever thread the answer came from.
    const FileServerSnapshotSlot *snapshots = &snapshots_;
    // Plain pointers and shared copies are captured instead of `this`, so the settlement does not
    // reach into the receiver's members.
    const FileServerCallbacks *callbacks = &callbacks_;
    ServerSystemCalls *system = &system_;
    const std::shared_ptr<PushQuestions> questions = questions_;
    const std::shared_ptr<UploadReservations> reservations = reservations_;
    const QString requestId = *id;
    // Calling this with an answer does nothing yet: it returns the work as a function for the
    // connection to run.
    const auto settle = [snapshots, callbacks, system, questions, reservations, transferKey, headers, length,
                         requestId](bool accepted) -> Settlement {
        return [=]() -> Dispatch {
            // Stored before the upload is tried, so the answer holds for the rest of the transfer
            // even if this file turns out not to fit.
            if (transferKey)
                questions->remember(*transferKey, accepted);
            logger(lcServer())
                .info((accepted ? QStringLiteral("✅ Upload accepted: request ")
                                : QStringLiteral("❌ Upload declined: request ")) +
                      requestId);
            if (!accepted)
                return answerAtOnce(rejection());
            // Space is checked again here, because other uploads may have reserved it while the
            // person was deciding.
            return receiveInto(*snapshots, *callbacks, *system, *reservations, headers, length);
        };
    };

    PendingDecision decision;
    decision.timeoutMs = timeoutMs;
    // A sender that announced its wait holds its body back on hearing this.
    decision.announceWaiting = wait && *wait > 0;
    // A timeout is not remembered as a no, so the next file of the same transfer may be asked
    // about again.
    decision.onTimeout = [requestId] {
        logger(lcServer()).info(QStringLiteral("❌ Upload declined, no answer in time: request ") + requestId);
        return answerAtOnce(rejection());
    };
    // Shared, so copies of the decision have one hold between them and the question closes once,
    // when the last copy is gone.
    decision.hold = std::make_shared<QuestionHold>(questions_, requestId, callbacks_.onQuestionClosed);
    // The question goes out together with the function that answers it. The chain is answer,
    // settle, decide: the callback may come from another thread, and only the settlement it hands
    // over touches the upload.
    decision.ask = [ask = callbacks_.askToAccept, question, settle](Decision decide) {
        ask(PushQuestion{question, [decide, settle](bool accepted) { decide(settle(accepted)); }});
    };
    return Dispatch::decideLater(std::move(decision));
}

Response UploadReceiver::invalidLength() { return Response::error(500, QStringLiteral("Invalid content-length")); }

// Keeps only what follows the last slash, so a sent path cannot choose a folder: "a/b.txt" becomes
// "b.txt", while "a/" leaves nothing and gets the default. The default is returned unchanged,
// without the character replacement below.
QString UploadReceiver::savedName(const std::optional<QString> &requested, const QString &defaultName) {
    if (!requested)
        return defaultName;
    const QString last = requested->mid(requested->lastIndexOf(QLatin1Char('/')) + 1);
    // The two dot names stand for folders and cannot be used for a file.
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return defaultName;
    // Controls and direction overrides would make the saved name read as another one.
    return replaceUnsafeCharacters(last, QLatin1Char('_'));
}

} // namespace qf::http
