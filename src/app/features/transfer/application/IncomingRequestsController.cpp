/*
 * Holds the questions that come in through ask() in two parallel lists, one of requests and one of
 * reply functions, until a user's answer, a close() or the expiry timer takes them out. These ways
 * out share remove(), which keeps the lists aligned, stops the timer when nothing waits and emits
 * the signals. answer() and dropExpired() call the reply after that; close() calls none, as the
 * asking side has already ended the question.
 */
#include "features/transfer/application/IncomingRequestsController.h"

#include "features/pairing/application/PairingController.h"
#include "features/transfer/application/AutoAcceptRule.h"
#include "main/Logger.h"

#include <stdexcept>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// Requests the server could not tell us about (it stopped) go a little after their time.
constexpr int expiryGraceMs = 5000;
// Example: a request with an expiresAt of 12:00:00 is kept through 12:00:05 and goes at the next
// check, about a second later.
constexpr int expiryCheckMs = 1000;

} // namespace

IncomingRequestsController::IncomingRequestsController(IncomingEnvironment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {
    expiry_.setInterval(expiryCheckMs);
    connect(&expiry_, &QTimer::timeout, this, &IncomingRequestsController::dropExpired);
}

IncomingRequestsController::~IncomingRequestsController() {
    // Whatever still waits is declined rather than left to its time-out.
    for (const PushAnswer &answer : std::as_const(answers_))
        if (answer)
            answer(false);
}

qsizetype IncomingRequestsController::indexOf(const QString &id) const {
    for (qsizetype i = 0; i < pending_.size(); ++i)
        if (pending_[i].id == id)
            return i;
    return -1;
}

void IncomingRequestsController::ask(IncomingRequest request, PushAnswer answer) {
    // An empty id is refused, and a second request under a waiting id would be hidden behind the
    // first in indexOf(). Both are declined at once without a signal; the request already waiting
    // stays.
    if (request.id.isEmpty() || indexOf(request.id) >= 0) {
        if (answer)
            answer(false);
        return;
    }
    if (environment_.findPeer) {
        // Only the key of a device discovery holds at the address the push came from describes it.
        const std::optional<Peer> peer = environment_.findPeer(request.senderId);
        request.fingerprint =
            peer && isSameAddress(peer->address, request.remoteAddress) ? peer->fingerprint : QString();
    }
    // Both lists grow together and the timer runs before any signal goes out, so a slot may
    // already answer this request.
    pending_.append(request);
    answers_.append(std::move(answer));
    if (!expiry_.isActive())
        expiry_.start();
    logger(lcTransfers()).info(u"📥 Asking about a push from %1: %2"_s.arg(request.remoteAddress, request.id));
    Q_EMIT requestAdded(request);
    Q_EMIT pendingChanged();
}

void IncomingRequestsController::close(const QString &id) {
    // An unknown id is no error here: the user may have answered first, which already removed the
    // request.
    const qsizetype index = indexOf(id);
    if (index >= 0)
        remove(index);
}

void IncomingRequestsController::accept(const QString &id) { answer(id, true); }

void IncomingRequestsController::decline(const QString &id) { answer(id, false); }

void IncomingRequestsController::acceptAndTrust(const QString &id) {
    const qsizetype index = indexOf(id);
    if (index < 0)
        throw std::runtime_error("Request not found");
    const IncomingRequest &request = pending_[index];
    // Looked up again, since the device may have moved or left since ask(). The checks throw
    // before anything is stored or answered, so the request stays waiting.
    const std::optional<Peer> peer =
        environment_.findPeer ? environment_.findPeer(request.senderId) : std::optional<Peer>();
    if (!peer || !isSameAddress(peer->address, request.remoteAddress))
        throw std::runtime_error("The device is not on the network at the address it sent from");
    const QByteArray key = peer->announcedKey();
    if (key.isEmpty())
        throw std::runtime_error("The device announces no key");
    if (!environment_.pairing)
        throw std::runtime_error("Trusted devices are not available");
    const auto &trusted = environment_.pairing->state().trustedPeers;
    const bool alreadyTrusted = std::any_of(trusted.cbegin(), trusted.cend(), [&](const TrustedPeer &entry) {
        return entry.peerId == peer->id && entry.publicKey == key;
    });
    // A record the user verified keeps its mark.
    if (!alreadyTrusted)
        environment_.pairing->trustPeer(peer->id, peer->name, key, peer->fingerprint, /*unverified=*/true);
    logger(lcTransfers()).info(u"Trusted %1 (unverified) while accepting %2"_s.arg(peer->id, id));
    answer(id, true);
}

void IncomingRequestsController::answer(const QString &id, bool accepted) {
    const qsizetype index = indexOf(id);
    if (index < 0)
        throw std::runtime_error("Request not found");
    // The reply is copied out because remove() deletes its entry. It runs last, so a close() it
    // triggers finds nothing more to remove.
    const PushAnswer reply = answers_[index];
    remove(index);
    logger(lcTransfers()).info((accepted ? u"Accepted push "_s : u"Declined push "_s) + id);
    if (reply)
        reply(accepted);
}

void IncomingRequestsController::remove(qsizetype index) {
    const QString id = pending_[index].id;
    pending_.removeAt(index);
    answers_.removeAt(index);
    if (pending_.isEmpty())
        expiry_.stop();
    Q_EMIT requestRemoved(id);
    Q_EMIT pendingChanged();
}

void IncomingRequestsController::dropExpired() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Backwards, so removing index 3 leaves 2, 1 and 0, still to be checked, where they are. A
    // request without a valid expiresAt does not expire here.
    for (qsizetype i = pending_.size() - 1; i >= 0; --i) {
        const QDateTime &expires = pending_[i].expiresAt;
        if (expires.isValid() && expires.addMSecs(expiryGraceMs) < now) {
            const PushAnswer reply = answers_[i];
            remove(i);
            if (reply)
                reply(false);
        }
    }
}

} // namespace qf
