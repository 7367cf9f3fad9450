// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <TolvexClient/client.h>
#include <TolvexClient/faultcode.h>
#include <TolvexClient/query_p.h>
#include <TolvexClient/tolvexclient_log.h>
#include <TolvexClient/tolvexclient_version.h>
#include <TolvexClient/transport.h>

#include <QtCore/QCoreApplication>
#include <cstdio>

// The number and the string must tell the same version, and compare as versions do.
static_assert(TOLVEXCLIENT_VERSION
                  == TOLVEXCLIENT_VERSION_CHECK(TOLVEXCLIENT_VERSION_MAJOR, TOLVEXCLIENT_VERSION_MINOR,
                                                TOLVEXCLIENT_VERSION_PATCH),
              "TOLVEXCLIENT_VERSION disagrees with its parts");
// Each part fills eight bits, so 1, 2, 3 packs to 0x010203. The shifts by 16 and 8 in main unpack
// the number by this same layout.
static_assert(TOLVEXCLIENT_VERSION_CHECK(0, 1, 0) == 0x000100 && TOLVEXCLIENT_VERSION_CHECK(1, 2, 3) == 0x010203,
              "TOLVEXCLIENT_VERSION_CHECK is not 0xMMNNPP");
// As text "0.9.0" sorts after "0.10.0", but packed they are 0x000900 and 0x000A00. At the edge,
// 0.255.255 is 0x00FFFF, one below 1.0.0 at 0x010000.
static_assert(TOLVEXCLIENT_VERSION_CHECK(0, 9, 0) < TOLVEXCLIENT_VERSION_CHECK(0, 10, 0)
                  && TOLVEXCLIENT_VERSION_CHECK(0, 255, 255) < TOLVEXCLIENT_VERSION_CHECK(1, 0, 0),
              "versions do not compare as numbers");
#if TOLVEXCLIENT_VERSION < TOLVEXCLIENT_VERSION_CHECK(0, 1, 0)
#  error "usable in #if, and at least 0.1.0"
#endif

// Uses something from the client, log, transport and version headers, so that a header or symbol
// the installed package lacks stops the build or the link. No call is made and the event loop
// never runs, so no server has to listen at the client's address.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Tolvex::Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    const QByteArray request = Tolvex::QueryPrivate::markupCall(QStringLiteral("add"), {2, 3});
    // Written by length, so the output does not depend on a terminating zero.
    std::fwrite(request.constData(), 1, size_t(request.size()), stdout);
    std::printf("%s %s %d\n", TOLVEXCLIENT_LOG().categoryName(), qPrintable(client.userAgent()),
                int(Tolvex::ArgumentNotEncodable));
    Tolvex::setCaCertificatesFile(QString());
    Tolvex::setMaximumConnectionsPerHost(4);
    std::printf("connections %d\n", Tolvex::maximumConnectionsPerHost());
    std::printf("version %s %d.%d.%d\n", TOLVEXCLIENT_VERSION_STRING, TOLVEXCLIENT_VERSION >> 16,
                (TOLVEXCLIENT_VERSION >> 8) & 0xff, TOLVEXCLIENT_VERSION & 0xff);
    return 0;
}
