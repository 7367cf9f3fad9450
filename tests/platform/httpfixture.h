// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef HTTPFIXTURE_H
#define HTTPFIXTURE_H

#include <QtCore/QCryptographicHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

// A small HTTP/1.1 server on 127.0.0.1 with exact control over what it answers.
// Routes (the request body is read in full first; connections are kept alive):
//   /echo               200 with the request body
//   /pieces, /chunked   200 with `pieces`, the next one only when sendNext() is called
//                       (Content-Length, or chunked transfer coding)
//   /slow               200 after a pause
//   /silent             never answers
//   /close              closes the connection without answering
//   /status/N           status N with a reason phrase and an HTML body
//   /redirect/N?to=L    status N with Location L
//   /loop               307 to itself
//   /digest, /basic     ask for Digest or Basic authentication as `user`/`password`
class HttpFixture : public QObject
{
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        int connection = 0;
    };

    QList<Request> requests;
    int connections = 0;
    QList<QByteArray> pieces;
    QByteArray user = "alice";
    QByteArray password = "s3cret";

    HttpFixture()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                socket->setProperty("connection", ++connections);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
    }

    // Sends the next of `pieces` to the client waiting on /pieces or /chunked.
    void sendNext()
    {
        if (!m_streaming || m_next >= pieces.size())
            return;
        const QByteArray &piece = pieces.at(m_next++);
        if (m_chunked)
            m_streaming->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            m_streaming->write(piece);
        if (m_next == pieces.size()) {
            if (m_chunked)
                m_streaming->write("0\r\n\r\n");
            m_streaming = nullptr;
        }
    }

    static QByteArray md5(const QByteArray &text) { return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex(); }

private:
    void readFrom(QTcpSocket *socket)
    {
        m_buffers[socket] += socket->readAll();
        // An answer may close the socket, which drops its buffer.
        while (m_buffers.contains(socket)) {
            QByteArray &buffer = m_buffers[socket];
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
            const int length = request.headers.value("content-length", "0").toInt();
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            request.connection = socket->property("connection").toInt();
            requests.append(request);
            answer(socket, request);
        }
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Whatever";
        }
    }

    static void reply(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
    {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" + extraHeaders
                      + "Content-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        const QUrl target(QString::fromLatin1(request.target));
        const QString path = target.path();
        if (path == QLatin1String("/echo")) {
            reply(socket, 200, request.body);
        } else if (path == QLatin1String("/pieces") || path == QLatin1String("/chunked")) {
            m_chunked = path == QLatin1String("/chunked");
            const QByteArray length = m_chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                                : "Content-Length: " + QByteArray::number(pieces.join().size()) + "\r\n";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + length + "\r\n");
            m_streaming = socket;
            m_next = 0;
            sendNext();
        } else if (path == QLatin1String("/slow")) {
            QPointer<QTcpSocket> later(socket);
            QTimer::singleShot(300, this, [later] {
                if (later)
                    reply(later, 200, "<slow/>");
            });
        } else if (path == QLatin1String("/silent")) {
            // keeps the connection open and says nothing
        } else if (path == QLatin1String("/close")) {
            socket->disconnectFromHost();
        } else if (path.startsWith(QLatin1String("/status/"))) {
            reply(socket, path.mid(8).toInt(), "<html><body>error page</body></html>");
        } else if (path.startsWith(QLatin1String("/redirect/"))) {
            const QByteArray location = QUrlQuery(target).queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).toUtf8();
            reply(socket, path.mid(10).toInt(), QByteArray(), "Location: " + location + "\r\n");
        } else if (path == QLatin1String("/loop")) {
            reply(socket, 307, QByteArray(), "Location: /loop\r\n");
        } else if (path == QLatin1String("/basic")) {
            if (request.headers.value("authorization") == "Basic " + (user + ':' + password).toBase64())
                reply(socket, 200, "<basic/>");
            else
                reply(socket, 401, "denied", "WWW-Authenticate: Basic realm=\"tolvex\"\r\n");
        } else if (path == QLatin1String("/digest")) {
            if (digestValid(request))
                reply(socket, 200, "<digest/>");
            else
                reply(socket, 401, "denied",
                      "WWW-Authenticate: Digest realm=\"tolvex\", qop=\"auth\", nonce=\"" + m_nonce + "\", algorithm=MD5\r\n");
        } else {
            reply(socket, 404, "no such route");
        }
    }

    bool digestValid(const Request &request) const
    {
        const QByteArray header = request.headers.value("authorization");
        if (!header.startsWith("Digest "))
            return false;
        QMap<QString, QString> field;
        static const QRegularExpression pair(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
        auto it = pair.globalMatch(QString::fromLatin1(header.mid(7)));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            field.insert(m.captured(1), m.captured(2).isNull() ? m.captured(3) : m.captured(2));
        }
        auto f = [&field](const char *name) { return field.value(QLatin1String(name)).toLatin1(); };
        if (f("username") != user || f("nonce") != m_nonce || f("realm") != "tolvex")
            return false;
        const QByteArray ha1 = md5(user + ":tolvex:" + password);
        const QByteArray ha2 = md5(request.method + ':' + f("uri"));
        const QByteArray expected = md5(ha1 + ':' + m_nonce + ':' + f("nc") + ':' + f("cnonce") + ':' + f("qop") + ':' + ha2);
        return f("qop") == "auth" && f("response") == expected;
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QPointer<QTcpSocket> m_streaming;
    int m_next = 0;
    bool m_chunked = false;
    const QByteArray m_nonce = md5(QByteArray::number(qint64(reinterpret_cast<quintptr>(this))));
};

#endif
