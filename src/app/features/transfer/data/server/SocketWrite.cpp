/*
 * Sends directly only on a connected socket with an empty queue, then queues the rest, so new
 * bytes cannot overtake earlier ones.
 */
#include "features/transfer/data/server/SocketWrite.h"

#include "platform/ServerSystemCalls.h"

#include <QTcpSocket>

namespace qf::http {

qint64 writeNow(QTcpSocket *socket, ServerSystemCalls &system, QByteArrayView first, QByteArrayView second) {
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        // Full, or failed: the socket's own queue takes everything and reports either.
        sent = qMax<qint64>(0, system.sendNow(socket->socketDescriptor(), first, second));
    }
    // `sent` counts across both views: with 10 and 20 bytes and 15 sent, 10 fall to `first` and 5
    // to `second`.
    const qint64 fromFirst = qMin(sent, first.size());
    if (fromFirst < first.size())
        socket->write(first.data() + fromFirst, first.size() - fromFirst);
    const qint64 fromSecond = sent - fromFirst;
    if (fromSecond < second.size())
        socket->write(second.data() + fromSecond, second.size() - fromSecond);
    return sent;
}

} // namespace qf::http
