#pragma once

#include <QByteArrayView>

class QTcpSocket;

namespace qf {
class ServerSystemCalls;
}

namespace qf::http {

// Writes `first` then `second` to the socket, handing to the kernel in one call what it takes
// now when nothing is queued before them (one segment for a small answer, no copy into the
// socket's queue); what the kernel does not take waits in the socket's queue in order.
// Returns the bytes the kernel took now.
qint64 writeNow(QTcpSocket *socket, ServerSystemCalls &system, QByteArrayView first, QByteArrayView second = {});

} // namespace qf::http
