#include "features/transfer/data/server/SocketWrite.h"

#include <QTcpSocket>
#include <sys/socket.h>
#include <sys/uio.h>

namespace qf::http {

qint64 writeNow(QTcpSocket *socket, QByteArrayView first, QByteArrayView second) {
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        iovec parts[2] = {{const_cast<char *>(first.data()), size_t(first.size())},
                          {const_cast<char *>(second.data()), size_t(second.size())}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = second.isEmpty() ? 1 : 2;
        // Full, or failed: the socket's own queue takes everything and reports either.
        sent = qMax<qint64>(0, ::sendmsg(int(socket->socketDescriptor()), &message, MSG_NOSIGNAL | MSG_DONTWAIT));
    }
    const qint64 fromFirst = qMin(sent, first.size());
    if (fromFirst < first.size())
        socket->write(first.data() + fromFirst, first.size() - fromFirst);
    const qint64 fromSecond = sent - fromFirst;
    if (fromSecond < second.size())
        socket->write(second.data() + fromSecond, second.size() - fromSecond);
    return sent;
}

} // namespace qf::http
