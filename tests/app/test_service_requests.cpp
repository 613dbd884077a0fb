// The service request helpers: answer envelope, form fields, and http_post_taranfer on the wire.
#include "config/cfg.h"
#include "core/text/send_record.h"
#include "lib/func.h"
#include "support/log_capture.h"
#include "support/stand_in_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How many of this process's open files are `path` (Linux only; elsewhere 0).
int openHandles(const QString &path)
{
    // Stays 0 off Linux, so the "no handle left" checks pass there without proving anything.
    int count = 0;
#ifdef Q_OS_LINUX
    // The links in /proc/self/fd name resolved paths, so the path is made canonical before
    // comparing. A file that does not exist gives an empty target, which matches nothing: the
    // count is then 0.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Open files appear here as symbolic links. QDir::System keeps links to sockets and pipes in
    // the list; they are harmless, because their targets never equal a file's path.
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (!target.isEmpty() && fd.symLinkTarget() == target)
            ++count;
#else
    Q_UNUSED(path)
#endif
    return count;
}

// Creates missing parent folders first, so a path in a new subfolder of the temporary directory
// works. The QFile is closed when the function returns, so the content is on disk and this helper
// leaves no handle for openHandles to count.
QString writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

} // namespace

class TestServiceRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // QtTest calls the _data slot first and then runs the slot of the same name once for each row
    // it added.
    void codeOk_data();
    void codeOk();
    void parseJsonObject_data();
    void parseJsonObject();
    void formFieldsKeepOrderAndAbsence();

    void taranferUploadsTheFile();
    void taranferSendsAForm();
    void taranferFailures_data();
    void taranferFailures();
    void codeAsTextIsARefusal();
    void sendRecordReachesTheService_data();
    void sendRecordReachesTheService();

private:
    // An empty object means that no request was recorded for the path or that the output could not
    // be read.
    QJsonObject lastRecorded(const QString &path) const;
    QString demoUsercode();

    StandInService m_service; // records requests; version.php answers `code` as the text "200"
    StandInService m_other;   // another authority, on an address its certificate lacks
    QTemporaryDir m_dir;
};

void TestServiceRequests::initTestCase()
{
    // The fault stays on for the whole run, so every version.php answer carries the text code.
    // codeAsTextIsARefusal depends on it; taranferSendsAForm looks only at the HTTP status and the
    // sent body. If this check fails, QtTest runs none of the tests.
    QVERIFY2(m_service.start({QStringLiteral("--record-requests"), QStringLiteral("--fault"),
                              QStringLiteral("/flatformconn/version.php:code=200")}),
             qPrintable(m_service.error()));
    // Port 0 lets the system pick a free port, so the real address has to be read from origin().
    QVERIFY2(m_other.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.2:0")}),
             qPrintable(m_other.error()));
}

void TestServiceRequests::init()
{
    // Runs before each test and each data row. taranferFailures removes PLUMORA_CA_FILE or exports
    // the other service's settings; without this call the next row would start with those
    // leftovers.
    m_service.exportEnvironment();
}

QJsonObject TestServiceRequests::lastRecorded(const QString &path) const
{
    // The requests are read by running the service's own binary in admin mode on the same data
    // folder, as a separate process, while the service keeps running.
    QProcess admin;
    admin.start(StandInService::binaryPath(),
                {QStringLiteral("--data"), m_service.dataDir(), QStringLiteral("admin"),
                 QStringLiteral("requests"), QStringLiteral("--path"), path, QStringLiteral("--last"),
                 QStringLiteral("1")});
    admin.waitForFinished(30000);
    const QJsonArray all = QJsonDocument::fromJson(admin.readAllStandardOutput()).array();
    // Output that is missing or is not a JSON array also ends here as an empty object, and the
    // callers' comparisons on its fields then fail.
    return all.isEmpty() ? QJsonObject() : all.last().toObject();
}

void TestServiceRequests::codeOk_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("number 200") << QByteArray(R"({"code":200})") << true;
    // JSON has one number type, so 200.0 is the same value as 200 and must be accepted.
    QTest::newRow("number 200.0") << QByteArray(R"({"code":200.0})") << true;
    // Same digits, wrong type: a quoted code is not converted to a number.
    QTest::newRow("text 200") << QByteArray(R"({"code":"200"})") << false;
    QTest::newRow("other number") << QByteArray(R"({"code":201})") << false;
    QTest::newRow("true") << QByteArray(R"({"code":true})") << false;
    QTest::newRow("null") << QByteArray(R"({"code":null})") << false;
    // An answer without a code counts as a refusal and must not throw.
    QTest::newRow("missing") << QByteArray(R"({"msg":"x"})") << false;
    QTest::newRow("nested") << QByteArray(R"({"code":[200]})") << false;
}

void TestServiceRequests::codeOk()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    // Each answer in the table is a valid JSON object, so parse_json_object must not throw here
    // and the result depends on service_code_ok alone.
    QCOMPARE(service_code_ok(parse_json_object(answer.toStdString())), ok);
}

void TestServiceRequests::parseJsonObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("object");
    QTest::newRow("object") << QByteArray(R"({"code":200,"msg":"정상"})") << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    // Valid JSON is not enough: an array or a bare number is refused as well, since callers look
    // up fields by name.
    QTest::newRow("array") << QByteArray("[1,2]") << false;
    QTest::newRow("number") << QByteArray("200") << false;
    QTest::newRow("html") << QByteArray("<html><body>error</body></html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Ends in the middle of a key, as a broken transfer would; the complete "code" before the cut
    // must not be returned.
    QTest::newRow("cut short") << QByteArray(R"({"code":200,"ms)") << false;
}

void TestServiceRequests::parseJsonObject()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, object);
    try {
        const QJsonObject answer = parse_json_object(body.toStdString());
        // Getting here means nothing was thrown, which is right only for the rows that expect an
        // object.
        QVERIFY(object);
        // The "{}" row has no msg to compare. For the other object the Korean text shows that the
        // body is read as UTF-8.
        if (!answer.isEmpty())
            QCOMPARE(answer.value(QStringLiteral("msg")).toString(), QStringLiteral("정상"));
    } catch (const std::runtime_error &e) {
        // A refused body must arrive as std::runtime_error. An exception of another type is not
        // caught here and fails the test.
        QVERIFY2(!object, e.what());
        QVERIFY(std::string(e.what()).size() > 0);
    }
}

void TestServiceRequests::formFieldsKeepOrderAndAbsence()
{
    // std::nullopt and QString() are different inputs: the first is a field without a value, the
    // second a field whose value is the empty text.
    const auto fields = form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                     {QStringLiteral("absent"), std::nullopt},
                                     {QStringLiteral("empty"), QString()},
                                     {QStringLiteral("title"), QStringLiteral("안내")}});
    // The absent field keeps its place in the list, so the indexes below match the order given
    // above.
    QCOMPARE(fields.size(), std::size_t(4));
    QCOMPARE(fields[0].name, std::string("mode"));
    QVERIFY(!fields[1].value);
    QVERIFY(fields[2].value && fields[2].value->empty());
    // Values are held as UTF-8 bytes, which is what toStdString() produces.
    QCOMPARE(*fields[3].value, QStringLiteral("안내").toStdString());
}

void TestServiceRequests::taranferUploadsTheFile()
{
    // The length is given because the data holds zero bytes: without it QByteArray would stop
    // after the first 3 of the 19. The closing CR LF is the pair multipart also puts before a
    // boundary, so a sender that trims or miscounts the end would be noticed.
    const QByteArray payload("\x1f\x8b\x08\0\0\0\0\0\x02\xff{\"k\":1}\r\n", 19);
    const QString path =
        writeFile(m_dir.filePath(QStringLiteral("temp data/plumpc_ab12_20240102.txt")), payload);
#ifdef Q_OS_LINUX
    {
        // Without this check a count of 0 after the upload could also mean that openHandles never
        // finds anything.
        QFile held(path);
        QVERIFY(held.open(QIODevice::ReadOnly));
        QCOMPARE(openHandles(path), 1); // the count sees an open file
    }
#endif
    LogCapture log;
    const auto session = make_session();
    const auto response =
        http_post_taranfer(*session, cfg::HOME_URL() + QStringLiteral("/flatformconn/sendsms.php"),
                           form_fields({{QStringLiteral("mode"), QStringLiteral("send")},
                                        {QStringLiteral("datamode"), QStringLiteral("zip")},
                                        {QStringLiteral("usercode"), QStringLiteral("ab12")}}),
                           path);
    QVERIFY(response);
    // Any HTTP status will do. The payload is not a real send record, so this test covers the
    // transport; sendRecordReachesTheService covers the service's verdict.
    QVERIFY(response->status > 0);
    QCOMPARE(log.count(LogLevel::Error), 0);
    QCOMPARE(openHandles(path), 0);

    const QJsonObject request = lastRecorded(QStringLiteral("/flatformconn/sendsms.php"));
    const QJsonArray parts = request.value(QStringLiteral("parts")).toArray();
    // Three form fields and the file make four parts. The file comes last, under the name msgfile.
    QCOMPARE(parts.size(), 4);
    QStringList names;
    for (const QJsonValue &p : parts)
        names << p.toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(names, QStringList({"mode", "datamode", "usercode", "msgfile"}));
    const QJsonObject file = parts.at(3).toObject();
    // Only the last part of the path is sent: the folder "temp data" must not appear.
    QCOMPARE(file.value(QStringLiteral("filename")).toString(), QStringLiteral("plumpc_ab12_20240102.txt"));
    // The type is the same whatever the file's extension or content, here a .txt file with binary
    // data.
    QCOMPARE(file.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/json"));
    // The log keeps part data as base64, so zero bytes survive the JSON and the whole payload can
    // be compared.
    QCOMPARE(QByteArray::fromBase64(file.value(QStringLiteral("data_base64")).toString().toLatin1()),
             payload);
}

void TestServiceRequests::taranferSendsAForm()
{
    const auto session = make_session();
    // With no file path the fields go out as one URL-encoded body instead of multipart parts.
    const auto response =
        http_post_taranfer(*session, cfg::HOME_URL() + QStringLiteral("/flatformconn/version.php"),
                           form_fields({{QStringLiteral("mode"), QStringLiteral("version")},
                                        {QStringLiteral("site"), QStringLiteral("2")},
                                        {QStringLiteral("absent"), std::nullopt}}));
    QVERIFY(response);
    QCOMPARE(response->status, 200L);
    const QJsonObject request = lastRecorded(QStringLiteral("/flatformconn/version.php"));
    // The field without a value is left out altogether, not sent as "absent=", and the others keep
    // their order.
    QCOMPARE(request.value(QStringLiteral("raw_body")).toString(), QStringLiteral("mode=version&site=2"));
}

// No response, one ERROR line in the helper's words without the fields' values, the file let go.
void TestServiceRequests::taranferFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("authority not trusted") << "untrusted";
    QTest::newRow("host not in certificate") << "host";
    QTest::newRow("file missing") << "nofile";
    QTest::newRow("nothing listening") << "closed";
}

void TestServiceRequests::taranferFailures()
{
    QFETCH(QString, failure);
    // The defaults describe an upload that could work. Each row then spoils one thing, before
    // make_session is called, so the error can come only from that.
    QString url = cfg::HOME_URL() + QStringLiteral("/flatformconn/sendsms.php");
    QString path = writeFile(m_dir.filePath(QStringLiteral("payload.txt")), "{}");
    if (failure == QLatin1String("untrusted")) {
        qunsetenv("PLUMORA_CA_FILE");
    } else if (failure == QLatin1String("host")) {
        // The other service's settings are exported so that its authority is accepted and only the
        // address mismatch is left to fail. The copy of origin() is needed because replace()
        // changes the string in place.
        m_other.exportEnvironment();
        url = QString(m_other.origin()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")) +
              QStringLiteral("/flatformconn/sendsms.php");
    } else if (failure == QLatin1String("nofile")) {
        // No test may create this name in the shared folder.
        path = m_dir.filePath(QStringLiteral("never written.txt"));
    } else {
        // Listening without a port number gets a free one from the system. The probe closes at the
        // end of this branch, so by the time of the upload the port is known and nothing listens
        // on it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("https://127.0.0.1:%1/flatformconn/sendsms.php").arg(probe.serverPort());
    }
    LogCapture log;
    const auto session = make_session();
    const QString secret = QStringLiteral("s3cr3t-usercode");
    const auto response = http_post_taranfer(
        *session, url,
        form_fields({{QStringLiteral("mode"), QStringLiteral("send")}, {QStringLiteral("usercode"), secret}}),
        path);
    QVERIFY(!response);
    const QStringList errors = log.messages(LogLevel::Error);
    // One failure gives exactly one line, not one for each layer that noticed it.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("http_post_taranfer 오류 : ")),
             qPrintable(errors.first()));
    // There must be text after the prefix, so the line also gives a reason.
    QVERIFY(errors.first().size() > QStringLiteral("http_post_taranfer 오류 : ").size());
    // Checks the lines of every level, not just the errors, for the field's value.
    QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(secret));
    // A failed upload must let go of the file too. In the missing-file row this is 0 in any case.
    QCOMPARE(openHandles(path), 0);
}

void TestServiceRequests::codeAsTextIsARefusal()
{
    // The fault sets version.php's code to the text "200"; member.php answers the number.
    const auto login = make_session();
    const plat::http::Response loggedIn =
        service_post(login.get(), QStringLiteral("/flatformconn/login.php"),
                     form_fields({{QStringLiteral("mode"), QStringLiteral("login")},
                                  {QStringLiteral("userid"), m_service.demoId()},
                                  {QStringLiteral("userpw"), m_service.demoPassword()}}),
                     plat::http::Timeouts::none());
    const QJsonObject account = parse_json_object(loggedIn.body);
    QVERIFY(service_code_ok(account));
    const QString usercode =
        account.value(QStringLiteral("myinfo")).toObject().value(QStringLiteral("usercode")).toString();

    // Posted without a session, so nothing from the login above may travel with it; the header
    // check below confirms this.
    const plat::http::Response balance =
        service_post(nullptr, QStringLiteral("/flatformconn/member.php"),
                     form_fields({{QStringLiteral("mode"), QStringLiteral("info")},
                                  {QStringLiteral("usercode"), usercode}}),
                     plat::http::Timeouts::none());
    QCOMPARE(balance.status, 200L);
    QVERIFY(service_code_ok(parse_json_object(balance.body)));
    const QJsonObject sent = lastRecorded(QStringLiteral("/flatformconn/member.php"));
    QVERIFY(!QJsonDocument(sent.value(QStringLiteral("headers")).toArray()).toJson().contains("Cookie"));
    // Headers are recorded as name and value pairs. Compact output keeps a pair on one line so
    // that it can be searched as text; this check also fails if no request was recorded, which the
    // Cookie check alone would not show.
    QVERIFY(QJsonDocument(sent.value(QStringLiteral("headers")).toArray())
                .toJson(QJsonDocument::Compact)
                .contains(R"(["User-Agent","Plumora PC"])"));

    const plat::http::Response version =
        service_post(nullptr, QStringLiteral("/flatformconn/version.php"),
                     form_fields({{QStringLiteral("mode"), QStringLiteral("version")},
                                  {QStringLiteral("site"), QStringLiteral("2")}}));
    QCOMPARE(version.status, 200L);
    const QJsonObject answer = parse_json_object(version.body);
    QCOMPARE(answer.value(QStringLiteral("code")).toString(), QStringLiteral("200"));
    // HTTP status 200 and a code reading "200" are still not success, because the code is text.
    QVERIFY(!service_code_ok(answer));
}

// Logs in with a session of its own on each call. If the answer lacks a field on the way, the
// chained lookups end in an empty string, which the caller checks for.
QString TestServiceRequests::demoUsercode()
{
    const auto session = make_session();
    const plat::http::Response answer =
        service_post(session.get(), QStringLiteral("/flatformconn/login.php"),
                     form_fields({{QStringLiteral("mode"), QStringLiteral("login")},
                                  {QStringLiteral("userid"), m_service.demoId()},
                                  {QStringLiteral("userpw"), m_service.demoPassword()}}));
    return parse_json_object(answer.body)
        .value(QStringLiteral("myinfo"))
        .toObject()
        .value(QStringLiteral("usercode"))
        .toString();
}

// The record as the send worker writes it, uploaded as the worker does: the service takes it and
// answers the counts the send panel reports.
void TestServiceRequests::sendRecordReachesTheService_data()
{
    QTest::addColumn<bool>("merge");
    QTest::newRow("general list") << false;
    QTest::newRow("merge") << true;
}

void TestServiceRequests::sendRecordReachesTheService()
{
    QFETCH(bool, merge);
    const QString usercode = demoUsercode();
    QVERIFY(!usercode.isEmpty());
    core::SendRecord record;
    record.msgtype = 2;
    record.sendernum = QStringLiteral("0212345678");
    // One number twice, one the service rejects as not a number it can use, and one on the reject
    // list. The lists filled below are matched to these four by position.
    record.phone = QStringList{QStringLiteral("010-3100-0001"), QStringLiteral("010-3100-0001"),
                               QStringLiteral("02-123-4567"), QStringLiteral("010-9999-0000")};
    // Quotes, a backslash, line breaks, tabs and an emoji outside the BMP all have to survive JSON
    // escaping and the upload.
    record.msgtitle = QStringLiteral("\"안내\" \\ 제목");
    record.msgcontent = QStringLiteral("[이름]님\n\t안녕하세요 😀 <<이름>>");
    if (merge) {
        // In a merge each recipient has a finished text of their own, so no names are needed.
        record.msgcontents = QStringList{QStringLiteral("가"), QStringLiteral("나"), QStringLiteral("다"),
                                         QStringLiteral("라")};
        record.allowphone = QStringLiteral("Y");
    } else {
        record.name =
            QStringList{QStringLiteral("김"), QString(), QStringLiteral("박"), QStringLiteral("최")};
    }
    // A fixed time keeps the file name the same on every run.
    const QString path =
        m_dir.filePath(core::payloadFileName(usercode, QDateTime(QDate(2024, 1, 15), QTime(13, 45, 1))));
    writeFile(path, core::buildSendPayload(record));

    const auto session = make_session();
    const auto response =
        http_post_taranfer(*session, cfg::HOME_URL() + QStringLiteral("/flatformconn/sendsms.php"),
                           form_fields({{QStringLiteral("mode"), QStringLiteral("send")},
                                        {QStringLiteral("datamode"), QStringLiteral("zip")},
                                        {QStringLiteral("usercode"), usercode}}),
                           path);
    QVERIFY(response);
    QCOMPARE(response->status, 200L);
    const QJsonObject answer = parse_json_object(response->body);
    QVERIFY2(service_code_ok(answer), response->body.c_str());
    // The repeat counts only without "중복번호허용"; 010-9999-0000 is on the demo reject list.
    const int repeats = merge ? 0 : 1;
    // General list: 4 in total, 1 repeat, 1 bad number and 1 rejected give 3 failures. Merge
    // allows the repeat, so 2 failures.
    const QList<QPair<QString, int>> counts{{QStringLiteral("total"), 4},
                                            {QStringLiteral("fail"), 2 + repeats},
                                            {QStringLiteral("samenumber"), repeats},
                                            {QStringLiteral("notnumber"), 1},
                                            {QStringLiteral("denyphone"), 1}};
    // Compared as JSON values, so a count sent as text, such as "4", does not pass.
    for (const auto &[key, count] : counts)
        QVERIFY2(answer.value(key) == QJsonValue(count), qPrintable(key));

    QByteArray out;
    QCOMPARE(m_service.admin({QStringLiteral("show-jobs"), QStringLiteral("--id"), m_service.demoId()}, &out),
             0);
    const QJsonArray jobs = QJsonDocument::fromJson(out).array();
    QVERIFY(!jobs.isEmpty());
    // Both rows send to the same running service, so the list may already hold the earlier row's
    // job; the last entry is taken as this one.
    const QJsonObject job = jobs.last().toObject();
    // The service must have stored exactly the serialized record, byte for byte, whatever form
    // buildSendPayload gave it for the upload.
    QCOMPARE(job.value(QStringLiteral("payload")).toString().toUtf8(), core::serializeSendRecord(record));
    const QJsonArray messages = job.value(QStringLiteral("messages")).toArray();
    // What is left after the failures: 4 - 2 - 1 = 1 message for the general list, 4 - 2 - 0 = 2
    // for the merge.
    QCOMPARE(messages.size(), 4 - 2 - repeats);
    // In the general list [이름] becomes the first recipient's name, while <<이름>> stays as written.
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
             merge ? QStringLiteral("가") : QStringLiteral("김님\n\t안녕하세요 😀 <<이름>>"));
}

// Needs an event loop but no windows, so it runs without a display. The moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceRequests)
#include "test_service_requests.moc"
