#include <TolvexClient/client.h>
#include <TolvexClient/query_p.h>
#include <TolvexClient/tolvexclient_log.h>

#include <QtCore/QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Tolvex::Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    const QByteArray request = Tolvex::QueryPrivate::markupCall(QStringLiteral("add"), {2, 3});
    std::fwrite(request.constData(), 1, size_t(request.size()), stdout);
    std::printf("%s %s\n", TOLVEXCLIENT_LOG().categoryName(), qPrintable(client.userAgent()));
    return 0;
}
