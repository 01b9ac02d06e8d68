#pragma once

#include "platform/ConfinedDirectory.h"

#include <QByteArray>
#include <QtGlobal>

namespace qf {

// The system calls of the file server that differ from one system to the next. Each fails as
// the system call does: -1 or false, with errno telling why. Callable from any thread.
class ServerSystemCalls {
public:
    virtual ~ServerSystemCalls() = default;

    // Opens download folders for uploads; every file of an upload is made beneath one.
    virtual ConfinedFileSystem &files() = 0;

    // Takes the next connection waiting on a listening socket, non-blocking and closed on exec;
    // -1 with errno EAGAIN when none waits.
    virtual qintptr acceptConnection(qintptr listener) = 0;
    // Ends the sending side of a connected socket; bytes already queued still leave.
    virtual void shutdownSending(qintptr socket) = 0;
    // Reads at `offset` without moving the file's position.
    virtual qint64 readAt(int fd, char *data, qint64 size, qint64 offset) = 0;
    // Whether bytes wait unread in the socket's receive queue; never waits.
    virtual bool hasUnreadInput(qintptr socket) = 0;
    // Hands the socket what it takes now of `first` then `second`, in one call: never waits,
    // and never raises a signal when the peer is gone. -1 when it takes nothing.
    virtual qint64 sendNow(qintptr socket, QByteArrayView first, QByteArrayView second = {}) = 0;
    // Hands the socket what it takes now of `length` bytes of the file at `offset`, by reference
    // to the file's pages (no copy): never waits. 0 at the file's end, -1 when it takes nothing.
    virtual qint64 sendFileNow(qintptr socket, int fd, qint64 offset, qint64 length) = 0;
    // The file's size now; -1 when it cannot be read.
    virtual qint64 fileSize(int fd) = 0;
    // Bytes the socket holds that the peer has not acknowledged yet; -1 when unknown.
    virtual qint64 unacknowledgedBytes(qintptr socket) = 0;
    // Makes closing the socket reset the connection, dropping whatever it still holds.
    virtual void resetOnClose(qintptr socket) = 0;
};

} // namespace qf
