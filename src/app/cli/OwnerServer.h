#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;

namespace qf {
class AppContainer;
}

namespace qf::cli {

// The running owner's door for the command line and for a second launch: a local socket in a
// folder only this user may enter. One JSON object per line each way; a connection carries one
// request, and the answer is a stream of lines ending with {"exit": status}.
//
// Requests: a command as the command line parsed it ({"command": "shared", ...}), or
// {"request": "hello" | "raise" | "handOver"} from another launch of the program.
class OwnerServer : public QObject {
    Q_OBJECT
public:
    enum class Role { window, headless };

    static constexpr qsizetype maxRequestBytes = 1024 * 1024;
    static constexpr int maxConnections = 16;
    static constexpr int requestTimeoutMs = 10000;

    OwnerServer(AppContainer &container, Role role, QObject *parent = nullptr);
    ~OwnerServer() override;

    // The reason it cannot listen, or null. Call only while holding the instance lock: a socket
    // file left at that path is a dead owner's and is replaced.
    std::optional<QString> listen(const QString &socketPath);

Q_SIGNALS:
    // Another launch of the window wants this one in front.
    void raiseRequested();
    // A window is starting and takes over: this headless owner should quit.
    void handOverRequested();

private:
    class Connection;
    void accept();

    AppContainer &container_;
    Role role_;
    QLocalServer *server_;
    int open_ = 0;
};

} // namespace qf::cli
