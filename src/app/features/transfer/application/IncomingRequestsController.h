#pragma once

#include "features/discovery/domain/Peer.h"
#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/domain/IncomingRequest.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace qf {

class PairingController;

// What the controller reads from the rest of the program when it needs it.
struct IncomingEnvironment {
    // The device discovery knows under an id, with the key and fingerprint it announces.
    std::function<std::optional<Peer>(const QString &peerId)> findPeer;
    // May be null: then "accept and trust" fails and accepts nothing.
    PairingController *pairing = nullptr;
};

// The pushes waiting for this device's answer, oldest first. The file server asks (through
// ask()) and says when a question closed on its side (close()); the window and the command line
// answer. Lives on the main thread.
class IncomingRequestsController : public QObject {
    Q_OBJECT
public:
    explicit IncomingRequestsController(IncomingEnvironment environment, QObject *parent = nullptr);
    ~IncomingRequestsController() override;

    const QList<IncomingRequest> &pending() const { return pending_; }

    // Each throws std::runtime_error("Request not found") for an unknown id.
    void accept(const QString &id);
    // Stores the key discovery announces for the sender as a trusted device, marked unverified,
    // then accepts. Throws, answering nothing, when discovery does not hold the sender at the
    // address the request came from or announces no key for it.
    void acceptAndTrust(const QString &id);
    void decline(const QString &id);

    // From the file server: a new question, and its answer's way back.
    void ask(IncomingRequest request, PushAnswer answer);
    // From the file server: the question is closed on its side (answered, timed out, the sender
    // left or the server stopped).
    void close(const QString &id);

Q_SIGNALS:
    void requestAdded(const qf::IncomingRequest &request);
    void requestRemoved(const QString &id); // answered, timed out, or the sender left
    void pendingChanged();

private:
    qsizetype indexOf(const QString &id) const;
    void answer(const QString &id, bool accepted);
    void remove(qsizetype index);
    void dropExpired();

    IncomingEnvironment environment_;
    QList<IncomingRequest> pending_;
    QList<PushAnswer> answers_; // beside pending_, index for index
    QTimer expiry_;
};

} // namespace qf
