// The HTTP client sessions: what goes on the wire, what comes back, and every way a request fails.
#include "platform/http_client.h"
#include "platform/tls_trust.h"
#include "support/stand_in_service.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace plat::http;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(plat::http::Error::Kind)
Q_DECLARE_METATYPE(plat::http::FormFields)

namespace {

// Runs `request` and returns the kind of Error it throws; fails the test when it answers.
template<typename Request>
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

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

bool discard(const char *, std::size_t)
{
    return true;
}

QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// [[name, value], ...] of a recorded request.
QList<QPair<QString, QString>> pairs(const QJsonValue &list)
{
    QList<QPair<QString, QString>> out;
    for (const QJsonValue &item : list.toArray())
        out.append({item.toArray().at(0).toString(), item.toArray().at(1).toString()});
    return out;
}

// The names of the headers a request carried, without the peer-address entries the service adds.
QSet<QString> headerNames(const QJsonObject &request)
{
    QSet<QString> names;
    for (const auto &[name, value] : pairs(request.value(QStringLiteral("headers"))))
        if (!name.startsWith(QLatin1String("LOCAL_")) && !name.startsWith(QLatin1String("REMOTE_")))
            names.insert(name);
    return names;
}

QString headerValue(const QJsonObject &request, const QString &header)
{
    for (const auto &[name, value] : pairs(request.value(QStringLiteral("headers"))))
        if (name.compare(header, Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void failsWithoutTalkingToAnyone_data();
    void failsWithoutTalkingToAnyone();
    void silentPeerEndsAtConnectLimit();
    void refusedConnection();

    void formBody_data();
    void formBody();
    void multipartBody_data();
    void multipartBody();
    void uploadProgressReachesTheTotal();
    void onlyUserAgentOfOurOwn_data();
    void onlyUserAgentOfOurOwn();
    void cookiesStayInTheirSession();
    void certificateChecks_data();
    void certificateChecks();
    void webEngineChainCheck_data();
    void webEngineChainCheck();
    void serviceRequestsFollowNoRedirect();
    void downloadFollowsFewHttpsRedirects_data();
    void downloadFollowsFewHttpsRedirects();
    void stalledAnswerEndsAtIdleLimit_data();
    void stalledAnswerEndsAtIdleLimit();
    void answerAboveLimitFails();
    void streamReportsHeadersAndStops_data();
    void streamReportsHeadersAndStops();
    void twoThreadsShareOneSession();

private:
    std::string url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const;
    SessionConfig trusted() const { return {m_service.caFile().toStdString()}; }
    QJsonArray recorded(const QString &path) const;
    QJsonObject lastRecorded(const QString &path) const;
    std::string demoLogin(Session &session, QString *usercode = nullptr);

    quint16 m_port = 0;
    StandInService m_service; // records requests; faults on the paths no other case uses
    StandInService m_other;   // another authority, listening on an address its certificate lacks
    quint16 m_otherPort = 0;
    static constexpr int kInstallerSize = 100000;
};

void TestHttpClient::initTestCase()
{
    m_port = freePort();
    QVERIFY(m_port);
    const QString self = QStringLiteral("https://127.0.0.1:%1").arg(m_port);
    QVERIFY2(m_service.start(
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                  QStringLiteral("--record-requests"), QStringLiteral("--installer-size"),
                  QString::number(kInstallerSize), QStringLiteral("--stall-seconds"), QStringLiteral("60"),
                  QStringLiteral("--fault"),
                  QStringLiteral("/flatformconn/group.php:redirect=%1/flatformconn/notice.php").arg(self),
                  QStringLiteral("--fault"),
                  QStringLiteral("/flatformconn/diary.php:redirect=%1/flatformconn/group.php").arg(self),
                  QStringLiteral("--fault"),
                  QStringLiteral("/flatformconn/sendphone.php:redirect=http://127.0.0.1:%1/flatformconn/"
                                 "notice.php")
                      .arg(m_port),
                  QStringLiteral("--fault"), QStringLiteral("/flatformconn/mymsg.php:stall")}),
             qPrintable(m_service.error()));
    QVERIFY2(m_other.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.2:0")}),
             qPrintable(m_other.error()));
    m_otherPort = static_cast<quint16>(m_other.origin().section(QLatin1Char(':'), -1).toUInt());
    QVERIFY(m_otherPort);
}

std::string TestHttpClient::url(const QString &path, const QString &host) const
{
    return QStringLiteral("https://%1:%2%3").arg(host).arg(m_port).arg(path).toStdString();
}

QJsonArray TestHttpClient::recorded(const QString &path) const
{
    QProcess admin;
    admin.start(StandInService::binaryPath(),
                {QStringLiteral("--data"), m_service.dataDir(), QStringLiteral("admin"),
                 QStringLiteral("requests"), QStringLiteral("--path"), path});
    if (!admin.waitForFinished(30000) || admin.exitCode() != 0)
        qWarning("admin requests failed: %s", admin.readAllStandardError().constData());
    return QJsonDocument::fromJson(admin.readAllStandardOutput()).array();
}

QJsonObject TestHttpClient::lastRecorded(const QString &path) const
{
    const QJsonArray all = recorded(path);
    return all.isEmpty() ? QJsonObject() : all.last().toObject();
}

std::string TestHttpClient::demoLogin(Session &session, QString *usercode)
{
    const Response r = session.postForm(url(QStringLiteral("/flatformconn/login.php")),
                                        {{"mode", "login"},
                                         {"userid", m_service.demoId().toStdString()},
                                         {"userpw", m_service.demoPassword().toStdString()}});
    const QJsonObject answer = QJsonDocument::fromJson(bytes(r.body)).object();
    if (usercode)
        *usercode =
            answer.value(QStringLiteral("myinfo")).toObject().value(QStringLiteral("usercode")).toString();
    return session.cookieValue("PHPSESSID").value_or(std::string());
}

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
    const std::string url =
        QStringLiteral("%1://127.0.0.1:%2/x").arg(scheme).arg(server.serverPort()).toStdString();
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
        failure = failureOf([&] {
            session.getStream(
                url, [](const char *, std::size_t) { return true; }, quick());
        });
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

// The body as it goes on the wire, and what the service reads out of it.
void TestHttpClient::formBody_data()
{
    QTest::addColumn<FormFields>("fields");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("order kept") << FormFields{{"z", "1"}, {"a", "2"}, {"m", "3"}}
                                << QByteArray("z=1&a=2&m=3");
    QTest::newRow("empty sent, absent left out")
        << FormFields{{"mode", "list"}, {"empty", ""}, {"absent", std::nullopt}, {"last", "x"}}
        << QByteArray("mode=list&empty=&last=x");
    QTest::newRow("utf-8 and reserved characters")
        << FormFields{{"title", QStringLiteral("안녕 & =+%/?").toStdString()}, {"a b", "~-._"}}
        << QByteArray("title=%EC%95%88%EB%85%95%20%26%20%3D%2B%25%2F%3F&a%20b=~-._");
    QTest::newRow("nothing present") << FormFields{{"absent", std::nullopt}} << QByteArray();
    QTest::newRow("no fields") << FormFields{} << QByteArray();
}

void TestHttpClient::formBody()
{
    QFETCH(FormFields, fields);
    QFETCH(QByteArray, body);
    Session session(trusted());
    QCOMPARE(session.postForm(url(QStringLiteral("/flatformconn/version.php")), fields).status, 200L);
    const QJsonObject request = lastRecorded(QStringLiteral("/flatformconn/version.php"));
    QCOMPARE(request.value(QStringLiteral("content_type")).toString(),
             QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(request.value(QStringLiteral("raw_body")).toString().toUtf8(), body);
    QList<QPair<QString, QString>> expected;
    for (const FormField &f : fields)
        if (f.value)
            expected.append({QString::fromStdString(f.name), QString::fromStdString(*f.value)});
    QCOMPARE(pairs(request.value(QStringLiteral("fields"))), expected);
}

void TestHttpClient::uploadProgressReachesTheTotal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("payload.txt"));
    QFile file(path);
    const QByteArray content(3 * 1024 * 1024, 'x');
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    Session session(trusted());
    RequestOptions options;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    options.onUploadProgress = [&](std::uint64_t sent, std::uint64_t total) {
        heard.emplace_back(sent, total);
    };
    const FilePart part{"msgfile", path.toStdString(), "payload.txt", "application/json"};
    QCOMPARE(session
                 .postMultipart(url(QStringLiteral("/flatformconn/sendsms.php")), {{"mode", "send"}}, part,
                                options)
                 .status,
             200L);
    QVERIFY(!heard.empty());
    // The whole body, the file and the parts around it, and never more than that.
    const std::uint64_t total = heard.back().second;
    QVERIFY(total > std::uint64_t(content.size()));
    QCOMPARE(heard.back().first, total);
    for (const auto &[sent, all] : heard)
        QVERIFY(sent <= all && all == total);
}

void TestHttpClient::multipartBody_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray awkward("\x1f\x8b\x08\0\r\n--boundary\r\n\xff\xfe", 20);
    QTest::newRow("binary with CRLF and dashes") << awkward;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("300 KiB") << awkward.repeated(300 * 1024 / awkward.size());
}

void TestHttpClient::multipartBody()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("deep/er")));
    const QString path = dir.filePath(QStringLiteral("deep/er/payload.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    Session session(trusted());
    const FormFields fields{{"mode", "send"}, {"empty", ""}, {"absent", std::nullopt}, {"title", "제목"}};
    const FilePart part{"msgfile", path.toStdString(), "plumpc_ab12_20240102.txt", "application/json"};
    QCOMPARE(session.postMultipart(url(QStringLiteral("/flatformconn/sendsms.php")), fields, part).status,
             200L);

    const QJsonObject request = lastRecorded(QStringLiteral("/flatformconn/sendsms.php"));
    QVERIFY(request.value(QStringLiteral("content_type"))
                .toString()
                .startsWith(QLatin1String("multipart/form-data")));
    const QJsonArray parts = request.value(QStringLiteral("parts")).toArray();
    QStringList names;
    for (const QJsonValue &p : parts)
        names << p.toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(names, QStringList({"mode", "empty", "title", "msgfile"}));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject plain = parts.at(i).toObject();
        QCOMPARE(plain.value(QStringLiteral("filename")).toString(), QString());
        QCOMPARE(plain.value(QStringLiteral("content_type")).toString(), QString());
        QCOMPARE(plain.value(QStringLiteral("data")).toString(),
                 QString::fromStdString(*fields[i < 2 ? i : 3].value));
    }
    const QJsonObject filePart = parts.at(3).toObject();
    QCOMPARE(filePart.value(QStringLiteral("filename")).toString(),
             QStringLiteral("plumpc_ab12_20240102.txt"));
    QCOMPARE(filePart.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/json"));
    QCOMPARE(QByteArray::fromBase64(filePart.value(QStringLiteral("data_base64")).toString().toLatin1()),
             content);
}

// Apart from User-Agent, only what HTTP needs: no Expect, no Accept, no encodings of curl's own.
void TestHttpClient::onlyUserAgentOfOurOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<QStringList>("headers");
    const QStringList body{"Host", "User-Agent", "Content-Length", "Content-Type"};
    QTest::newRow("form") << "form"
                          << "Plumora PC" << body;
    QTest::newRow("multipart above 1 MiB") << "multipart"
                                           << "Plumora PC" << body;
    QTest::newRow("download") << "get"
                              << "Plumora-AutoUpdater/1.0" << QStringList{"Host", "User-Agent"};
}

void TestHttpClient::onlyUserAgentOfOurOwn()
{
    QFETCH(QString, kind);
    QFETCH(QString, userAgent);
    QFETCH(QStringList, headers);
    Session session(trusted());
    RequestOptions options;
    options.userAgent = userAgent.toStdString();
    const QString path = QStringLiteral("/flatformconn/version.php");
    if (kind == QLatin1String("form")) {
        session.postForm(url(path), {{"mode", "version"}}, options);
    } else if (kind == QLatin1String("multipart")) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536 * 1024, 'x'));
        file.close();
        session.postMultipart(url(path), {{"mode", "version"}},
                              {"msgfile", file.fileName().toStdString(), "big.txt", "application/json"},
                              options);
    } else {
        session.getStream(url(path), discard, options);
    }
    const QJsonObject request = lastRecorded(path);
    QCOMPARE(headerNames(request), QSet<QString>(headers.begin(), headers.end()));
    QCOMPARE(headerValue(request, QStringLiteral("User-Agent")), userAgent);
}

void TestHttpClient::cookiesStayInTheirSession()
{
    Session first(trusted()), second(trusted()), fresh(trusted());
    QString usercode;
    const std::string firstId = demoLogin(first, &usercode);
    const std::string secondId = demoLogin(second);
    QVERIFY(!firstId.empty() && !secondId.empty());
    QVERIFY(firstId != secondId);
    QCOMPARE(first.cookieNames(), std::vector<std::string>{"PHPSESSID"});
    QVERIFY(fresh.cookieNames().empty());
    QVERIFY(!fresh.cookieValue("PHPSESSID"));

    // Each session sends back its own cookie, and only its own.
    const QString member = QStringLiteral("/flatformconn/member.php");
    const std::pair<Session *, std::string> cases[] = {{&first, firstId}, {&second, secondId}, {&fresh, {}}};
    for (const auto &[session, id] : cases) {
        session->postForm(url(member), {{"mode", "info"}, {"usercode", usercode.toStdString()}});
        const QString cookie = headerValue(lastRecorded(member), QStringLiteral("Cookie"));
        QCOMPARE(cookie, id.empty() ? QString() : QStringLiteral("PHPSESSID=") + QString::fromStdString(id));
    }

    // The service pages open only for the session that logged in.
    const std::string page =
        url(QStringLiteral("/appweb2/keepalive.php?usercode=%1&userid=%2").arg(usercode, m_service.demoId()));
    QCOMPARE(first.getStream(page, discard).status, 200L);
    QVERIFY(fresh.getStream(page, discard).status != 200L);
    QCOMPARE(first.cookieValue("PHPSESSID"), std::optional<std::string>(firstId));
}

void TestHttpClient::certificateChecks_data()
{
    QTest::addColumn<QString>("authority"); // "service", "other", "none"
    QTest::addColumn<bool>("otherHost");
    QTest::addColumn<bool>("ok");
    QTest::newRow("service's authority") << "service" << false << true;
    QTest::newRow("system store only") << "none" << false << false;
    QTest::newRow("another authority") << "other" << false << false;
    QTest::newRow("host not in certificate") << "other" << true << false;
}

void TestHttpClient::certificateChecks()
{
    QFETCH(QString, authority);
    QFETCH(bool, otherHost);
    QFETCH(bool, ok);
    SessionConfig config;
    if (authority == QLatin1String("service"))
        config = trusted();
    else if (authority == QLatin1String("other"))
        config.extraCaFile = m_other.caFile().toStdString();
    Session session(config);
    const std::string target =
        otherHost
            ? QStringLiteral("https://127.0.0.2:%1/flatformconn/version.php").arg(m_otherPort).toStdString()
            : url(QStringLiteral("/flatformconn/version.php"));
    const int before = recorded(QStringLiteral("/flatformconn/version.php")).size();
    std::string message;
    const auto failure = failureOf([&] { session.postForm(target, {{"mode", "version"}}); }, &message);
    if (ok) {
        QCOMPARE(failure, std::nullopt);
        return;
    }
    QCOMPARE(failure, std::optional(Error::Kind::Tls));
    if (otherHost)
        QVERIFY2(message.find("127.0.0.2") != std::string::npos, message.c_str());
    QCOMPARE(recorded(QStringLiteral("/flatformconn/version.php")).size(), before);
}

// The check the web engine's certificate errors go through: the stand-in's chain against an authority
// file and the address the page was loaded from.
void TestHttpClient::webEngineChainCheck_data()
{
    QTest::addColumn<QString>("authority"); // "service", "other", "missing"
    QTest::addColumn<QString>("chain");     // "server", "empty", "garbage"
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ok");
    QTest::newRow("address in the certificate") << "service"
                                                << "server"
                                                << "127.0.0.1" << true;
    QTest::newRow("name in the certificate") << "service"
                                             << "server"
                                             << "localhost" << true;
    QTest::newRow("IPv6 address in the certificate") << "service"
                                                     << "server"
                                                     << "::1" << true;
    QTest::newRow("other address") << "service"
                                   << "server"
                                   << "127.0.0.2" << false;
    QTest::newRow("other name") << "service"
                                << "server"
                                << "plumora.example" << false;
    QTest::newRow("no host at all") << "service"
                                    << "server"
                                    << "" << false;
    QTest::newRow("another authority") << "other"
                                       << "server"
                                       << "127.0.0.1" << false;
    QTest::newRow("authority file missing") << "missing"
                                            << "server"
                                            << "127.0.0.1" << false;
    QTest::newRow("empty chain") << "service"
                                 << "empty"
                                 << "127.0.0.1" << false;
    QTest::newRow("unreadable certificate") << "service"
                                            << "garbage"
                                            << "127.0.0.1" << false;
}

void TestHttpClient::webEngineChainCheck()
{
    QFETCH(QString, authority);
    QFETCH(QString, chain);
    QFETCH(QString, host);
    QFETCH(bool, ok);
    std::vector<std::string> der;
    if (chain == QLatin1String("server")) {
        const auto certs = QSslCertificate::fromPath(m_service.dataDir() + QStringLiteral("/server.pem"));
        QCOMPARE(certs.size(), 1);
        const QByteArray leaf = certs.first().toDer();
        der.emplace_back(leaf.constData(), static_cast<std::size_t>(leaf.size()));
    } else if (chain == QLatin1String("garbage")) {
        der.emplace_back("not a certificate");
    }
    const QString caFile = authority == QLatin1String("service") ? m_service.caFile()
                           : authority == QLatin1String("other")
                               ? m_other.caFile()
                               : m_service.dataDir() + QStringLiteral("/none.pem");
    std::string why;
    QCOMPARE(plat::chainsToAuthority(der, caFile.toStdString(), host.toStdString(), &why), ok);
    QCOMPARE(why.empty(), ok);
}

void TestHttpClient::serviceRequestsFollowNoRedirect()
{
    Session session(trusted());
    const int before = recorded(QStringLiteral("/flatformconn/notice.php")).size();
    const Response r = session.postForm(url(QStringLiteral("/flatformconn/group.php")), {{"mode", "list"}});
    QCOMPARE(r.status, 302L);
    QVERIFY(r.header("location").value_or("").find("/flatformconn/notice.php") != std::string::npos);
    QCOMPARE(recorded(QStringLiteral("/flatformconn/notice.php")).size(), before);
}

// group.php redirects once to notice.php, diary.php twice; sendphone.php to plain http.
void TestHttpClient::downloadFollowsFewHttpsRedirects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<bool>("ok");
    QTest::newRow("one hop") << "/flatformconn/group.php" << 3 << true;
    QTest::newRow("two hops within the limit") << "/flatformconn/diary.php" << 2 << true;
    QTest::newRow("two hops above the limit") << "/flatformconn/diary.php" << 1 << false;
    QTest::newRow("to plain http") << "/flatformconn/sendphone.php" << 3 << false;
}

void TestHttpClient::downloadFollowsFewHttpsRedirects()
{
    QFETCH(QString, path);
    QFETCH(int, maxRedirects);
    QFETCH(bool, ok);
    Session session(trusted());
    RequestOptions options;
    options.maxRedirects = maxRedirects;
    long status = 0;
    std::string body;
    const auto failure = failureOf([&] {
        session.getStream(
            url(path),
            [&](const char *data, std::size_t size) {
                body.append(data, size);
                return true;
            },
            options,
            [&](long s, const Headers &) {
                status = s;
                return true;
            });
    });
    if (ok) {
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(status, 200L);
        QVERIFY(!body.empty());
    } else {
        QCOMPARE(failure, std::optional(Error::Kind::Redirect));
    }
}

void TestHttpClient::stalledAnswerEndsAtIdleLimit_data()
{
    QTest::addColumn<bool>("stream");
    QTest::newRow("form") << false;
    QTest::newRow("stream") << true;
}

void TestHttpClient::stalledAnswerEndsAtIdleLimit()
{
    QFETCH(bool, stream);
    Session session(trusted());
    RequestOptions options;
    options.timeouts = {10s, 2s};
    const std::string target = url(QStringLiteral("/flatformconn/mymsg.php"));
    std::size_t received = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto failure = failureOf([&] {
        if (stream)
            session.getStream(
                target,
                [&](const char *, std::size_t size) {
                    received += size;
                    return true;
                },
                options);
        else
            session.postForm(target, {{"mode", "list"}}, options);
    });
    const auto waited = std::chrono::steady_clock::now() - started;
    QCOMPARE(failure, std::optional(Error::Kind::Timeout));
    QVERIFY(waited >= 2s);
    QVERIFY(waited < 50s); // well before the service gives up its stall
    if (stream)
        QVERIFY(received > 0); // the start of the body came, then nothing
}

void TestHttpClient::answerAboveLimitFails()
{
    Session session(trusted());
    const std::string target = url(QStringLiteral("/flatformconn/version.php"));
    const FormFields fields{{"mode", "version"}, {"site", "2"}};
    const std::size_t size = session.postForm(target, fields).body.size();
    QVERIFY(size > 10);
    RequestOptions options;
    options.maxBodyBytes = size;
    QCOMPARE(session.postForm(target, fields, options).body.size(), size);
    options.maxBodyBytes = size - 1;
    QCOMPARE(failureOf([&] { session.postForm(target, fields, options); }),
             std::optional(Error::Kind::TooLarge));
}

void TestHttpClient::streamReportsHeadersAndStops_data()
{
    QTest::addColumn<int>("stopAtChunk"); // -1: never; 0: at the headers
    QTest::addColumn<bool>("stopped");
    QTest::newRow("whole installer") << -1 << false;
    QTest::newRow("stopped at the headers") << 0 << true;
    QTest::newRow("stopped after the first chunk") << 1 << true;
}

void TestHttpClient::streamReportsHeadersAndStops()
{
    QFETCH(int, stopAtChunk);
    QFETCH(bool, stopped);
    Session session(trusted());
    long status = 0;
    std::string length;
    int chunks = 0;
    std::size_t received = 0;
    bool headersFirst = true;
    Response response;
    const auto failure = failureOf([&] {
        response = session.getStream(
            url(QStringLiteral("/download/plumora_setup.exe")),
            [&](const char *, std::size_t size) {
                headersFirst = headersFirst && status == 200;
                ++chunks;
                received += size;
                return chunks != stopAtChunk;
            },
            {},
            [&](long s, const Headers &headers) {
                status = s;
                for (const auto &[name, value] : headers)
                    if (QString::fromStdString(name).compare(QStringLiteral("Content-Length"),
                                                             Qt::CaseInsensitive) == 0)
                        length = value;
                return stopAtChunk != 0;
            });
    });
    QCOMPARE(status, 200L);
    QCOMPARE(length, std::to_string(kInstallerSize));
    QVERIFY(headersFirst);
    if (stopped) {
        QCOMPARE(failure, std::optional(Error::Kind::Stopped));
        QCOMPARE(chunks, stopAtChunk);
        QVERIFY(received < std::size_t(kInstallerSize));
    } else {
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(received, std::size_t(kInstallerSize));
        QCOMPARE(response.status, 200L);
        QVERIFY(response.body.empty());
    }
}

// The editor session is used by the interface thread and the send worker at once.
void TestHttpClient::twoThreadsShareOneSession()
{
    Session session(trusted());
    std::atomic<int> answered{0}, failed{0};
    const auto work = [&](bool login) {
        for (int i = 0; i < 15; ++i) {
            try {
                if (login && i % 5 == 0)
                    demoLogin(session);
                const Response r = session.postForm(url(QStringLiteral("/flatformconn/version.php")),
                                                    {{"mode", "version"}, {"site", "2"}});
                (r.status == 200 ? answered : failed)++;
            } catch (const Error &) {
                failed++;
            }
            session.cookieNames();
        }
    };
    std::thread a(work, true), b(work, false);
    for (int i = 0; i < 50; ++i)
        session.cookieValue("PHPSESSID");
    a.join();
    b.join();
    QCOMPARE(failed.load(), 0);
    QCOMPARE(answered.load(), 30);
    QVERIFY(session.cookieValue("PHPSESSID"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
