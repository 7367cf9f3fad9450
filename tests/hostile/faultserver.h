// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_FAULTSERVER_H
#define TOLVEX_FAULTSERVER_H

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// An HTTP/1.1 server on 127.0.0.1 that misbehaves exactly as the request path says.
// Every request is read in full first; connections are kept alive unless a route
// closes them.
//   /echo        200, a message response with the request's first <int> (keep-alive)
//   /serve       200 with `body`, Content-Length right
//   /close-mid-body        announces `body`, sends half of it, closes
//   /stall-mid-body        announces `body`, sends half of it, then nothing
//   /silent                never answers
//   /close-at-once         closes without answering
//   /shorter-than-sent     announces half of `body`, sends all of it
//   /smuggle               /echo, then a second response in the same write
//   /bad-chunk-size        chunked, a chunk size that is not hex
//   /chunked-cut           chunked, closes inside a chunk
//   /chunked-no-end        chunked, closes without the last chunk
//   /deflate-unasked       `body` deflated, Content-Encoding: deflate, never asked for
//   /huge-header           a 200 KB header line
//   /not-http              a line that is not a status line, then closes
//   /status-500, /status-404  that status with `body`, Content-Length right
//   /trickle               announces `body`, then sends it one byte a second
//   /stream                chunked, `body` over and over until the client goes away
//                          (or 256 MiB); `streamed` counts the bytes handed to the socket
class FaultServer : public QObject
{
public:
    QByteArray body;
    int requests = 0;
    qint64 streamed = 0;

    FaultServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        m_server.setMaxPendingConnections(4096);
        listenWithLongBacklog();
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    static QByteArray echoResponse(const QByteArray &value)
    {
        return "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>" + value
               + "</int></value></param></params></methodResponse>";
    }

private:
    // QTcpServer::listen() asks for a backlog of 50; a burst of 1,000 connections would
    // then wait for SYN retransmits. The listening socket is made here instead.
    void listenWithLongBacklog()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4096) != 0
            || !m_server.setSocketDescriptor(fd))
            ::close(fd);
    }

    static QByteArray head(const QByteArray &extra)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + extra + "\r\n";
    }
    static QByteArray lengthHead(int length) { return head("Content-Length: " + QByteArray::number(length) + "\r\n"); }

    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray header = buffer.left(end);
            static const QRegularExpression lengthField(QStringLiteral("(?i)\r\ncontent-length:\\s*(\\d+)"));
            const int length = lengthField.match(QString::fromLatin1(header)).captured(1).toInt();
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray path = header.left(header.indexOf("\r\n")).split(' ').value(1);
            const QByteArray request = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            ++requests;
            answer(socket, path, request);
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &path, const QByteArray &request)
    {
        const int half = body.size() / 2;
        if (path == "/echo" || path == "/smuggle") {
            const int open = request.indexOf("<int>");
            const QByteArray value = open < 0 ? QByteArray("0") : request.mid(open + 5, request.indexOf("</int>") - open - 5);
            const QByteArray doc = echoResponse(value);
            QByteArray out = lengthHead(doc.size()) + doc;
            if (path == "/smuggle") {
                const QByteArray evil = echoResponse("666");
                out += lengthHead(evil.size()) + evil;
            }
            socket->write(out);
        } else if (path == "/serve") {
            socket->write(lengthHead(body.size()) + body);
        } else if (path == "/close-mid-body") {
            socket->write(lengthHead(body.size()) + body.left(half));
            socket->disconnectFromHost();
        } else if (path == "/stall-mid-body") {
            socket->write(lengthHead(body.size()) + body.left(half));
        } else if (path == "/silent") {
        } else if (path == "/close-at-once") {
            socket->disconnectFromHost();
        } else if (path == "/shorter-than-sent") {
            socket->write(lengthHead(half) + body);
        } else if (path == "/bad-chunk-size") {
            socket->write(head("Transfer-Encoding: chunked\r\n") + "zz\r\n" + body + "\r\n0\r\n\r\n");
        } else if (path == "/chunked-cut") {
            socket->write(head("Transfer-Encoding: chunked\r\n") + QByteArray::number(body.size(), 16) + "\r\n"
                          + body.left(half));
            socket->disconnectFromHost();
        } else if (path == "/chunked-no-end") {
            socket->write(head("Transfer-Encoding: chunked\r\n") + QByteArray::number(body.size(), 16) + "\r\n" + body
                          + "\r\n");
            socket->disconnectFromHost();
        } else if (path == "/deflate-unasked") {
            const QByteArray deflated = qCompress(body, 9).mid(4); // a zlib stream
            socket->write(lengthHead(deflated.size()).replace("\r\n\r\n", "\r\nContent-Encoding: deflate\r\n\r\n")
                          + deflated);
        } else if (path == "/huge-header") {
            socket->write(head("X-Filler: " + QByteArray(200 * 1024, 'f') + "\r\nContent-Length: 0\r\n"));
        } else if (path == "/status-500" || path == "/status-404") {
            const QByteArray status = path.mid(8);
            socket->write("HTTP/1.1 " + status + (status == "500" ? " Internal Server Error" : " Not Found")
                          + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                          + body);
        } else if (path == "/trickle") {
            socket->write(lengthHead(body.size()));
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                if (*sent < body.size())
                    socket->write(body.mid((*sent)++, 1));
                else
                    timer->stop();
            });
            timer->start(1000);
        } else if (path == "/stream") {
            socket->write(head("Transfer-Encoding: chunked\r\n"));
            const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
            const auto more = [this, socket, chunk] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024
                       && streamed < 256 * 1024 * 1024) {
                    socket->write(chunk);
                    streamed += chunk.size();
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        } else if (path == "/not-http") {
            socket->write("SSH-2.0-OpenSSH_9.2\r\n");
            socket->disconnectFromHost();
        } else {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

#endif
