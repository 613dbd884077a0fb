// The HTTP client sessions: what goes on the wire, what comes back, and every way a request fails.
#include "platform/http_client.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace plat::http;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(plat::http::Error::Kind)

namespace {

// Runs `request` and returns the kind of Error it throws; fails the test when it answers.
template <typename Request>
std::optional<Error::Kind> failureOf(Request &&request, std::string *message = nullptr)
{
    try {
        request();
    } catch (const Error &e) {
        if (message)
            *message = e.what();
        return e.kind();
    }
    return std::nullopt;
}

RequestOptions quick()
{
    RequestOptions options;
    options.timeouts = {2s, 2s};
    return options;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void failsWithoutTalkingToAnyone_data();
    void failsWithoutTalkingToAnyone();
    void silentPeerEndsAtConnectLimit();
    void refusedConnection();
};

// Requests the client must refuse before anything reaches the listening port.
void TestHttpClient::failsWithoutTalkingToAnyone_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<bool>("missingCa");
    QTest::addColumn<Error::Kind>("kind");
    QTest::newRow("plain http") << "http" << false << false << Error::Kind::Protocol;
    QTest::newRow("other scheme") << "ftp" << false << false << Error::Kind::Protocol;
    QTest::newRow("upload file missing") << "https" << true << false << Error::Kind::File;
    QTest::newRow("extra CA unreadable") << "https" << false << true << Error::Kind::Tls;
}

void TestHttpClient::failsWithoutTalkingToAnyone()
{
    QFETCH(QString, scheme);
    QFETCH(bool, missingFile);
    QFETCH(bool, missingCa);
    QFETCH(Error::Kind, kind);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const std::string url = QStringLiteral("%1://127.0.0.1:%2/x").arg(scheme).arg(server.serverPort()).toStdString();
    QTemporaryDir dir;
    SessionConfig config;
    if (missingCa)
        config.extraCaFile = dir.filePath(QStringLiteral("none.pem")).toStdString();
    Session session(config);

    std::optional<Error::Kind> failure;
    if (missingFile) {
        const FilePart file{"msgfile", dir.filePath(QStringLiteral("gone.txt")).toStdString(), "gone.txt",
                            "application/json"};
        failure = failureOf([&] { session.postMultipart(url, {{"mode", "send"}}, file, quick()); });
    } else {
        failure = failureOf([&] { session.postForm(url, {{"mode", "list"}}, quick()); });
        QCOMPARE(failure, std::optional<Error::Kind>(kind));
        failure = failureOf([&] { session.getStream(url, [](const char *, std::size_t) { return true; }, quick()); });
    }
    QCOMPARE(failure, std::optional<Error::Kind>(kind));
    QVERIFY(!server.waitForNewConnection(200));
}

// A peer that takes the connection and never answers the TLS greeting.
void TestHttpClient::silentPeerEndsAtConnectLimit()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Session session;
    const std::string url = QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort()).toStdString();
    RequestOptions options;
    options.timeouts = {2s, std::nullopt};
    const auto started = std::chrono::steady_clock::now();
    QCOMPARE(failureOf([&] { session.postForm(url, {}, options); }), std::optional(Error::Kind::Timeout));
    QVERIFY(std::chrono::steady_clock::now() - started >= 1900ms);
}

void TestHttpClient::refusedConnection()
{
    quint16 port;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    Session session;
    const std::string url = QStringLiteral("https://127.0.0.1:%1/x").arg(port).toStdString();
    QCOMPARE(failureOf([&] { session.postForm(url, {}, quick()); }), std::optional(Error::Kind::Connect));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
