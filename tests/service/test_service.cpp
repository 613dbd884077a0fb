// The stand-in service over real HTTPS on loopback: the main paths and the refusals of every
// endpoint, the session-bound pages, the fault options and the admin commands.
#include "core/text/send_record.h"
#include "support/stand_in_service.h"

#include <memory>
#include <zlib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {

using Fields = QList<QPair<QString, QString>>;

// One finished exchange, copied out of the reply by Client::wait(), so it stays usable after the
// reply is deleted. A request that got no HTTP answer leaves `status` at 0 and the reason in
// `error`.
struct Answer
{
    // The HTTP status, which is not the verdict of an endpoint: many refusals in these tests come
    // with status 200 and a different number under "code" in the JSON body.
    int status = 0;
    QByteArray body;
    QJsonObject json;
    // True when the body parses and its top level is an object. A JSON array or an HTML page
    // leaves it false and `json` empty, so lookups in `json` then yield undefined values rather
    // than failing.
    bool isJson = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
    qint64 elapsedMs = 0;

    // Names are compared without regard to case and the first match wins. An absent header and one
    // with an empty value both come back empty; the checks for a missing Set-Cookie or
    // Content-Length read that as "not sent".
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    // Needs both the HTTP status and the body's code. The comparison is by type as well: a body
    // with {"code": "200"} is not ok, and neither is one without the key.
    bool ok() const { return status == 200 && json.value("code") == QJsonValue(200); }
};

// One HTTP client with its own cookie jar, trusting the service's CA only.
class Client
{
public:
    // The service must be running by now, because its origin and CA file are read here and kept. A
    // client made before a restart would go on using the origin of the earlier start.
    Client(const StandInService &service)
        : m_origin(service.origin())
    {
        QFile f(service.caFile());
        f.open(QIODevice::ReadOnly);
        m_ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities instead of adding to them, so a certificate signed by a
        // system authority would be refused by this client.
        m_ssl.setCaCertificates(QSslCertificate::fromData(f.readAll(), QSsl::Pem));
        // A redirect has to reach the test as an answer of its own: the tests check the 302 and
        // 303 statuses and their Location headers, which would be lost if the manager followed
        // them.
        m_nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // Sends the fields as a URL-encoded form in the order given, an empty value as "name=". The
    // value "a+b&c" goes out as "a%2Bb%26c", so neither sign can be taken for a blank or a field
    // separator.
    Answer post(const QString &path, const Fields &fields, int timeoutMs = 60000)
    {
        QUrlQuery q;
        for (const auto &f : fields)
            q.addQueryItem(f.first, f.second);
        // QUrlQuery leaves '+' alone; a form body would read it as a blank.
        const QByteArray body = q.toString(QUrl::FullyEncoded).replace('+', "%2B").toUtf8();
        QNetworkRequest req = request(path);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        return wait(m_nam.post(req, body), timeoutMs);
    }

    Answer postRaw(const QString &path, const QByteArray &body, const QByteArray &type)
    {
        QNetworkRequest req = request(path);
        req.setHeader(QNetworkRequest::ContentTypeHeader, type);
        return wait(m_nam.post(req, body), 60000);
    }

    // One file part of a form. `name` is the form field and `filename` the name announced for the
    // file; both are put between double quotes in a header as they are, so they must not contain a
    // double quote.
    struct FilePart
    {
        QString name, filename, type;
        QByteArray data;
    };
    // Builds the form with the plain fields first and the files after them, each group in its
    // given order. Plain parts carry neither a filename nor a content type. With no files the body
    // is still multipart, which is how the tests reach an upload endpoint with its file left out.
    Answer multipart(const QString &path, const Fields &fields, const QList<FilePart> &files)
    {
        auto *mp = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &f : fields) {
            QHttpPart p;
            p.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QString("form-data; name=\"%1\"").arg(f.first));
            p.setBody(f.second.toUtf8());
            mp->append(p);
        }
        for (const auto &f : files) {
            QHttpPart p;
            p.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QString("form-data; name=\"%1\"; filename=\"%2\"").arg(f.name, f.filename));
            p.setHeader(QNetworkRequest::ContentTypeHeader, f.type);
            p.setBody(f.data);
            mp->append(p);
        }
        QNetworkReply *reply = m_nam.post(request(path), mp);
        // The manager reads the parts while it sends, so they must live as long as the reply. As
        // the reply's child the multipart object is deleted with it, after wait() has scheduled
        // that.
        mp->setParent(reply);
        return wait(reply, 60000);
    }

    Answer get(const QString &pathAndQuery, int timeoutMs = 60000)
    {
        return wait(m_nam.get(request(pathAndQuery)), timeoutMs);
    }

    QNetworkCookieJar *jar() { return m_nam.cookieJar(); }
    // Reads the jar as it would apply to the origin's root path; empty when the service has set no
    // such cookie. The jar belongs to this client alone, so a second Client on the same service
    // starts without a session.
    QString cookie(const QString &name)
    {
        for (const QNetworkCookie &c : jar()->cookiesForUrl(QUrl(m_origin + "/")))
            if (c.name() == name.toUtf8())
                return QString::fromUtf8(c.value());
        return {};
    }

private:
    // The TLS settings have to go on each request, since the manager itself holds none. The
    // User-Agent is the one that recordsRequestsInOrder() looks for in the service's record.
    QNetworkRequest request(const QString &path)
    {
        QNetworkRequest req(QUrl(m_origin + path));
        req.setSslConfiguration(m_ssl);
        req.setRawHeader("User-Agent", "Plumora PC");
        return req;
    }

    // Makes the asynchronous reply a blocking call: it runs a local event loop until the reply
    // finishes, then copies the result and gives the reply up for deletion. The caller must not
    // use `reply` afterwards.
    Answer wait(QNetworkReply *reply, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The time limit does not leave the loop itself. It aborts the reply, which makes it emit
        // finished(), so a timed-out request ends by the same path as a normal one and shows up as
        // an error in the answer.
        QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        timer.start(timeoutMs);
        // A reply that had already finished would not emit finished() again, and nothing would
        // then quit the loop.
        if (!reply->isFinished())
            loop.exec();
        Answer a;
        a.elapsedMs = clock.elapsed();
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply is closed, and reading from a closed device yields nothing but a
        // warning.
        if (reply->isOpen())
            a.body = reply->readAll();
        a.error = reply->error();
        a.headers = reply->rawHeaderPairs();
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(a.body, &err);
        // The parse result alone is not enough: an array is valid JSON too, but the endpoints
        // answer with objects, and doc.object() is empty for anything else.
        a.isJson = err.error == QJsonParseError::NoError && doc.isObject();
        a.json = doc.object();
        // Deletion waits for the event loop, because the reply may still be in the middle of its
        // own signal handling when the local loop returns.
        reply->deleteLater();
        return a;
    }

    QString m_origin;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_nam;
};

// Compresses in one call. That works because the output buffer is at least deflateBound() long, so
// Z_FINISH can write the whole stream without running out of room; the buffer is cut to the
// written length afterwards.
QByteArray gzip(const QByteArray &data)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<int>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<int>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// `data` and then `blanks` blanks as one gzip member, made a piece at a time: a record padded past
// hundreds of megabytes never stands in memory inflated.
QByteArray gzipPadded(const QByteArray &data, qint64 blanks)
{
    z_stream zs{};
    // Run-length matching is enough for long stretches of one character and takes far less time
    // than the default search over hundreds of megabytes.
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_RLE);
    const QByteArray spaces(1 << 20, ' ');
    QByteArray out;
    char buf[1 << 16];
    // Hands one piece to zlib and drains the output through the small buffer. A completely filled
    // buffer means that more may be waiting, so the loop goes round again; room left over means
    // the piece has been taken in full.
    const auto feed = [&](const QByteArray &piece, int flush) {
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        zs.avail_in = static_cast<uInt>(piece.size());
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, static_cast<int>(sizeof buf - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(data, Z_NO_FLUSH);
    // The comparison is strict so that the last piece is left for the finishing call. With 512 MiB
    // of blanks the loop feeds 511 blocks of 1 MiB and the call after it feeds the 512th.
    for (; blanks > spaces.size(); blanks -= spaces.size())
        feed(spaces, Z_NO_FLUSH);
    // Must run even when no blanks remain: an empty piece with Z_FINISH still ends the stream and
    // writes the gzip trailer.
    feed(spaces.left(static_cast<int>(blanks)), Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// The send record, keys in the program's order; `overrides` replaces values, `drop` leaves one out.
QByteArray sendRecord(const QList<QPair<QString, QJsonValue>> &overrides = {}, const QString &drop = {})
{
    // A list of pairs and not a QJsonObject, since that would sort the keys. The default record
    // has all 20 keys and is one the demo account may send, as sendBounds() shows, so a test that
    // changes one value knows what the service is refusing.
    QList<QPair<QString, QJsonValue>> rec = {{"msgtype", 1},
                                             {"sendernum", "0212345678"},
                                             {"phone", QJsonArray{"010-2000-0001"}},
                                             {"name", QJsonArray{""}},
                                             {"denyoption", "Y"},
                                             {"msgtitle", ""},
                                             {"msgcontent", "안녕하세요"},
                                             {"msgcontents", QJsonArray{}},
                                             {"reservcheck", ""},
                                             {"reservdate", ""},
                                             {"reservhour", ""},
                                             {"reservmin", ""},
                                             {"splitcheck", ""},
                                             {"splitmin", ""},
                                             {"splitman", ""},
                                             {"allowphone", ""},
                                             {"imgfilename1", ""},
                                             {"imgfilename2", ""},
                                             {"imgfilename3", ""},
                                             {"adddiary", ""}};
    // An override of a known key changes the value in its place and keeps the order. An unknown
    // key is appended at the end, which is how the "extra key" row makes a record with 21 keys.
    for (const auto &o : overrides) {
        bool found = false;
        for (auto &r : rec)
            if (r.first == o.first) {
                r.second = o.second;
                found = true;
            }
        if (!found)
            rec.append(o);
    }
    // Written by hand with ", " and ": " between the parts. The spacing matters to callers:
    // browserPagesAndRejectList() replaces the exact text of the denyoption pair in the finished
    // record.
    QByteArray out = "{";
    for (const auto &r : rec) {
        if (r.first == drop)
            continue;
        // Anything longer than the opening brace means a pair has been written. Testing the length
        // and not the index keeps the commas right even if the dropped key is the first one.
        if (out.size() > 1)
            out += ", ";
        // QJsonDocument writes only arrays and objects, so the value goes into an array of one and
        // the outer brackets are cut off again: ["Y"] becomes "Y" with its quotes, and [1] becomes
        // 1.
        QByteArray v = QJsonDocument(QJsonArray{r.second}).toJson(QJsonDocument::Compact);
        out += "\"" + r.first.toUtf8() + "\": " + v.mid(1, v.size() - 2);
    }
    return out + "}";
}

// A plain one-colour picture. Two calls with the same size give the same bytes, which
// recordsRequestsInOrder() relies on when it compares a recorded upload with a fresh call.
QByteArray jpeg(int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return buf.data();
}

// Runs an admin command and parses what it prints. A failed command gives a null value, and since
// toArray() and toObject() of that are empty, a caller sees a missing result as a count of zero or
// an empty text.
QJsonValue adminJson(const StandInService &s, const QStringList &args)
{
    QByteArray out;
    if (s.admin(args, &out) != 0)
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &err);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// The command's output without its line end. Empty stands for failure, so this suits commands that
// print something when they succeed.
QString adminText(const StandInService &s, const QStringList &args)
{
    QByteArray out;
    return s.admin(args, &out) == 0 ? QString::fromUtf8(out).trimmed() : QString();
}

} // namespace

// The tests share one service and its demo account, and Qt Test runs the slots in the order they
// are declared, so what one leaves behind the next one finds. Tests that send, lock or count use
// accounts of their own. The demo account must gain no send job on this service, because
// servicePages() expects exactly four rows in its history.
class TestService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void announcesAndReusesItsFolder();
    // Qt Test calls a slot ending in _data to fill the table and then runs the slot of the same
    // name once per row, so a service started inside such a test is started again for each row.
    void login_data();
    void login();
    void loginFailuresSlowDownThenLock();
    void accountAndSenders();
    // Expects exactly 13 messages in the demo account's box, so it has to stay ahead of
    // limitsAndMethods(), which adds one and then expects at least 14.
    void savedMessages();
    void imageUpload_data();
    void imageUpload();
    void sendCountsChargesAndStores();
    void sendRefusals_data();
    void sendRefusals();
    void hundredThousandRecipientsInOrder();
    void sendBounds_data();
    void sendBounds();
    void addressBook();
    void refusalsPerEndpoint_data();
    void refusalsPerEndpoint();
    void version_data();
    void version();
    void servicePages_data();
    void servicePages();
    void browserPagesAndRejectList();
    void faults_data();
    void faults();
    void limitsAndMethods();
    void recordsRequestsInOrder();

private:
    // Shares its name with the test slot login(), but it is not a slot and takes arguments, so Qt
    // Test does not run it.
    QString login(Client &c, const QString &id, const QString &pw);
    QString newAccount(const QString &id, const QStringList &extra = {});

    // Started once in initTestCase() and used by the tests that need no start options or clean
    // state of their own.
    StandInService m_service;
    // The demo account's usercode on m_service. It is not valid on the services that single tests
    // start for themselves.
    QString m_usercode;
    StandInService m_bounded; // small send limits, started by sendBounds
};

// Runs before the other slots; when it fails, Qt Test skips the rest. Recording is switched on
// here because recordsRequestsInOrder() later asks this same service what it received.
void TestService::initTestCase()
{
    QVERIFY2(m_service.start({"--record-requests"}), qPrintable(m_service.error()));
    Client c(m_service);
    m_usercode = login(c, m_service.demoId(), m_service.demoPassword());
    QVERIFY(!m_usercode.isEmpty());
}

// Returns the account's usercode, or an empty text when the login is refused. A successful call
// also leaves the PHPSESSID cookie in the client's jar, and that is what the page tests need it
// for.
QString TestService::login(Client &c, const QString &id, const QString &pw)
{
    const Answer a = c.post("/flatformconn/login.php", {{"mode", "login"}, {"userid", id}, {"userpw", pw}});
    return a.ok() ? a.json["myinfo"].toObject()["usercode"].toString() : QString();
}

// Returns the new account's usercode as the admin command prints it, or an empty text on failure,
// for example when the id is taken. The password is "pw-" followed by the id; the tests write it
// out, as in "pw-locky", so the rule must not change alone.
QString TestService::newAccount(const QString &id, const QStringList &extra)
{
    return adminText(m_service, QStringList{"add-account", "--id", id, "--password", "pw-" + id} + extra);
}

// Starts services of its own, because it restarts one of them and compares what the data folder
// keeps across the restart.
void TestService::announcesAndReusesItsFolder()
{
    StandInService s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    QVERIFY(QRegularExpression("^https://127\\.0\\.0\\.1:\\d+$").match(s.origin()).hasMatch());
    QVERIFY(QFileInfo(s.caFile()).isAbsolute());
    QVERIFY(QFile::exists(s.caFile()));
    QVERIFY(s.demoPassword().size() >= 10);
    QVERIFY(s.output().endsWith(QStringLiteral("origin: ") + s.origin() + "\n")); // the origin comes last
    // Private keys and the database stay the user's own.
    QCOMPARE(QFileInfo(s.dataDir() + "/ca-key.pem").permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    QCOMPARE(QFileInfo(s.dataDir() + "/service.db").permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());

    QFile ca(s.caFile());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    // Both the certificate and the password are copied before the restart, since the values read
    // from `s` afterwards belong to the new run.
    const QByteArray caBefore = ca.readAll();
    const QString password = s.demoPassword();
    QVERIFY2(s.restart(), qPrintable(s.error()));
    QFile again(s.caFile());
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), caBefore);
    QCOMPARE(s.demoPassword(), password);
    // Made after the restart, so that it takes the origin of the running service. The login then
    // proves that the kept password works and is not just announced again.
    Client c(s);
    QVERIFY(!login(c, s.demoId(), password).isEmpty());

    // Another folder has another authority and another random demo password.
    StandInService other;
    QVERIFY2(other.start(), qPrintable(other.error()));
    QVERIFY(other.demoPassword() != password);
}

void TestService::login_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password"); // "@" stands for the demo password
    QTest::addColumn<bool>("accepted");
    QTest::newRow("demo login") << "login"
                                << "demo"
                                << "@" << true;
    // The id is accepted with blanks around it, and login() then expects "demo" without them in
    // the answer.
    QTest::newRow("blanks around the id") << "login"
                                          << "  demo "
                                          << "@" << true;
    QTest::newRow("wrong password") << "login"
                                    << "demo"
                                    << "wrong" << false;
    QTest::newRow("unknown id") << "login"
                                << "nobody"
                                << "whatever" << false;
    QTest::newRow("empty password") << "login"
                                    << "demo"
                                    << "" << false;
    // The id and password are right here, so the mode alone is what gets the request refused.
    QTest::newRow("wrong mode") << "info"
                                << "demo"
                                << "@" << false;
}

void TestService::login()
{
    QFETCH(QString, mode);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    StandInService s; // failures here must not lock the fixture's account
    QVERIFY2(s.start(), qPrintable(s.error()));
    Client c(s);
    // The demo password is random for each data folder, so the table cannot hold it; "@" is
    // replaced only now that this row's service has started.
    const Answer a =
        c.post("/flatformconn/login.php",
               {{"mode", mode}, {"userid", id}, {"userpw", password == "@" ? s.demoPassword() : password}});
    // Holds for refused logins as well: the service reports them in the body and keeps the HTTP
    // status at 200.
    QCOMPARE(a.status, 200);
    QVERIFY(a.isJson);
    const QByteArray setCookie = a.header("Set-Cookie");
    if (!accepted) {
        QVERIFY(a.json["code"].isDouble());
        QVERIFY(a.json["code"] != QJsonValue(200));
        // A refusal's message has exactly two lines, so exactly one line break.
        QCOMPARE(a.json["msg"].toString().split('\n').size(), 2);
        QVERIFY(setCookie.isEmpty());
        return;
    }
    QCOMPARE(a.json["code"], QJsonValue(200)); // a number, not text
    const QJsonObject info = a.json["myinfo"].toObject(), dealer = a.json["dealerinfo"].toObject();
    for (const char *key : {"usercode", "userid", "company", "money", "pay_sms", "pay_lms", "pay_mms"})
        QVERIFY2(info.contains(key), key);
    for (const char *key : {"view_sms", "view_lms", "view_mms", "use_split"})
        QVERIFY2(dealer.contains(key), key);
    QCOMPARE(info["userid"].toString(), QStringLiteral("demo"));
    QVERIFY(QRegularExpression("^[A-Za-z0-9]{32,}$").match(info["usercode"].toString()).hasMatch());
    QVERIFY(setCookie.startsWith("PHPSESSID="));
    QVERIFY(setCookie.contains("path=/;"));
    // Read from the jar and not from the header: this shows that the client accepted the cookie
    // and will send it back.
    QVERIFY(c.cookie("PHPSESSID").size() >= 32);
    // The log has neither the password nor the session id.
    QFile log(s.dataDir() + "/service.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(!text.contains(s.demoPassword().toUtf8()));
    QVERIFY(!text.contains(c.cookie("PHPSESSID").toUtf8()));
    // The usercode opens endpoints such as member.php with no password or session beside it, so it
    // is kept out of the log like the other two.
    QVERIFY(!text.contains(info["usercode"].toString().toUtf8()));
}

// Five wrong passwords are answered with 401, each timed by the client. After the fifth the
// account is locked, which turns the answer to the right password into 423. The account is made
// for this test, because the lock would shut others out of a shared one.
void TestService::loginFailuresSlowDownThenLock()
{
    QVERIFY(!newAccount("locky").isEmpty());
    Client c(m_service);
    const Fields wrong{{"mode", "login"}, {"userid", "locky"}, {"userpw", "nope"}};
    QList<qint64> times;
    for (int i = 0; i < 5; ++i) {
        const Answer a = c.post("/flatformconn/login.php", wrong);
        QCOMPARE(a.json["code"], QJsonValue(401));
        times << a.elapsedMs;
    }
    // Compares the fifth answer with the first instead of a fixed time, so the usual cost of a
    // request drops out: if the first took 40 ms, the fifth must take at least 840 ms.
    QVERIFY2(times[4] >= times[0] + 800,
             qPrintable(QString("answer times %1 .. %2 ms").arg(times[0]).arg(times[4])));
    // Locked now: even the right password is refused, with a two-line reason.
    const Answer locked =
        c.post("/flatformconn/login.php", {{"mode", "login"}, {"userid", "locky"}, {"userpw", "pw-locky"}});
    QCOMPARE(locked.json["code"], QJsonValue(423));
    QCOMPARE(locked.json["msg"].toString().split('\n').size(), 2);
    // Another account is not affected.
    QVERIFY(!login(c, m_service.demoId(), m_service.demoPassword()).isEmpty());
}

void TestService::accountAndSenders()
{
    // Money and prices are passed as text and must come back as the same text: "1234.5" stays
    // "1234.5" and does not pick up digits from a floating-point conversion.
    const QString code =
        newAccount("acct", {"--company", "에이 상사", "--money", "1234.5", "--pay-sms", "9.9", "--view-mms",
                            "N", "--use-split", "N", "--sender", "01011112222", "--sender", "0311234567"});
    QVERIFY(!code.isEmpty());
    QVERIFY(code != m_usercode);
    Client c(m_service);
    Answer a = c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", code}});
    QVERIFY(a.ok());
    QJsonObject info = a.json["myinfo"].toObject();
    QCOMPARE(info["company"].toString(), QStringLiteral("에이 상사"));
    QCOMPARE(info["money"].toString(), QStringLiteral("1234.5"));
    QCOMPARE(info["pay_sms"].toString(), QStringLiteral("9.9"));
    QCOMPARE(info["usercode"].toString(), code);

    // The balance is changed behind the running service. The next info request must show it, so
    // the service may not answer from a value it read earlier.
    QCOMPARE(m_service.admin({"set-money", "--id", "acct", "--money", "500"}), 0);
    // Also checks that blanks around a usercode are ignored.
    a = c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", " " + code + " "}});
    QCOMPARE(a.json["myinfo"].toObject()["money"].toString(), QStringLiteral("500"));

    // The dealer flags are read from the login answer. The local name hides the login() helper for
    // the rest of this method.
    const Answer login =
        c.post("/flatformconn/login.php", {{"mode", "login"}, {"userid", "acct"}, {"userpw", "pw-acct"}});
    const QJsonObject dealer = login.json["dealerinfo"].toObject();
    QCOMPARE(dealer["view_mms"].toString(), QStringLiteral("N"));
    QCOMPARE(dealer["use_split"].toString(), QStringLiteral("N"));

    // An empty code, a word, and the real code without its last character. The last one would pass
    // if the service compared only the beginning.
    for (const QString &bad : {QString(), QString("nope"), code.left(code.size() - 1)}) {
        a = c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", bad}});
        QCOMPARE(a.status, 200);
        QVERIFY(a.json["code"].isDouble() && a.json["code"] != QJsonValue(200));
        QVERIFY(!a.json.contains("myinfo"));
        QVERIFY(!a.json["msg"].toString().isEmpty());
    }

    a = c.post("/flatformconn/sendphone.php", {{"mode", "list"}, {"usercode", m_usercode}});
    QVERIFY(a.ok());
    const QJsonArray phones = a.json["info"].toArray();
    QCOMPARE(phones.size(), 3);
    int defaults = 0;
    // Each comparison adds 0 or 1, so the sum is the number of default senders, and it must be
    // exactly one among the three.
    for (const QJsonValue &p : phones)
        defaults += p.toObject()["defaultphone"].toString() == "Y";
    QCOMPARE(defaults, 1);
    a = c.post("/flatformconn/sendphone.php", {{"mode", "list"}, {"usercode", code}});
    QCOMPARE(a.json["info"].toArray().size(), 2);
    // An account made with --sender options has its first listed number as the default, without
    // any option that says so.
    QCOMPARE(a.json["info"].toArray()[0].toObject()["defaultphone"].toString(), QStringLiteral("Y"));
}

void TestService::savedMessages()
{
    const QString code = newAccount("boxer");
    Client c(m_service);
    // A page holds six messages, so the 13 of the demo account fill pages 1 and 2 and leave one
    // message on page 3.
    auto list = [&](const QString &uc, int page) {
        return c.post("/flatformconn/mymsg.php",
                      {{"mode", "list"}, {"page", QString::number(page)}, {"scale", "6"}, {"usercode", uc}});
    };
    Answer a = list(m_usercode, 1);
    QVERIFY(a.ok());
    // Going through QVariant accepts the total as a number or as a text of digits, so this does
    // not fix its JSON type.
    QCOMPARE(a.json["total"].toVariant().toInt(), 13);
    QCOMPARE(a.json["info"].toArray().size(), 6);
    QCOMPARE(list(m_usercode, 3).json["info"].toArray().size(), 1);
    // A page past the end is an empty list.
    QCOMPARE(list(m_usercode, 4).json["info"].toArray().size(), 0);
    // An edit keeps the message's place in the box.
    const QString oldest = list(m_usercode, 3).json["info"].toArray()[0].toObject()["mymsgcode"].toString();
    QVERIFY(c.post("/flatformconn/mymsg.php", {{"mode", "edit"},
                                               {"usercode", m_usercode},
                                               {"mymsgcode", oldest},
                                               {"title", "신년 인사"},
                                               {"msg", "새해 복 많이 받으세요."}})
                .ok());
    // The edited message was the single one on page 3. If an edit moved a message to the front,
    // another one would be pushed to this place.
    QCOMPARE(list(m_usercode, 3).json["info"].toArray()[0].toObject()["mymsgcode"].toString(), oldest);
    for (const char *k : {"mymsgcode", "title", "content"})
        QVERIFY(a.json["info"].toArray()[0].toObject().contains(k));

    QCOMPARE(list(code, 1).json["total"].toVariant().toInt(), 0);
    a = c.post("/flatformconn/mymsg.php",
               {{"mode", "add"}, {"usercode", code}, {"title", "제목"}, {"msg", "  "}});
    QVERIFY(a.ok()); // blanks are a text
    a = list(code, 1);
    QCOMPARE(a.json["total"].toVariant().toInt(), 1);
    const QString msgcode = a.json["info"].toArray()[0].toObject()["mymsgcode"].toString();
    // The two blanks come back untouched: the service must not trim a text before it saves it.
    QCOMPARE(a.json["info"].toArray()[0].toObject()["content"].toString(), QStringLiteral("  "));

    // The "+1" in the new text also tests the form encoding, because an unescaped plus would be
    // stored as a blank.
    const Fields edit{{"mode", "edit"},
                      {"usercode", code},
                      {"mymsgcode", msgcode},
                      {"title", "새 제목"},
                      {"msg", "새 내용 +1"}};
    QVERIFY(c.post("/flatformconn/mymsg.php", edit).ok());
    QCOMPARE(list(code, 1).json["info"].toArray()[0].toObject()["content"].toString(),
             QStringLiteral("새 내용 +1"));

    // Another account can neither change nor delete it; an empty text is not saved.
    Fields foreign = edit;
    // Relies on the usercode being the second pair of `edit`. The rest stays the same, so the
    // owner is the only difference from the edit that was accepted.
    foreign[1].second = m_usercode;
    QVERIFY(!c.post("/flatformconn/mymsg.php", foreign).ok());
    QVERIFY(!c.post("/flatformconn/mymsg.php",
                    {{"mode", "delete"}, {"usercode", m_usercode}, {"mymsgcode", msgcode}})
                 .ok());
    QVERIFY(
        !c.post("/flatformconn/mymsg.php", {{"mode", "add"}, {"usercode", code}, {"title", "t"}, {"msg", ""}})
             .ok());
    // Still one message: the foreign edit, the foreign delete and the empty text have neither
    // removed nor added anything.
    QCOMPARE(list(code, 1).json["total"].toVariant().toInt(), 1);

    QVERIFY(
        c.post("/flatformconn/mymsg.php", {{"mode", "delete"}, {"usercode", code}, {"mymsgcode", msgcode}})
            .ok());
    // The same request as before, now refused, because deleting a message that is gone is an error
    // and not a silent success.
    QVERIFY(
        !c.post("/flatformconn/mymsg.php", {{"mode", "delete"}, {"usercode", code}, {"mymsgcode", msgcode}})
             .ok());
    a = list(code, 1);
    QCOMPARE(a.json["total"].toVariant().toInt(), 0);
    QCOMPARE(a.json["info"].toArray().size(), 0);
}

// The file name and the announced type are the same for all rows, "사진.jpg" and image/jpeg, so the
// service has to judge by the bytes, the length or the field name.
void TestService::imageUpload_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("accepted");
    QImage png(10, 10, QImage::Format_RGB32);
    png.fill(Qt::red);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    png.save(&buf, "PNG");
    QTest::newRow("jpeg") << jpeg() << "imgfile" << true;
    QTest::newRow("png named .jpg") << buf.data() << "imgfile" << false;
    // Twenty bytes hold the start of a JPEG but no picture. A check of the first bytes alone would
    // let this through.
    QTest::newRow("jpeg start only") << jpeg().left(20) << "imgfile" << false;
    // Begins with the JPEG that the first row gets accepted, followed by 1100 * 1024 = 1,126,400
    // zero bytes, so its length is the reason for the refusal.
    QTest::newRow("over the size limit") << jpeg() + QByteArray(1100 * 1024, '\0') << "imgfile" << false;
    QTest::newRow("empty file") << QByteArray() << "imgfile" << false;
    QTest::newRow("other field name") << jpeg() << "image" << false;
}

void TestService::imageUpload()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, field);
    QFETCH(bool, accepted);
    Client c(m_service);
    const Answer a = c.multipart("/flatformconn/imgfile.php", {{"mode", "img"}, {"usercode", m_usercode}},
                                 {{field, "사진.jpg", "image/jpeg", data}});
    QCOMPARE(a.status, 200);
    // Works in both directions: an upload that should be refused but is accepted fails here just
    // as the reverse does.
    QCOMPARE(a.ok(), accepted);
    if (accepted) {
        QVERIFY(a.json["filename"].toString().endsWith(".jpg"));
        // Looks into the service's data folder directly: the returned name must be that of a
        // stored file, since an MMS record refers to its pictures by such names.
        QVERIFY(QFile::exists(m_service.dataDir() + "/images/" + a.json["filename"].toString()));
    } else {
        QVERIFY(!a.json["msg"].toString().isEmpty());
        QVERIFY(!a.json.contains("filename"));
    }
}

// One split send with every kind of recipient, checked in the answer, the balance, the stored job
// and the address book. A reserved merge send follows on the same account, and the history page
// must then show both jobs.
void TestService::sendCountsChargesAndStores()
{
    const QString code =
        newAccount("sender", {"--money", "100", "--pay-sms", "9.9", "--sender", "0212345678"});
    // Has to come before the send, which takes the reject list into account because the record's
    // denyoption is "Y".
    QCOMPARE(m_service.admin({"add-reject", "--id", "sender", "--phone", "010-9000-0003"}), 0);
    Client c(m_service);
    // In order: a good number, the same one without dashes, a landline number, a rejected number,
    // a number with the country code, one that has lost its leading zero, and an empty entry. That
    // makes 3 to send, 1 repeat, 2 that are not mobile numbers and 1 rejected.
    const QJsonArray phones{
        "010-9000-0001", "01090000001", "02-123-4567", "010-9000-0003", "+82 10-9000-0004", "1090000005", ""};
    const QJsonArray names{"가", "나", "다", "라", "마", "바", "사"};
    // The split asks for batches of two with ten minutes between them. The record also names an
    // image, which is accepted and has no effect because msgtype 1 carries none.
    const QByteArray record = sendRecord({{"phone", phones},
                                          {"name", names},
                                          {"msgcontent", "[이름]님 반가워요"},
                                          {"splitcheck", "Y"},
                                          {"splitmin", "10"},
                                          {"splitman", "2"},
                                          {"imgfilename1", "ignored-for-sms.jpg"},
                                          {"adddiary", "Y"}});
    const Answer a =
        c.multipart("/flatformconn/sendsms.php", {{"mode", "send"}, {"datamode", "zip"}, {"usercode", code}},
                    {{"msgfile", "plumpc_x_20240115_134501.txt", "application/json", gzip(record)}});
    QVERIFY2(a.ok(), a.body.constData());
    QCOMPARE(a.json["total"], QJsonValue(7));
    QCOMPARE(a.json["samenumber"], QJsonValue(1));
    QCOMPARE(a.json["notnumber"], QJsonValue(2));
    QCOMPARE(a.json["denyphone"], QJsonValue(1));
    // The sum of the three counts before it: 1 repeat + 2 not mobile + 1 rejected = 4, which
    // leaves 7 - 4 = 3 messages.
    QCOMPARE(a.json["fail"], QJsonValue(4));

    // Three sent at 9.9 won: 100 - 29.7.
    QCOMPARE(c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", code}})
                 .json["myinfo"]
                 .toObject()["money"]
                 .toString(),
             QStringLiteral("70.3"));
    const QJsonArray jobs = adminJson(m_service, {"show-jobs", "--id", "sender"}).toArray();
    QCOMPARE(jobs.size(), 1);
    const QJsonObject job = jobs[0].toObject();
    QCOMPARE(job["payload"].toString().toUtf8(), record); // stored exactly as sent
    QCOMPARE(job["payload_keys"].toArray().size(), 20);
    QCOMPARE(job["sent"], QJsonValue(3));
    const QJsonArray msgs = job["messages"].toArray();
    QCOMPARE(msgs.size(), 3);
    // Numbers are stored as digits with the leading zero, whatever form they were sent in. Of the
    // two equal numbers the first stays, together with its own name, so the text begins with "가"
    // and not with "나".
    QCOMPARE(msgs[0].toObject()["phone"].toString(), QStringLiteral("01090000001"));
    QCOMPARE(msgs[0].toObject()["content"].toString(), QStringLiteral("가님 반가워요"));
    QCOMPARE(msgs[1].toObject()["phone"].toString(), QStringLiteral("01090000004"));
    QCOMPARE(msgs[2].toObject()["phone"].toString(), QStringLiteral("01090000005"));
    // Batches of two, ten minutes apart.
    QCOMPARE(msgs[0].toObject()["scheduled_at"], msgs[1].toObject()["scheduled_at"]);
    const QDateTime first =
        QDateTime::fromString(msgs[0].toObject()["scheduled_at"].toString(), "yyyy-MM-dd HH:mm:ss");
    const QDateTime third =
        QDateTime::fromString(msgs[2].toObject()["scheduled_at"].toString(), "yyyy-MM-dd HH:mm:ss");
    // The batches count sent messages, not entries of the list: the first two accepted numbers
    // share a time and the third comes 600 seconds later.
    QCOMPARE(first.secsTo(third), 600);
    QCOMPARE(msgs[2].toObject()["result"].toString(), QStringLiteral("reserved"));

    // The recipients went into the address book, outside any group.
    const Answer groups =
        c.post("/flatformconn/group.php", {{"mode", "list"}, {"type", "1"}, {"usercode", code}});
    QCOMPARE(groups.json["info"].toArray().size(), 1);
    QCOMPARE(groups.json["info"].toArray()[0].toObject()["groupcode"].toString(), QStringLiteral("nogroup"));
    // Only the three numbers that were sent are added, not the seven of the list.
    QCOMPARE(groups.json["info"].toArray()[0].toObject()["usercount"], QJsonValue(3));

    // Repeats allowed, and a merge send: one text per recipient, no names.
    const QByteArray merge =
        sendRecord({{"phone", QJsonArray{"010-9000-0007", "010-9000-0007"}},
                    {"name", QJsonArray{}},
                    {"msgcontents", QJsonArray{"첫째 [이름]", "둘째"}},
                    {"allowphone", "Y"},
                    {"reservcheck", "Y"},
                    {"reservdate", QDate::currentDate().addDays(1).toString("yyyy-MM-dd")},
                    {"reservhour", "09"},
                    {"reservmin", "05"}});
    // Both entries are the same number, kept because allowphone is "Y". An empty name list is
    // accepted here, unlike one whose length differs from the recipients'.
    const Answer m =
        c.multipart("/flatformconn/sendsms.php", {{"mode", "send"}, {"datamode", "zip"}, {"usercode", code}},
                    {{"msgfile", "p.txt", "application/json", gzip(merge)}});
    QVERIFY2(m.ok(), m.body.constData());
    QCOMPARE(m.json["fail"], QJsonValue(0));
    const QJsonObject job2 = adminJson(m_service, {"show-jobs", "--id", "sender"}).toArray()[1].toObject();
    // The mark for the name stays as written: the texts of a merge send are taken as finished, one
    // for each recipient, and nothing is filled in.
    QCOMPARE(job2["messages"].toArray()[0].toObject()["content"].toString(), QStringLiteral("첫째 [이름]"));
    QCOMPARE(job2["messages"].toArray()[1].toObject()["content"].toString(), QStringLiteral("둘째"));
    QCOMPARE(job2["reserved_at"].toString(),
             QDate::currentDate().addDays(1).toString("yyyy-MM-dd") + " 09:05:00");

    // The history page shows both jobs, the reserved one as waiting.
    QVERIFY(!login(c, "sender", "pw-sender").isEmpty());
    const Answer history = c.get("/appweb2/msglist.html?usercode=" + code + "&userid=sender");
    QCOMPARE(history.body.count("class=\"history-row\""), 2);
    QVERIFY(history.body.contains("예약대기"));
    QVERIFY(history.body.contains("id=\"history-total\">2<"));
}

// Each row departs from an acceptable send in one respect, as far as possible, so a refusal points
// to one rule. Rows with a broken file fill `body`; the others fill `record` and leave the
// compression to sendRefusals().
void TestService::sendRefusals_data()
{
    QTest::addColumn<QByteArray>("body"); // the file part; empty: the record below, gzip-compressed
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("datamode");
    const QByteArray ok = sendRecord();
    const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    QTest::newRow("not gzip") << ok << QByteArray() << "zip";
    // The gzip header alone takes 10 bytes, so the cut leaves a valid beginning without an end or
    // a checksum.
    QTest::newRow("truncated gzip") << gzip(ok).left(20) << QByteArray() << "zip";
    QTest::newRow("other datamode") << QByteArray() << ok << "json";
    QTest::newRow("not json") << QByteArray() << QByteArray("{\"msgtype\": 1,") << "zip";
    QTest::newRow("missing key") << QByteArray() << sendRecord({}, "adddiary") << "zip";
    QTest::newRow("extra key") << QByteArray() << sendRecord({{"extra", "x"}}) << "zip";
    // The value is right but the type is not: msgtype must be a JSON number.
    QTest::newRow("msgtype as text") << QByteArray() << sendRecord({{"msgtype", "1"}}) << "zip";
    QTest::newRow("phone not an array") << QByteArray() << sendRecord({{"phone", "01020000001"}}) << "zip";
    QTest::newRow("unregistered sender")
        << QByteArray() << sendRecord({{"sendernum", "01077778888"}}) << "zip";
    // The names are emptied along with the numbers, so that the difference in length is not what
    // gets the record refused.
    QTest::newRow("no recipients") << QByteArray()
                                   << sendRecord({{"phone", QJsonArray{}}, {"name", QJsonArray{}}}) << "zip";
    QTest::newRow("names of another length")
        << QByteArray() << sendRecord({{"name", QJsonArray{"a", "b"}}}) << "zip";
    QTest::newRow("mms without image") << QByteArray() << sendRecord({{"msgtype", 3}}) << "zip";
    QTest::newRow("mms with a foreign image")
        << QByteArray() << sendRecord({{"msgtype", 3}, {"imgfilename2", "x.jpg"}}) << "zip";
    QTest::newRow("reservation in the past")
        << QByteArray()
        << sendRecord(
               {{"reservcheck", "Y"}, {"reservdate", yesterday}, {"reservhour", "10"}, {"reservmin", "00"}})
        << "zip";
    // February has no 30th. The year lies far ahead so that the rule about past times cannot be
    // the one that applies.
    QTest::newRow("reservation not a date") << QByteArray()
                                            << sendRecord({{"reservcheck", "Y"},
                                                           {"reservdate", "2099-02-30"},
                                                           {"reservhour", "10"},
                                                           {"reservmin", "00"}})
                                            << "zip";
    QTest::newRow("split of zero") << QByteArray()
                                   << sendRecord({{"splitcheck", "Y"}, {"splitmin", "5"}, {"splitman", "0"}})
                                   << "zip";
    // The sender number in these rows also selects the account: sendRefusals() looks for it in the
    // record and sends as the account it is registered for.
    QTest::newRow("split not allowed")
        << QByteArray()
        << sendRecord(
               {{"splitcheck", "Y"}, {"splitmin", "5"}, {"splitman", "1"}, {"sendernum", "0311112222"}})
        << "zip";
    QTest::newRow("short balance") << QByteArray() << sendRecord({{"sendernum", "0311113333"}}) << "zip";
    QTest::newRow("type the account may not use")
        << QByteArray() << sendRecord({{"msgtype", 2}, {"sendernum", "0311115555"}}) << "zip";
    // Blanks after the record keep it valid JSON: only the inflate limit refuses it.
    QTest::newRow("inflates past the limit") << gzipPadded(ok, 512 << 20) << QByteArray() << "zip";
    // The second member inflates to a single blank, which would leave the record valid JSON, so
    // the refusal is about there being a second member at all.
    QTest::newRow("two gzip members") << gzip(ok) + gzip(" ") << QByteArray() << "zip";
}

// Sends one bad job and checks that nothing remains of it: the answer has a code other than 200
// and a reason, and both the number of jobs and the balance are what they were before.
void TestService::sendRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, record);
    QFETCH(QString, datamode);
    // This method runs once per row, but an account can be added only once, so the three special
    // accounts are made on the first row and kept for the others.
    static bool made = false;
    if (!made) {
        newAccount("nosplit", {"--money", "1000", "--use-split", "N", "--sender", "0311112222"});
        newAccount("poor", {"--money", "1", "--pay-sms", "20", "--sender", "0311113333"});
        newAccount("nolms", {"--money", "1000", "--view-lms", "N", "--sender", "0311115555"});
        made = true;
    }
    // Rows without a special sender number, including those that fill `body` and leave the record
    // empty, are sent as the demo account.
    QString id = "demo", code = m_usercode;
    if (record.contains("0311112222"))
        id = "nosplit";
    else if (record.contains("0311113333"))
        id = "poor";
    else if (record.contains("0311115555"))
        id = "nolms";
    // The usercode is asked for by id, since the row that created the account did not keep it.
    if (id != "demo")
        code = adminJson(m_service, {"show-account", "--id", id})
                   .toObject()["myinfo"]
                   .toObject()["usercode"]
                   .toString();
    const int jobsBefore = adminJson(m_service, {"show-jobs", "--id", id}).toArray().size();
    Client c(m_service);
    const QString moneyBefore = c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", code}})
                                    .json["myinfo"]
                                    .toObject()["money"]
                                    .toString();
    const Answer a = c.multipart(
        "/flatformconn/sendsms.php", {{"mode", "send"}, {"datamode", datamode}, {"usercode", code}},
        {{"msgfile", "p.txt", "application/json", body.isEmpty() ? gzip(record) : body}});
    QCOMPARE(a.status, 200);
    QVERIFY(a.isJson);
    QVERIFY(a.json["code"].isDouble() && a.json["code"] != QJsonValue(200));
    QVERIFY(!a.json["msg"].toString().isEmpty());
    QCOMPARE(adminJson(m_service, {"show-jobs", "--id", id}).toArray().size(), jobsBefore);
    QCOMPARE(c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", code}})
                 .json["myinfo"]
                 .toObject()["money"]
                 .toString(),
             moneyBefore);
}

// A send of the size bulk senders make, written by the program's own record writer: the record is
// stored exactly as sent, and its messages, read back from the store, keep every number in order,
// leaving out only the repeats and the one number that is not a mobile number.
void TestService::hundredThousandRecipientsInOrder()
{
    // The balance covers the send: 99,995 messages at 1 won each out of 1,000,000.
    const QString code =
        newAccount("bulk", {"--money", "1000000", "--pay-sms", "1", "--sender", "0212345678"});
    const int n = 100000;
    core::SendRecord record;
    record.sendernum = QStringLiteral("0212345678");
    record.msgcontent = QStringLiteral("[이름]님, 안내 드립니다");
    // What the store should hold for one message: the number as plain digits and the name, which
    // may be empty.
    struct Expected
    {
        QString phone, name;
    };
    QVector<Expected> expected;
    for (int i = 0; i < n; ++i) {
        // Distinct numbers in display form; each 25,000th repeats the one before it.
        const int k = (i % 25000 == 24999 ? i - 1 : i) * 37 % 100000000;
        // With i = 1 the number is 37, padded to "01000000037" and shown as "010-0000-0037". The
        // largest product is 99,999 * 37 = 3,699,963, well below the modulus, so different entries
        // get different numbers. Entry 24,999 takes the value of 24,998 and so repeats it.
        const QString digits = QStringLiteral("010%1").arg(k, 8, 10, QLatin1Char('0'));
        QString phone = digits.left(3) + '-' + digits.mid(3, 4) + '-' + digits.mid(7);
        if (i == 50000)
            phone = QStringLiteral("02-123-4567");
        // One entry in ten has no name, which tests that empty names keep their place and do not
        // shift those after them.
        const QString name = i % 10 == 3 ? QString() : QStringLiteral("고객%1").arg(i);
        record.phone.append(phone);
        record.name.append(name);
        // Skips the same entries the service should skip: the repeats at 24,999, 49,999, 74,999
        // and 99,999 and the landline number at 50,000. That leaves 99,995 messages.
        if (i % 25000 != 24999 && i != 50000)
            expected.append({digits, name});
    }
    Client c(m_service);
    const Answer a =
        c.multipart("/flatformconn/sendsms.php", {{"mode", "send"}, {"datamode", "zip"}, {"usercode", code}},
                    {{"msgfile", core::payloadFileName(code, QDateTime::currentDateTime()),
                      "application/json", core::buildSendPayload(record)}});
    QVERIFY2(a.ok(), a.body.constData());
    QCOMPARE(a.json["total"], QJsonValue(n));
    QCOMPARE(a.json["samenumber"], QJsonValue(4));
    QCOMPARE(a.json["notnumber"], QJsonValue(1));
    QCOMPARE(a.json["fail"], QJsonValue(5));

    const QJsonArray jobs = adminJson(m_service, {"show-jobs", "--id", "bulk"}).toArray();
    QCOMPARE(jobs.size(), 1);
    const QJsonObject job = jobs[0].toObject();
    // Serialises the record a second time for the comparison, so the program's writer must give
    // the same bytes whenever it gets the same record.
    QCOMPARE(job["payload"].toString().toUtf8(), core::serializeSendRecord(record));
    QCOMPARE(job["sent"], QJsonValue(expected.size()));
    const QJsonArray msgs = job["messages"].toArray();
    QCOMPARE(msgs.size(), expected.size());
    for (int i = 0; i < msgs.size(); ++i) {
        const QJsonObject m = msgs[i].toObject();
        const Expected &e = expected[i];
        // Positions are numbered from 1 without gaps for the entries left out. One condition
        // covers all four values, so a failure reports the whole message and where it stands
        // instead of a single field.
        if (m["seq"] != QJsonValue(i + 1) || m["phone"].toString() != e.phone ||
            m["name"].toString() != e.name ||
            m["content"].toString() != e.name + QStringLiteral("님, 안내 드립니다"))
            QFAIL(qPrintable(QStringLiteral("message %1: %2, expected %3 %4")
                                 .arg(i)
                                 .arg(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)))
                                 .arg(e.phone, e.name)));
    }

    // The short forms of the listing: the first messages only, or the counts without them.
    const QJsonObject limited =
        adminJson(m_service, {"show-jobs", "--id", "bulk", "--limit", "2"}).toArray()[0].toObject();
    // The limit shortens the list of messages only; the stored payload still comes in full.
    QCOMPARE(limited["messages"].toArray(), (QJsonArray{msgs[0], msgs[1]}));
    QCOMPARE(limited["payload"], job["payload"]);
    const QJsonObject summary =
        adminJson(m_service, {"show-jobs", "--id", "bulk", "--summary"}).toArray()[0].toObject();
    QVERIFY(!summary.contains("payload") && !summary.contains("messages"));
    QCOMPARE(summary["sent"], job["sent"]);
    QCOMPARE(summary["payload_keys"], job["payload_keys"]);
}

// The limits of one send job, on a service started with small ones: each holds at its value and
// refuses one past it, with nothing stored or charged.
void TestService::sendBounds_data()
{
    QTest::addColumn<QByteArray>("upload"); // the file part
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    const QJsonArray three{"010-2000-0001", "010-2000-0002", "010-2000-0003"};
    QJsonArray four = three;
    four.append("010-2000-0004");
    // The names are left out in both recipient rows, which the service allows, so the number of
    // recipients is all that changes between them.
    QTest::newRow("recipients at the limit")
        << gzip(sendRecord({{"phone", three}, {"name", QJsonArray{}}})) << 200 << 200;
    QTest::newRow("one recipient past")
        << gzip(sendRecord({{"phone", four}, {"name", QJsonArray{}}})) << 200 << 413;
    const QByteArray record = sendRecord();
    // The blanks fill up what the record leaves of 65,536 bytes, so the inflated size is exactly
    // the limit that sendBounds() sets; the next row is one byte longer. Blanks after the record
    // leave it valid JSON.
    QTest::newRow("inflated to the limit") << gzipPadded(record, 65536 - record.size()) << 200 << 200;
    QTest::newRow("inflated one byte past") << gzipPadded(record, 65537 - record.size()) << 200 << 413;
    // One byte more than the 262,144 that sendBounds() allows for an upload.
    QByteArray noise(262145, '\0');
    // The generator below only shifts and combines its own state, so it must not start at zero,
    // where it would stay. A fixed start gives the same bytes in each run.
    quint32 x = 2463534242u;
    for (char &b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    // The one row where the HTTP status changes too: an upload that is too large is refused as a
    // request, while the other limits are reported in the body of a 200 answer.
    QTest::newRow("upload past the limit") << noise << 413 << 413;
}

void TestService::sendBounds()
{
    QFETCH(QByteArray, upload);
    QFETCH(int, status);
    QFETCH(int, code);
    // The service is started by the first row and reused by those after it, so the jobs of
    // accepted rows add up. That is why the counts are taken afresh in each row.
    if (m_bounded.origin().isEmpty())
        QVERIFY2(m_bounded.start({"--send-max-upload", "262144", "--send-max-inflated", "65536",
                                  "--send-max-recipients", "3"}),
                 qPrintable(m_bounded.error()));
    Client c(m_bounded);
    const QString usercode = login(c, m_bounded.demoId(), m_bounded.demoPassword());
    QVERIFY(!usercode.isEmpty());
    const auto money = [&] {
        return c.post("/flatformconn/member.php", {{"mode", "info"}, {"usercode", usercode}})
            .json["myinfo"]
            .toObject()["money"]
            .toString();
    };
    const int jobsBefore = adminJson(m_bounded, {"show-jobs", "--id", "demo", "--summary"}).toArray().size();
    const QString moneyBefore = money();
    const Answer a = c.multipart("/flatformconn/sendsms.php",
                                 {{"mode", "send"}, {"datamode", "zip"}, {"usercode", usercode}},
                                 {{"msgfile", "p.txt", "application/json", upload}});
    QCOMPARE(a.status, status);
    QVERIFY2(a.isJson, a.body.constData());
    QCOMPARE(a.json["code"], QJsonValue(code));
    const int jobsAfter = adminJson(m_bounded, {"show-jobs", "--id", "demo", "--summary"}).toArray().size();
    if (code == 200) {
        QCOMPARE(jobsAfter, jobsBefore + 1);
        return;
    }
    QVERIFY(!a.json["msg"].toString().isEmpty());
    // Matches both recipient rows by name, but the one at the limit has already returned. The
    // message must state the limit that was configured, here 3, and not a built-in one.
    if (QByteArray(QTest::currentDataTag()).contains("recipient"))
        QVERIFY2(a.json["msg"].toString().contains("3건"), qPrintable(a.json["msg"].toString()));
    QCOMPARE(jobsAfter, jobsBefore);
    QCOMPARE(money(), moneyBefore);
}

// Reads the demo account's 1000 seeded contacts through the groups and the list, and checks that
// both agree: the counts shown with the groups must equal the totals of the list filtered by them.
void TestService::addressBook()
{
    Client c(m_service);
    auto diary = [&](const QString &top, const QString &mid, const QString &keyword, const QString &field,
                     int page, int scale) {
        return c.post("/flatformconn/diary.php", {{"mode", "list"},
                                                  {"usercode", m_usercode},
                                                  {"toptree", top},
                                                  {"midtree", mid},
                                                  {"keyword", keyword},
                                                  {"field", field},
                                                  {"page", QString::number(page)},
                                                  {"scale", QString::number(scale)}});
    };
    const Answer mains =
        c.post("/flatformconn/group.php", {{"mode", "list"}, {"type", "1"}, {"usercode", m_usercode}});
    QVERIFY(mains.ok());
    const QJsonArray groups = mains.json["info"].toArray();
    QCOMPARE(groups.size(), 2);
    int sum = 0;
    for (const QJsonValue &g : groups)
        sum += g.toObject()["usercount"].toInt();
    QCOMPARE(sum, 1000);
    const QJsonObject first = groups[0].toObject();
    // Type 1 lists the main groups and type 2 the groups below one of them, so this request needs
    // the main group's code as well.
    const Answer subs = c.post("/flatformconn/group.php", {{"mode", "list"},
                                                           {"type", "2"},
                                                           {"usercode", m_usercode},
                                                           {"groupcode", first["groupcode"].toString()}});
    QVERIFY(subs.json["info"].toArray().size() >= 2);
    const QJsonObject sub = subs.json["info"].toArray()[0].toObject();

    // Asks for everything on one page. The scale is the largest accepted; one more is refused
    // further down.
    Answer all = diary("", "", "", "name", 1, 1000000);
    QVERIFY(all.ok());
    QCOMPARE(all.json["total"].toInt(), 1000);
    const QJsonArray rows = all.json["info"].toArray();
    QCOMPARE(rows.size(), 1000);
    QSet<QString> distinct;
    int notMobile = 0, nullMemo = 0;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        for (const char *k : {"parentname", "midname", "name", "phone", "memo1", "memo2"})
            QVERIFY(r.contains(k));
        QVERIFY(r["phone"].isString());
        const QString digits = r["phone"].toString().remove(QRegularExpression("\\D"));
        distinct.insert(digits);
        // Counts what is not a mobile number once the separators are removed, meaning anything but
        // 11 digits that start with 010.
        notMobile += !(digits.size() == 11 && digits.startsWith("010"));
        nullMemo += r["memo1"].isNull();
    }
    QVERIFY(distinct.size() < 1000); // some numbers repeat
    QVERIFY(notMobile > 5);          // some are not mobile numbers
    QVERIFY(nullMemo > 0);

    const Answer page2 = diary("", "", "", "name", 2, 15);
    QCOMPARE(page2.json["info"].toArray().size(), 15);
    // Page 2 with 15 rows starts at index (2 - 1) * 15 = 15 of the full list. This holds only if
    // the service sorts the same way for every page size.
    QCOMPARE(page2.json["info"].toArray()[0].toObject()["phone"], rows[15].toObject()["phone"]);
    // The total counts all matches, not the rows of the page, so a page of 15 is enough to compare
    // it with the group's count.
    QCOMPARE(diary(first["groupcode"].toString(), "", "", "name", 1, 15).json["total"].toInt(),
             first["usercount"].toInt());
    QCOMPARE(diary(first["groupcode"].toString(), sub["groupcode"].toString(), "", "name", 1, 15)
                 .json["total"]
                 .toInt(),
             sub["usercount"].toInt());
    const Answer kim = diary("", "", "김", "name", 1, 1000000);
    QVERIFY(kim.json["total"].toInt() > 0);
    for (const QJsonValue &v : kim.json["info"].toArray())
        QVERIFY(v.toObject()["name"].toString().contains("김"));
    const QString someNumber = rows[3].toObject()["phone"].toString();
    // Searches for the last four characters of a number known to be in the list, so at least that
    // row must be found.
    const Answer byPhone = diary("", "", someNumber.right(4), "phone", 1, 1000000);
    QVERIFY(byPhone.json["total"].toInt() >= 1);
    // A pattern character is a character, not a wildcard; an unknown field is refused.
    QCOMPARE(diary("", "", "%", "name", 1, 15).json["total"].toInt(), 0);
    QVERIFY(!diary("", "", "김", "memo1", 1, 15).ok());
    QVERIFY(!diary("", "", "", "name", 1, 1000001).ok());
    // Page 99 would start at row 1470 of 1000, and the answer is an empty list.
    QCOMPARE(diary("", "", "", "name", 99, 15).json["info"].toArray().size(), 0);
}

// Three rows for each of seven endpoints, followed by single cases that fit one endpoint only. The
// fields are made so that one thing is wrong in each request.
void TestService::refusalsPerEndpoint_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("usercode"); // "@" for the demo account's
    QTest::addColumn<bool>("multipart");
    QTest::addColumn<QStringList>("more"); // name, value, ...
    const QStringList none;
    const struct
    {
        const char *path, *mode;
        bool multipart;
    } endpoints[] = {{"sendphone", "list", false}, {"mymsg", "list", false}, {"imgfile", "img", true},
                     {"sendsms", "send", true},    {"group", "list", false}, {"diary", "list", false},
                     {"member", "info", false}};
    for (const auto &e : endpoints) {
        const QString path = QString("/flatformconn/%1.php").arg(e.path);
        // The type is sent to each endpoint although only the group list is known here to need it;
        // without it the group rows could be refused for the missing type.
        QTest::addRow("%s unknown usercode", e.path)
            << path << e.mode << "not-a-code" << e.multipart << QStringList{"type", "1"};
        QTest::addRow("%s no usercode", e.path)
            << path << e.mode << "" << e.multipart << QStringList{"type", "1"};
        QTest::addRow("%s wrong mode", e.path) << path << "bogus"
                                               << "@" << e.multipart << QStringList{"type", "1"};
    }
    QTest::newRow("version wrong mode") << "/flatformconn/version.php"
                                        << "list"
                                        << "" << false << none;
    QTest::newRow("login without mode") << "/flatformconn/login.php"
                                        << ""
                                        << "" << false << QStringList{"userid", "demo", "userpw", "x"};
    QTest::newRow("group of no type") << "/flatformconn/group.php"
                                      << "list"
                                      << "@" << false << none;
    QTest::newRow("group of type 3") << "/flatformconn/group.php"
                                     << "list"
                                     << "@" << false << QStringList{"type", "3"};
    QTest::newRow("mymsg page 0") << "/flatformconn/mymsg.php"
                                  << "list"
                                  << "@" << false << QStringList{"page", "0"};
    // The usercode and the fields are in order, so it is the unknown message code that must be
    // refused.
    QTest::newRow("mymsg edit unknown")
        << "/flatformconn/mymsg.php"
        << "edit"
        << "@" << false << QStringList{"mymsgcode", "999999", "title", "t", "msg", "m"};
    QTest::newRow("sendsms without file") << "/flatformconn/sendsms.php"
                                          << "send"
                                          << "@" << true << QStringList{"datamode", "zip"};
}

void TestService::refusalsPerEndpoint()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(QString, usercode);
    QFETCH(bool, multipart);
    QFETCH(QStringList, more);
    Fields fields;
    // An empty mode or usercode is left out of the form altogether, so those rows test a missing
    // field and not an empty one.
    if (!mode.isEmpty())
        fields << qMakePair(QStringLiteral("mode"), mode);
    if (!usercode.isEmpty())
        fields << qMakePair(QStringLiteral("usercode"), usercode == "@" ? m_usercode : usercode);
    // Takes names and values in pairs. The bound stops before a last name that has no value.
    for (int i = 0; i + 1 < more.size(); i += 2)
        fields << qMakePair(more[i], more[i + 1]);
    Client c(m_service);
    const Answer a = multipart ? c.multipart(path, fields, {}) : c.post(path, fields);
    QCOMPARE(a.status, 200);
    QVERIFY(a.isJson);
    QVERIFY(a.json["code"].isDouble());
    QVERIFY(a.json["code"] != QJsonValue(200));
    QVERIFY(!a.json["msg"].toString().isEmpty());
    // A refusal must not carry any of the keys that belong to a successful answer, not even with
    // empty values.
    for (const char *key : {"info", "myinfo", "filename", "total", "latest_ver"})
        QVERIFY2(!a.json.contains(key), key);
}

void TestService::version_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("url"); // "@" for the service's own installer
    QTest::addColumn<int>("size");    // installer bytes, -1 for none
    QTest::addColumn<bool>("chunked");
    QTest::newRow("defaults") << QStringList() << "2.1.7.3"
                              << "@" << -1 << false;
    QTest::newRow("newer with installer")
        << QStringList{"--latest-ver", "2.1.10", "--installer-size", "300000"} << "2.1.10"
        << "@" << 300000 << false;
    QTest::newRow("without length") << QStringList{"--latest-ver", "2.2", "--installer-size", "70000",
                                                   "--installer-no-length"}
                                    << "2.2"
                                    << "@" << 70000 << true;
    QTest::newRow("small installer") << QStringList{"--installer-size", "500"} << "2.1.7.3"
                                     << "@" << 500 << false;
    QTest::newRow("other address") << QStringList{"--download-url", "https://127.0.0.1:9/x.exe"} << "2.1.7.3"
                                   << "https://127.0.0.1:9/x.exe" << -1 << false;
}

// The version and the installer are start options, so each row runs a service of its own. The test
// follows the announced address and checks the download against the row.
void TestService::version()
{
    QFETCH(QStringList, args);
    QFETCH(QString, latest);
    QFETCH(QString, url);
    QFETCH(int, size);
    QFETCH(bool, chunked);
    StandInService s;
    QVERIFY2(s.start(args), qPrintable(s.error()));
    Client c(s);
    const Answer a = c.post("/flatformconn/version.php", {{"mode", "version"}, {"site", "2"}});
    QVERIFY(a.ok());
    QCOMPARE(a.json["latest_ver"].toString(), latest);
    const QString downloadUrl = a.json["download_url"].toString();
    QCOMPARE(downloadUrl, url == "@" ? s.origin() + "/download/plumora_setup.exe" : url);
    // An address given from outside is only passed on in the answer; nothing listens there for the
    // test to fetch.
    if (url != "@")
        return;
    // Only the path is taken, because Client::get() puts the origin in front of it.
    const Answer d = c.get(QUrl(downloadUrl).path());
    // Without an installer the service still announces its usual address, and the download itself
    // answers 404.
    if (size < 0) {
        QCOMPARE(d.status, 404);
        return;
    }
    QCOMPARE(d.status, 200);
    QCOMPARE(d.body.size(), size);
    QVERIFY(d.body.startsWith("MZ"));
    // The two checks belong together: a download announces its length or comes in chunks, and not
    // both. A client that shows progress has to cope without a length.
    QCOMPARE(d.header("Content-Length").isEmpty(), chunked);
    QCOMPARE(d.header("Transfer-Encoding") == "chunked", chunked);
}

void TestService::servicePages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("ids");
    // The elements shared by all pages except the popup, whose row lists its own.
    const QStringList common{"alert-btn", "confirm-btn",   "confirm-result", "popup-btn",
                             "print-btn", "download-link", "channel-status"};
    QTest::newRow("keepalive") << "/appweb2/keepalive.php" << (common + QStringList{"keepalive-status"});
    QTest::newRow("msglist") << "/appweb2/msglist.html"
                             << (common + QStringList{"history-table", "history-total"});
    QTest::newRow("orderlist") << "/appweb2/orderlist.html" << (common + QStringList{"order-table"});
    QTest::newRow("myuser") << "/appweb2/myuser.html" << (common + QStringList{"user-table"});
    QTest::newRow("myinfo") << "/appweb2/myinfo.html"
                            << (common + QStringList{"myinfo-table", "myinfo-money", "sender-table"});
    QTest::newRow("popup") << "/appweb2/popup.html"
                           << QStringList{"print-btn", "close-btn", "popup-title", "channel-status"};
}

// Two clients on one service: `browser` holds the demo session and `stranger` has none, so the
// same address can be tried with and without the cookie.
void TestService::servicePages()
{
    QFETCH(QString, path);
    QFETCH(QStringList, ids);
    Client browser(m_service), stranger(m_service);
    QVERIFY(!login(browser, m_service.demoId(), m_service.demoPassword()).isEmpty());
    const QString query = "?usercode=" + m_usercode + "&userid=demo";
    // The test runs once per page, and an id can be added only once, so the account's id is
    // derived from the path.
    const QString other = newAccount("pages" + QString::number(qHash(path)));

    // Without the session, with another account's query, or without a query: refused.
    QCOMPARE(stranger.get(path + query).status, 403);
    // The session is valid here, but the usercode in the query belongs to someone else: the two
    // must name the same account.
    QCOMPARE(browser.get(path + "?usercode=" + other + "&userid=demo").status, 403);
    QCOMPARE(browser.get(path + "?usercode=" + m_usercode + "&userid=other").status, 403);
    QCOMPARE(browser.get(path).status, 403);

    const Answer page = browser.get(path + query);
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    for (const QString &id : ids)
        QVERIFY2(page.body.contains("id=\"" + id.toUtf8() + "\""), qPrintable(id));
    // The page loads the channel client itself and reports activity through it.
    QVERIFY(page.body.contains("src=\"/appweb2/js/qwebchannel.js\""));
    // Fetched by the client without a session: the scripts are open, unlike the pages that load
    // them.
    const Answer script = stranger.get("/appweb2/js/page.js");
    for (const char *needle :
         {"new QWebChannel(qt.webChannelTransport", "onUserActivity", "triggerPrint", "'click'", "'keydown'",
          "console.log", "console.warn", "console.error", "window.close()", "window.open("})
        QVERIFY2(script.body.contains(needle), needle);
    const Answer qwc = stranger.get("/appweb2/js/qwebchannel.js");
    QCOMPARE(qwc.status, 200);
    QVERIFY(qwc.body.contains("QWebChannel = function"));

    if (path.endsWith("msglist.html")) {
        // The rows of the seeded history. A test that sent something successfully as the demo
        // account on this service would change the count.
        QCOMPARE(page.body.count("class=\"history-row\""), 4); // the demo history
        const int link = page.body.indexOf("id=\"download-link\" href=\"");
        // 25 is the length of the text searched for, up to and including the opening quote of the
        // href, so the copy begins with the address itself. Changing that text means changing the
        // number.
        QByteArray href = page.body.mid(link + 25);
        // Inside the attribute the ampersands are written as entities, and they must be turned
        // back before the address can be requested.
        href = href.left(href.indexOf('"')).replace("&amp;", "&");
        const Answer xlsx = browser.get(QString::fromUtf8(href));
        QCOMPARE(xlsx.status, 200);
        QVERIFY(xlsx.header("Content-Disposition").startsWith("attachment;"));
        QVERIFY(xlsx.header("Content-Disposition").contains(".xlsx"));
        // An .xlsx file is a ZIP archive, and those begin with the letters PK.
        QVERIFY(xlsx.body.startsWith("PK"));
        QCOMPARE(stranger.get(QString::fromUtf8(href)).status, 403);
    }
}

// Walks through the pages as a browser would, with cookies and form tokens, and then uses the same
// account through the program's endpoints to see that the changes made on the pages take effect
// there.
void TestService::browserPagesAndRejectList()
{
    Client browser(m_service);
    for (const char *path : {"/member/findpw.html", "/member/agree.html", "/order/order.html",
                             "/rboard/rboard.html?db=notice", "/flatformconn/notice.php"})
        QCOMPARE(browser.get(path).status, 200);
    QVERIFY(browser.get("/flatformconn/notice.php").body.contains("id=\"notice-list\""));

    const QString code = newAccount("denier", {"--money", "1000", "--sender", "0311114444"});
    // Without a session the page asks for a login, which comes back to it.
    Answer page = browser.get("/plumolist/denylist.html");
    QVERIFY(page.body.contains("id=\"login-form\""));
    Answer wrong = browser.post(
        "/member/login.php", {{"userid", "denier"}, {"userpw", "bad"}, {"next", "/plumolist/denylist.html"}});
    QVERIFY(wrong.body.contains("id=\"login-error\""));
    Answer in =
        browser.post("/member/login.php",
                     {{"userid", "denier"}, {"userpw", "pw-denier"}, {"next", "/plumolist/denylist.html"}});
    // Status 303 tells the browser to fetch the next page with GET, so reloading it does not send
    // the login form again.
    QCOMPARE(in.status, 303);
    QCOMPARE(in.header("Location"), QByteArray("/plumolist/denylist.html"));
    // An address that begins with two slashes names another host, even though it looks like a
    // path. The service replaces it with its own page.
    QCOMPARE(browser
                 .post("/member/login.php",
                       {{"userid", "denier"}, {"userpw", "pw-denier"}, {"next", "//elsewhere.test/"}})
                 .header("Location"),
             QByteArray("/plumolist/denylist.html"));
    const Answer injected =
        browser.post("/member/login.php",
                     {{"userid", "denier"}, {"userpw", "pw-denier"}, {"next", "/x\r\nSet-Cookie: a=b"}});
    QCOMPARE(injected.status, 303);
    // The line break must not reach the header. The whole value is dropped for the usual page, not
    // just the part after the break.
    QCOMPARE(injected.header("Location"), QByteArray("/plumolist/denylist.html"));
    page = browser.get("/plumolist/denylist.html");
    QVERIFY(page.body.contains("id=\"deny-form\""));
    const QRegularExpression tokenRe("name=\"token\" value=\"([0-9a-f]+)\"");
    // Read from the page that was fetched after the login, since the form and its token are not
    // shown before that.
    const QString token = tokenRe.match(QString::fromUtf8(page.body)).captured(1);
    QVERIFY(!token.isEmpty());

    // A forged form changes nothing; the real one adds the mobile numbers and reports the rest.
    Answer forged =
        browser.post("/plumolist/denylist.html", {{"token", "0000"}, {"numbers", "010-9100-0001"}});
    QVERIFY(!forged.body.contains("data-code=\"01091000001\""));
    Answer added = browser.post("/plumolist/denylist.html",
                                {{"token", token}, {"numbers", "010-9100-0001\n02-123-4567\n01091000002"}});
    QVERIFY(added.body.contains("data-code=\"01091000001\""));
    // Two of the three lines are mobile numbers and the landline number is the one error; the good
    // lines are kept although one is wrong.
    QVERIFY(added.body.contains("2건 등록, 1건 오류"));

    // The admin command takes any written form of a mobile number.
    QCOMPARE(m_service.admin({"add-reject", "--id", "denier", "--phone", "+82 10-9100-0003"}), 0);
    Client app(m_service);
    const QByteArray record =
        sendRecord({{"sendernum", "0311114444"},
                    {"phone", QJsonArray{"010-9100-0001", "010-9100-0002", "010-9100-0003"}},
                    {"name", QJsonArray{}}});
    Answer a = app.multipart("/flatformconn/sendsms.php",
                             {{"mode", "send"}, {"datamode", "zip"}, {"usercode", code}},
                             {{"msgfile", "p.txt", "application/json", gzip(record)}});
    QVERIFY(a.ok());
    // All three numbers are on the list, two from the page and one from the admin command. The job
    // is still accepted, unlike one that names no recipients at all.
    QCOMPARE(a.json["denyphone"], QJsonValue(3));
    // Without the reject option the list does not apply.
    QByteArray noDeny = record;
    // Depends on the exact spacing that sendRecord() writes. If it changed, nothing would be
    // replaced and the count would stay at 3.
    noDeny.replace("\"denyoption\": \"Y\"", "\"denyoption\": \"\"");
    a = app.multipart("/flatformconn/sendsms.php",
                      {{"mode", "send"}, {"datamode", "zip"}, {"usercode", code}},
                      {{"msgfile", "p.txt", "application/json", gzip(noDeny)}});
    QCOMPARE(a.json["denyphone"], QJsonValue(0));

    // The phone-number page registers a sender that the next send may use.
    page = browser.get("/myinfo/phonelist.html");
    const QString phoneToken = tokenRe.match(QString::fromUtf8(page.body)).captured(1);
    browser.post("/myinfo/phonelist.html", {{"token", phoneToken}, {"phone", "031-555-6666"}});
    const Answer senders = app.post("/flatformconn/sendphone.php", {{"mode", "list"}, {"usercode", code}});
    // One sender from the creation of the account and one from the page.
    QCOMPARE(senders.json["info"].toArray().size(), 2);
}

// Each fault is a kind, with an argument after "=" where it needs one, and applies to the path it
// is started with. The member endpoint serves for most of them because it answers from a usercode
// alone.
void TestService::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path");
    const QString login = "/flatformconn/login.php", member = "/flatformconn/member.php";
    QTest::newRow("status") << "status=500" << member;
    QTest::newRow("notjson") << "notjson" << member;
    QTest::newRow("nokey") << "nokey=myinfo" << member;
    // A plain value puts the code into the answer as text, and the prefix "num:" in the next row
    // makes it a number.
    QTest::newRow("code as text") << "code=200" << member;
    QTest::newRow("code as number") << "code=num:500" << member;
    QTest::newRow("set a key") << "set=myinfo:[1,{\"a\":null}]" << member;
    QTest::newRow("delay") << "delay=600" << member;
    QTest::newRow("redirect") << "redirect=https://127.0.0.1:9/elsewhere" << member;
    QTest::newRow("stall") << "stall" << member;
    QTest::newRow("nocookie") << "nocookie" << login;
    // The page is requested without a session, which would normally give 403, so the 503 can only
    // come from the fault.
    QTest::newRow("page status") << "status=503"
                                 << "/appweb2/keepalive.php";
}

void TestService::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, path);
    StandInService s;
    QVERIFY2(s.start({"--fault", path + ":" + fault}), qPrintable(s.error()));
    Client c(s);
    // Taken from the admin command and not from a login, so that the setup does not depend on an
    // endpoint that may have a fault itself.
    const QString code =
        adminJson(s, {"show-account", "--id", "demo"}).toObject()["myinfo"].toObject()["usercode"].toString();
    const Fields fields = path == "/flatformconn/login.php"
                              ? Fields{{"mode", "login"}, {"userid", "demo"}, {"userpw", s.demoPassword()}}
                              : Fields{{"mode", "info"}, {"usercode", code}};
    // Only the stalled answer gets a short time limit, because it would otherwise hold the test
    // for the full minute.
    const Answer a =
        path.startsWith("/appweb2/") ? c.get(path) : c.post(path, fields, fault == "stall" ? 1500 : 60000);
    const QString kind = fault.section('=', 0, 0);
    if (kind == "status") {
        QCOMPARE(a.status, fault.section('=', 1).toInt());
        return;
    }
    if (kind == "notjson") {
        QCOMPARE(a.status, 200);
        QVERIFY(!a.isJson);
    } else if (kind == "nokey") {
        QVERIFY(a.ok());
        QVERIFY(!a.json.contains("myinfo"));
    } else if (fault == "code=200") {
        QCOMPARE(a.json["code"], QJsonValue("200"));
    } else if (kind == "code") {
        QCOMPARE(a.json["code"], QJsonValue(500));
        // Only the code was changed; the data of the normal answer is still there beside it. A
        // client has to go by the code.
        QVERIFY(a.json.contains("myinfo"));
    } else if (kind == "set") {
        QVERIFY(a.ok());
        QCOMPARE(a.json["myinfo"], QJsonValue(QJsonArray{1, QJsonObject{{"a", QJsonValue::Null}}}));
    } else if (kind == "delay") {
        QVERIFY(a.ok());
        QVERIFY(a.elapsedMs >= 600);
    } else if (kind == "redirect") {
        // Visible only because the client does not follow redirects. The address in the fault has
        // no service behind it.
        QCOMPARE(a.status, 302);
        QCOMPARE(a.header("Location"), QByteArray("https://127.0.0.1:9/elsewhere"));
    } else if (kind == "stall") {
        // The client gives up after 1.5 seconds; ten leave room for a slow machine and still tell
        // this from the usual limit of 60.
        QVERIFY(a.elapsedMs < 10000);
        QVERIFY(a.error != QNetworkReply::NoError); // aborted by the client's time limit
        // The stall holds that answer only: the service still serves others.
        Client other(s);
        QVERIFY(other.post("/flatformconn/version.php", {{"mode", "version"}}).ok());
    } else if (kind == "nocookie") {
        QVERIFY(a.ok());
        QVERIFY(a.json.contains("myinfo"));
        // The login itself succeeds, so a client meets an account it may use without a session for
        // the pages.
        QVERIFY(a.header("Set-Cookie").isEmpty());
    }
}

void TestService::limitsAndMethods()
{
    Client c(m_service);
    // Two MiB of text are refused by the size of the request, with HTTP status 413, unlike the
    // text below that is too long as a message.
    const Answer big =
        c.post("/flatformconn/mymsg.php",
               {{"mode", "add"}, {"usercode", m_usercode}, {"title", "t"}, {"msg", QString(2 << 20, 'a')}});
    QCOMPARE(big.status, 413);
    QVERIFY(!big.ok());
    // The usercode is valid, so the method is the reason for the refusal, and the account's data
    // must not be in the answer.
    const Answer get = c.get("/flatformconn/member.php?mode=info&usercode=" + m_usercode);
    QCOMPARE(get.status, 405);
    QVERIFY(!get.json.contains("myinfo"));
    QCOMPARE(c.get("/flatformconn/nothing.php").status, 404);
    // Each of these characters takes 3 bytes in UTF-8 and 9 in the form, so the text is about 36
    // KB: small enough as a request, but one message text the service turns down in the body with
    // status 200.
    const Answer longText = c.post(
        "/flatformconn/mymsg.php",
        {{"mode", "add"}, {"usercode", m_usercode}, {"title", "t"}, {"msg", QString(4001, QChar(0xAC00))}});
    QCOMPARE(longText.status, 200);
    QVERIFY(!longText.ok());
    // A text of 1,000 Korean characters is over 8 KiB as a form and still fine.
    QVERIFY(c.post("/flatformconn/mymsg.php", {{"mode", "add"},
                                               {"usercode", m_usercode},
                                               {"title", "t"},
                                               {"msg", QString(1000, QChar(0xAC00))}})
                .ok());
    // The 13 seeded messages and the one just added. The two refused texts must not count, but the
    // check is a lower bound and tolerates further additions.
    QVERIFY(c.post("/flatformconn/mymsg.php", {{"mode", "list"}, {"usercode", m_usercode}})
                .json["total"]
                .toVariant()
                .toInt() >= 14);

    QByteArray out;
    // The exit code is the only sign of failure that the helpers above look at, so each failing
    // command has to return something other than 0.
    QVERIFY(m_service.admin({"add-account", "--id", "demo", "--password", "x"}, &out) != 0); // taken
    QVERIFY(m_service.admin({"set-money", "--id", "nobody", "--money", "1"}, &out) != 0);
    QVERIFY(m_service.admin({"no-such-command"}, &out) != 0);
}

void TestService::recordsRequestsInOrder()
{
    Client c(m_service);
    c.post("/flatformconn/sendphone.php",
           {{"mode", "list"}, {"usercode", m_usercode}, {"empty", ""}, {"plus", "a+b&c"}});
    // The service has recorded the requests of all earlier tests too, so the query is narrowed to
    // this path and to the last entry.
    const QJsonArray recs =
        adminJson(m_service, {"requests", "--path", "/flatformconn/sendphone.php", "--last", "1"}).toArray();
    QCOMPARE(recs.size(), 1);
    const QJsonObject r = recs[0].toObject();
    const QJsonArray fields = r["fields"].toArray();
    // The empty field is counted: the record keeps what was sent, in order, and does not leave out
    // fields without a value.
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[0].toArray()[0].toString(), QStringLiteral("mode"));
    QCOMPARE(fields[2].toArray()[0].toString(), QStringLiteral("empty"));
    QCOMPARE(fields[2].toArray()[1].toString(), QString());
    // The record holds the decoded value, so the plus and the ampersand must have survived the
    // trip through the form encoding.
    QCOMPARE(fields[3].toArray()[1].toString(), QStringLiteral("a+b&c"));
    bool userAgent = false;
    for (const QJsonValue &h : r["headers"].toArray())
        userAgent = userAgent ||
                    (h.toArray()[0].toString() == "User-Agent" && h.toArray()[1].toString() == "Plumora PC");
    QVERIFY(userAgent);

    c.multipart("/flatformconn/imgfile.php", {{"mode", "img"}, {"usercode", m_usercode}},
                {{"imgfile", "a.jpg", "image/jpeg", jpeg()}});
    const QJsonObject mp =
        adminJson(m_service, {"requests", "--path", "/flatformconn/imgfile.php", "--last", "1"})
            .toArray()[0]
            .toObject();
    const QJsonArray parts = mp["parts"].toArray();
    // Two plain fields and then the file, in the order in which Client::multipart() appends them.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0].toObject()["name"].toString(), QStringLiteral("mode"));
    // A plain field has no filename and no type, and the record shows both as empty texts.
    QCOMPARE(parts[0].toObject()["filename"].toString(), QString());
    QCOMPARE(parts[0].toObject()["content_type"].toString(), QString());
    QCOMPARE(parts[2].toObject()["filename"].toString(), QStringLiteral("a.jpg"));
    QCOMPARE(parts[2].toObject()["content_type"].toString(), QStringLiteral("image/jpeg"));
    // The file's bytes are recorded as Base64, since JSON text cannot hold them directly. The
    // comparison needs jpeg() to produce the same bytes again.
    QCOMPARE(QByteArray::fromBase64(parts[2].toObject()["data_base64"].toString().toLatin1()), jpeg());
}

// Runs with a core application object, which gives the network classes the event loop they need.
// No display is required: QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
