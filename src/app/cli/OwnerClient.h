#pragma once

#include "common/utils/Json.h"

#include <QLocalSocket>
#include <functional>
#include <memory>
#include <optional>

namespace qf::cli {

// A connection to the running owner of this state folder, made without waiting: either the
// owner answers at once or there is none.
class OwnerClient {
public:
    static constexpr qsizetype maxLineBytes = 16 * 1024 * 1024;

    // Null when no owner listens at the path.
    static std::unique_ptr<OwnerClient> connect(const QString &socketPath);

    // Sends one request; `line` gets each answer line, `closed` the end (the exit status, or
    // null when the owner went away without one).
    void send(const Json &request, std::function<void(const Json &)> line,
              std::function<void(std::optional<int>)> closed);
    // Closes the connection without reporting it (the owner sees the command's caller go).
    void close();
    ~OwnerClient() { close(); }

    // Asks and waits for the whole answer; for a launch's short questions to the owner.
    std::optional<Json> ask(const Json &request, int timeoutMs = 5000);

private:
    explicit OwnerClient(std::unique_ptr<QLocalSocket> socket) : socket_(std::move(socket)) {}
    void read();

    std::unique_ptr<QLocalSocket> socket_;
    QByteArray buffer_;
    std::function<void(const Json &)> line_;
    std::function<void(std::optional<int>)> closed_;
    std::optional<int> exit_;
};

} // namespace qf::cli
