// The service request helpers: answer envelope, form fields, and http_post_taranfer on the wire.
#include "config/cfg.h"
#include "lib/func.h"
#include "support/log_capture.h"
#include "support/stand_in_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestServiceRequests : public QObject
{
    Q_OBJECT

private slots:
    void codeOk_data();
    void codeOk();
    void parseJsonObject_data();
    void parseJsonObject();
    void formFieldsKeepOrderAndAbsence();
};

void TestServiceRequests::codeOk_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("number 200") << QByteArray(R"({"code":200})") << true;
    QTest::newRow("number 200.0") << QByteArray(R"({"code":200.0})") << true;
    QTest::newRow("text 200") << QByteArray(R"({"code":"200"})") << false;
    QTest::newRow("other number") << QByteArray(R"({"code":201})") << false;
    QTest::newRow("true") << QByteArray(R"({"code":true})") << false;
    QTest::newRow("null") << QByteArray(R"({"code":null})") << false;
    QTest::newRow("missing") << QByteArray(R"({"msg":"x"})") << false;
    QTest::newRow("nested") << QByteArray(R"({"code":[200]})") << false;
}

void TestServiceRequests::codeOk()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QCOMPARE(service_code_ok(parse_json_object(answer.toStdString())), ok);
}

void TestServiceRequests::parseJsonObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("object");
    QTest::newRow("object") << QByteArray(R"({"code":200,"msg":"정상"})") << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("array") << QByteArray("[1,2]") << false;
    QTest::newRow("number") << QByteArray("200") << false;
    QTest::newRow("html") << QByteArray("<html><body>error</body></html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("cut short") << QByteArray(R"({"code":200,"ms)") << false;
}

void TestServiceRequests::parseJsonObject()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, object);
    try {
        const QJsonObject answer = parse_json_object(body.toStdString());
        QVERIFY(object);
        if (!answer.isEmpty())
            QCOMPARE(answer.value(QStringLiteral("msg")).toString(), QStringLiteral("정상"));
    } catch (const std::runtime_error &e) {
        QVERIFY2(!object, e.what());
        QVERIFY(std::string(e.what()).size() > 0);
    }
}

void TestServiceRequests::formFieldsKeepOrderAndAbsence()
{
    const auto fields = form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                     {QStringLiteral("absent"), std::nullopt},
                                     {QStringLiteral("empty"), QString()},
                                     {QStringLiteral("title"), QStringLiteral("안내")}});
    QCOMPARE(fields.size(), std::size_t(4));
    QCOMPARE(fields[0].name, std::string("mode"));
    QVERIFY(!fields[1].value);
    QVERIFY(fields[2].value && fields[2].value->empty());
    QCOMPARE(*fields[3].value, QStringLiteral("안내").toStdString());
}

QTEST_GUILESS_MAIN(TestServiceRequests)
#include "test_service_requests.moc"
