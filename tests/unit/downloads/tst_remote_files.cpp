#include "../transfer/FileServerFixture.h"
#include "ScriptedHttpServer.h"
#include "features/downloads/data/RemoteFilesService.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

RemoteFilesResult fetch(int port, int waitMs = 20000) {
    RemoteFilesService service;
    std::optional<RemoteFilesResult> result;
    service.fetchSharedFiles(u"127.0.0.1"_s, port, [&](RemoteFilesResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, waitMs))
        return RemoteFilesError{u"<no answer>"_s};
    return *result;
}

QString errorOf(const RemoteFilesResult &result) {
    const auto *error = std::get_if<RemoteFilesError>(&result);
    return error ? error->toString() : QString();
}

const QByteArray goodListing =
    R"({"files":[{"id":"a","name":"a.txt","size":3,"mimeType":null,"sharedAt":"2026-12-15T10:00:00.000","type":"file"}],"count":1})";

} // namespace

class TestRemoteFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsWhatTheRealServerShares() {
        FileServerFixture fixture;
        fixture.share(u"plain.txt"_s, "abc");
        fixture.share(u"secret.bin"_s, QByteArray(2048, 'x'), u"1234"_s);
        const RemoteFilesResult result = fetch(fixture.port());
        QVERIFY2(std::holds_alternative<QList<RemoteFile>>(result), qPrintable(errorOf(result)));
        const auto files = std::get<QList<RemoteFile>>(result);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].name, u"plain.txt"_s);
        QCOMPARE(files[0].id, fixture.shared[0].id);
        QCOMPARE(files[0].size, 3);
        QVERIFY(!files[0].isProtected);
        QCOMPARE(files[1].sizeFormatted(), u"2.0 KB"_s);
        QVERIFY(files[1].isProtected);
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("health");  // answer to /healthz
        QTest::addColumn<QByteArray>("listing"); // answer to /shared
        QTest::addColumn<QString>("error");      // empty: one file listed
        QTest::newRow("health 404 still lists")
            << ScriptedHttpServer::reply(404, "no") << ScriptedHttpServer::reply(200, goodListing) << QString();
        QTest::newRow("server error") << ScriptedHttpServer::reply(200, "OK")
                                      << ScriptedHttpServer::reply(500, "broken")
                                      << u"Exception: Server returned status: 500"_s;
        QTest::newRow("not found") << ScriptedHttpServer::reply(200, "OK") << ScriptedHttpServer::reply(404, "")
                                   << u"Exception: Server returned status: 404"_s;
        QTest::newRow("size of the wrong type")
            << ScriptedHttpServer::reply(200, "OK")
            << ScriptedHttpServer::reply(200, QByteArray(goodListing).replace("\"size\":3", "\"size\":\"3\""))
            << u"Exception: member \"size\" must be an integer"_s;
        QTest::newRow("not JSON") << ScriptedHttpServer::reply(200, "OK") << ScriptedHttpServer::reply(200, "<html>")
                                  << u"Exception: invalid JSON"_s;
        QTest::newRow("body cut short") << ScriptedHttpServer::reply(200, "OK")
                                        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"files\":[")
                                        << u"Exception: "_s;
    }
    void answers() {
        QFETCH(QByteArray, health);
        QFETCH(QByteArray, listing);
        QFETCH(QString, error);
        ScriptedHttpServer server([&](const QByteArray &path, const QByteArray &) {
            return ScriptedHttpServer::Answer{path == "/healthz" ? health : listing};
        });
        const RemoteFilesResult result = fetch(server.port());
        QCOMPARE(server.heads.size(), 2);
        QVERIFY(!server.heads[1].contains("pin"));
        if (error.isEmpty()) {
            QVERIFY2(std::holds_alternative<QList<RemoteFile>>(result), qPrintable(errorOf(result)));
            QCOMPARE(std::get<QList<RemoteFile>>(result).size(), 1);
        } else {
            QVERIFY2(errorOf(result).startsWith(error), qPrintable(errorOf(result)));
        }
    }

    void anOversizedListingIsCutOff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("announced") << "HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\n\r\n"_ba;
        QTest::newRow("until the connection closes") << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"_ba;
    }
    void anOversizedListingIsCutOff() {
        QFETCH(QByteArray, head);
        const QByteArray huge = head + QByteArray(9 * 1024 * 1024, ' ');
        ScriptedHttpServer server([&](const QByteArray &path, const QByteArray &) {
            return ScriptedHttpServer::Answer{path == "/healthz" ? ScriptedHttpServer::reply(200, "OK") : huge, false};
        });
        const QString error = errorOf(fetch(server.port()));
        QVERIFY2(error.contains(u"too large"_s), qPrintable(error));
    }

    void unreachablePeers_data() {
        QTest::addColumn<bool>("silent"); // a server that accepts and never answers, or none at all
        QTest::newRow("nothing listening") << false;
        QTest::newRow("never answers") << true;
    }
    void unreachablePeers() {
        QFETCH(bool, silent);
        int port = 1;
        std::unique_ptr<ScriptedHttpServer> server;
        if (silent) {
            server = std::make_unique<ScriptedHttpServer>(
                [](const QByteArray &, const QByteArray &) { return ScriptedHttpServer::Answer{}; });
            port = server->port();
        } else {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        const QString error = errorOf(fetch(port));
        QCOMPARE(error, u"Exception: Cannot connect to peer server at 127.0.0.1:%1. Make sure the app is running and "
                        "network allows connections."_s.arg(port));
        if (server) {
            QCOMPARE(server->heads.size(), 1);
            QVERIFY(server->heads[0].startsWith("GET /healthz "));
        }
    }
};

QTEST_GUILESS_MAIN(TestRemoteFiles)
#include "tst_remote_files.moc"
