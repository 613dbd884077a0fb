// The stand-in's address book: the seeded and the hand-made books of the admin commands, and the
// list answers written straight as text (escaping, nulls, group names, faults on those answers).
#include "support/stand_in_service.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

// isJson is true only when the body parses as a JSON object. For an array or broken text json
// stays empty, so its values read as undefined, and body still holds the raw bytes for a failure
// message.
struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonObject json;
    bool isJson = false;
};

// Sends form posts to the service and blocks until the reply is finished. Origin and certificate
// are read once in the constructor, so the service has to be started before a Client is made.
class Client
{
public:
    explicit Client(const StandInService &service)
        : m_origin(service.origin())
    {
        QFile f(service.caFile());
        f.open(QIODevice::ReadOnly);
        m_ssl = QSslConfiguration::defaultConfiguration();
        // This replaces the default list of authorities instead of adding to it, so requests
        // accept only certificates that lead back to the service's own CA file.
        m_ssl.setCaCertificates(QSslCertificate::fromData(f.readAll(), QSsl::Pem));
    }

    Answer post(const QString &path, const QList<QPair<QString, QString>> &fields)
    {
        QUrlQuery q;
        for (const auto &f : fields)
            q.addQueryItem(f.first, f.second);
        QNetworkRequest req(QUrl(m_origin + path));
        req.setSslConfiguration(m_ssl);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // The encoded query leaves a plus sign as it is, while form decoding reads it as a space.
        // Without the replacement "a+b" would arrive as "a b".
        QNetworkReply *reply = m_nam.post(req, q.toString(QUrl::FullyEncoded).replace('+', "%2B").toUtf8());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished will not emit the signal again, and a loop entered
        // then would never quit.
        if (!reply->isFinished())
            loop.exec();
        Answer a;
        // Without an HTTP response the attribute is missing and the status becomes 0.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(a.body, &err);
        a.isJson = err.error == QJsonParseError::NoError && doc.isObject();
        a.json = doc.object();
        reply->deleteLater();
        return a;
    }

private:
    QString m_origin;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_nam;
};

// Reads the code from the myinfo object that the admin command prints. A failed command or a
// missing field both give an empty string.
QString usercodeOf(const StandInService &service, const QString &id)
{
    QByteArray out;
    if (service.admin({"show-account", "--id", id}, &out) != 0)
        return {};
    return QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString();
}

// The command prints the new account's usercode, and trimming drops the line end. The password
// follows from the id: "seeded" gets "pw-seeded". Empty means the command failed.
QString addAccount(const StandInService &service, const QString &id)
{
    QByteArray out;
    if (service.admin({"add-account", "--id", id, "--password", "pw-" + id}, &out) != 0)
        return {};
    return QString::fromUtf8(out).trimmed();
}

// The fields are sent even when empty, and an empty filter does not narrow the list. The default
// scale is far above the 30000 contacts of the largest book here, so one page holds a whole book.
Answer list(Client &c, const QString &usercode, const QString &top = {}, const QString &mid = {},
            const QString &keyword = {}, const QString &field = "name", int page = 1, int scale = 1000000)
{
    return c.post("/flatformconn/diary.php", {{"mode", "list"},
                                              {"usercode", usercode},
                                              {"toptree", top},
                                              {"midtree", mid},
                                              {"keyword", keyword},
                                              {"field", field},
                                              {"page", QString::number(page)},
                                              {"scale", QString::number(scale)}});
}

// Without a parent this asks for type 1, the main groups; with one it asks for type 2, the sub
// groups under that groupcode. An answer without info gives an empty array.
QJsonArray groupsOf(Client &c, const QString &usercode, const QString &parent = {})
{
    QList<QPair<QString, QString>> fields = {
        {"mode", "list"}, {"type", parent.isEmpty() ? "1" : "2"}, {"usercode", usercode}};
    if (!parent.isEmpty())
        fields.append({"groupcode", parent});
    return c.post("/flatformconn/group.php", fields).json["info"].toArray();
}

// Returns the first match. An unknown name gives an empty object, whose groupcode reads as an
// empty string and whose usercount reads as 0.
QJsonObject groupNamed(const QJsonArray &groups, const QString &name)
{
    for (const QJsonValue &g : groups)
        if (g.toObject()["groupname"].toString() == name)
            return g.toObject();
    return {};
}

// Texts that a list written by hand could get wrong.
const QStringList kTrickyNames = {
    "따옴표 \" 안",      "역슬래시 \\ 끝\\", "줄\n바꿈\r\t탭", "제어\u0001문자\u001f",
    "</script><b>&amp;", "이모지 😀",         "/슬래시/",       ""};

} // namespace

// The book tests share one running service but work on accounts with different ids, so their
// contacts never mix. The fault test starts a service of its own, because faults are given as
// start arguments.
class TestServiceAddressBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void seededBook();
    void seededBookRepeatsWithItsSeed();
    void handMadeBookAnswersAsStored();
    void listFaultsAndRefusals_data();
    void listFaultsAndRefusals();

private:
    StandInService m_service;
    QTemporaryDir m_dir;
};

void TestServiceAddressBook::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, which could do nothing without the
    // service.
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
}

void TestServiceAddressBook::seededBook()
{
    const QString code = addAccount(m_service, "seeded");
    QVERIFY(!code.isEmpty());
    QByteArray out;
    // The fixed seed keeps the shares measured below the same from run to run.
    QCOMPARE(m_service.admin({"seed-book", "--id", "seeded", "--count", "30000", "--seed", "7"}, &out), 0);
    const QJsonObject counts = QJsonDocument::fromJson(out).object();
    QCOMPARE(counts["contacts"].toInt(), 30000);
    QCOMPARE(counts["main_groups"].toInt(), 8);
    QCOMPARE(counts["sub_groups"].toInt(), 18);

    Client c(m_service);
    const QJsonArray mains = groupsOf(c, code);
    QCOMPARE(mains.size(), 9); // eight groups and the contacts outside any group
    QCOMPARE(mains.last().toObject()["groupcode"].toString(), QStringLiteral("nogroup"));
    int sum = 0;
    for (const QJsonValue &g : mains)
        sum += g.toObject()["usercount"].toInt();
    // The sum matches only if a main group's count includes the contacts of its sub groups and the
    // entry for ungrouped contacts takes the rest.
    QCOMPARE(sum, 30000);
    QCOMPARE(groupNamed(mains, "빈 그룹")["usercount"].toInt(), 0);
    QVERIFY(groupNamed(mains, "임직원")["usercount"].toInt() > 0);
    // This group has contacts but no sub groups. Were the name missing, the empty code would make
    // groupsOf ask for the main groups and get nine, so the check would fail too.
    QCOMPARE(groupsOf(c, code, groupNamed(mains, "임직원")["groupcode"].toString()).size(), 0);
    const QJsonObject partners = groupNamed(mains, "거래처");
    const QJsonArray partnerSubs = groupsOf(c, code, partners["groupcode"].toString());
    QCOMPARE(partnerSubs.size(), 4);
    QCOMPARE(groupNamed(partnerSubs, "제주")["usercount"].toInt(), 0);
    int subSum = 0;
    for (const QJsonValue &g : partnerSubs)
        subSum += g.toObject()["usercount"].toInt();
    QVERIFY(subSum > 0 && subSum < partners["usercount"].toInt()); // some sit in the main group only

    const Answer all = list(c, code);
    QCOMPARE(all.json["total"].toInt(), 30000);
    const QJsonArray rows = all.json["info"].toArray();
    QCOMPARE(rows.size(), 30000);
    // Numbers are compared by their digits, so "010-1234-5678" and "01012345678" count as the same
    // number.
    QSet<QString> digitsSeen;
    int nullName = 0, emptyName = 0, nullMemo = 0, emptyMemo = 0, outside = 0, mainOnly = 0, notMobile = 0,
        repeated = 0;
    static const QRegularExpression nonDigit("\\D");
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        // Null fields must still be present as keys, so the number of keys does not depend on what
        // a contact has filled in.
        QCOMPARE(r.keys().size(), 6);
        QVERIFY(r["phone"].isString());
        nullName += r["name"].isNull();
        // Compared as a JSON value because toString() turns null into an empty string as well,
        // which would mix the two counts.
        emptyName += r["name"] == QJsonValue("");
        nullMemo += r["memo1"].isNull();
        emptyMemo += r["memo1"] == QJsonValue("");
        outside += r["parentname"].isNull();
        mainOnly += !r["parentname"].isNull() && r["midname"].isNull();
        QVERIFY(r["parentname"] != QJsonValue("빈 그룹"));
        const QString digits = r["phone"].toString().remove(nonDigit);
        notMobile += !(digits.size() == 11 && digits.startsWith("010"));
        // The lookup has to come before the insert, or each row would find itself. A number that
        // occurs three times adds two.
        repeated += digitsSeen.contains(digits);
        digitsSeen.insert(digits);
    }
    // Shares as documented, with room for the chance of a fixed seed.
    auto about = [](int n, double share) { return n > 30000 * share * 0.6 && n < 30000 * share * 1.4; };
    // One percent of 30000 is 300, so a count passes when it lies between 180 and 420, both ends
    // excluded.
    QVERIFY2(about(nullName, 0.01) && about(emptyName, 0.01),
             qPrintable(QString("%1 %2").arg(nullName).arg(emptyName)));
    // The expected 9000 null memos may range from 5400 to 12600, and the expected 1500 empty ones
    // from 900 to 2100.
    QVERIFY(about(nullMemo, 0.30) && about(emptyMemo, 0.05));
    QVERIFY(about(outside, 0.05) && about(mainOnly, 0.05));
    QVERIFY2(about(notMobile, 0.03) && about(repeated, 0.03),
             qPrintable(QString("%1 %2").arg(notMobile).arg(repeated)));

    // The group filters agree with the counts.
    const QString top = partners["groupcode"].toString();
    // Filtering by the main group alone must also return the contacts in its sub groups, since
    // usercount includes them.
    QCOMPARE(list(c, code, top).json["total"].toInt(), partners["usercount"].toInt());
    const QJsonObject seoul = groupNamed(partnerSubs, "서울");
    const QJsonArray seoulRows = list(c, code, top, seoul["groupcode"].toString()).json["info"].toArray();
    QCOMPARE(seoulRows.size(), seoul["usercount"].toInt());
    for (const QJsonValue &v : seoulRows) {
        QCOMPARE(v.toObject()["parentname"].toString(), QStringLiteral("거래처"));
        QCOMPARE(v.toObject()["midname"].toString(), QStringLiteral("서울"));
    }
    // "nogroup" works as a filter too and must find exactly the rows whose parentname was null.
    QCOMPARE(list(c, code, "nogroup").json["total"].toInt(), outside);
}

void TestServiceAddressBook::seededBookRepeatsWithItsSeed()
{
    // Creates an account, fills it with 2000 contacts from the given seed and returns its rows. A
    // failed command gives an empty array.
    auto seeded = [&](const QString &id, const QString &seed) {
        const QString code = addAccount(m_service, id);
        if (m_service.admin({"seed-book", "--id", id, "--count", "2000", "--seed", seed}) != 0)
            return QJsonArray();
        Client c(m_service);
        QJsonArray rows = list(c, code).json["info"].toArray();
        for (int i = 0; i < rows.size(); ++i) {
            // toObject() returns a copy, so the shortened row has to be written back into the
            // array.
            QJsonObject r = rows[i].toObject();
            r.remove("memo2"); // numbered by position, the same in both anyway
            rows[i] = r;
        }
        return rows;
    };
    const QJsonArray a = seeded("seedA", "11"), b = seeded("seedB", "11"), other = seeded("seedC", "12");
    // Checked before the comparison, since two empty arrays would also be equal.
    QCOMPARE(a.size(), 2000);
    QCOMPARE(a, b);
    QVERIFY(a != other);
    // A negative count is refused with exit code 2; for an unknown account any code other than 0
    // will do.
    QCOMPARE(m_service.admin({"seed-book", "--id", "seedA", "--count", "-1"}), 2);
    QCOMPARE(m_service.admin({"seed-book", "--id", "nobody", "--count", "1"}) != 0, true);
}

void TestServiceAddressBook::handMadeBookAnswersAsStored()
{
    const QString code = addAccount(m_service, "handmade");
    QJsonArray contacts;
    // Each text serves once as a name and once as a memo, in opposite order: contact 0 pairs the
    // first text with the empty last one. The phone carries the index, so contact 3 gets
    // "010-5000-0003".
    for (int i = 0; i < kTrickyNames.size(); ++i)
        contacts.append(QJsonObject{{"top", "H1"},
                                    {"mid", "H1-1"},
                                    {"name", kTrickyNames[i]},
                                    {"phone", QString("010-5000-%1").arg(i, 4, 10, QChar('0'))},
                                    {"memo1", kTrickyNames[kTrickyNames.size() - 1 - i]},
                                    {"memo2", QJsonValue::Null}});
    // A main group only, no group at all, and a code that names no group: the group names are null.
    contacts.append(QJsonObject{{"top", "H1"}, {"phone", "0212345678"}, {"name", QJsonValue::Null}});
    contacts.append(QJsonObject{{"phone", "010 1111 2222"}, {"memo2", "둘째 메모"}});
    contacts.append(QJsonObject{{"top", "ZZ"}, {"mid", "ZZ-1"}, {"phone", "01033334444"}});
    // The group names hold a quote and a backslash because they are written into the list rows as
    // well and need the same escaping.
    const QJsonObject book{
        {"groups", QJsonArray{QJsonObject{{"code", "H1"}, {"name", "손님 \"특별\""}},
                              QJsonObject{{"code", "H1-1"}, {"name", "하위\\그룹"}, {"parent", "H1"}}}},
        {"contacts", contacts}};
    const QString file = m_dir.filePath("book.json");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(book).toJson());
    // Closing flushes the file, so the command reads the complete book.
    f.close();
    QByteArray out;
    QCOMPARE(m_service.admin({"add-book", "--id", "handmade", "--file", file}, &out), 0);
    QCOMPARE(QJsonDocument::fromJson(out).object()["contacts"].toInt(), contacts.size());

    Client c(m_service);
    const Answer all = list(c, code);
    // One wrongly escaped character makes the whole body unparsable, so this comes first and shows
    // the start of the raw text.
    QVERIFY2(all.isJson, all.body.left(300).constData());
    QCOMPARE(all.json.keys(), (QStringList{"code", "info", "msg", "total"}));
    // Comparing JSON values also checks the type: a total sent as text would fail here, where
    // toInt() would hide the cause.
    QCOMPARE(all.json["total"], QJsonValue(contacts.size()));
    const QJsonArray rows = all.json["info"].toArray();
    QCOMPARE(rows.size(), contacts.size());
    // Newest first: the last contact added comes first.
    QCOMPARE(rows[0].toObject(), (QJsonObject{{"parentname", QJsonValue::Null},
                                              {"midname", QJsonValue::Null},
                                              {"name", QJsonValue::Null},
                                              {"phone", "01033334444"},
                                              {"memo1", QJsonValue::Null},
                                              {"memo2", QJsonValue::Null}}));
    QCOMPARE(rows[1].toObject()["memo2"].toString(), QStringLiteral("둘째 메모"));
    QVERIFY(rows[1].toObject()["parentname"].isNull());
    QCOMPARE(rows[2].toObject()["parentname"].toString(), QStringLiteral("손님 \"특별\""));
    QVERIFY(rows[2].toObject()["midname"].isNull());
    // The order is newest first, so the tricky contacts, added first, stand at the end. With 11
    // rows, contact 0 is row 10 and contact 7 is row 3.
    for (int i = 0; i < kTrickyNames.size(); ++i) {
        const QJsonObject r = rows[rows.size() - 1 - i].toObject();
        QCOMPARE(r["name"].toString(), kTrickyNames[i]);
        // The last text is empty, and only the type tells an empty name from a null one.
        QVERIFY(r["name"].isString());
        QCOMPARE(r["memo1"].toString(), kTrickyNames[kTrickyNames.size() - 1 - i]);
        QCOMPARE(r["midname"].toString(), QStringLiteral("하위\\그룹"));
        QVERIFY(r["memo2"].isNull());
    }
    // One page of the same list, and a file that is no book.
    const QJsonArray page2 = list(c, code, {}, {}, {}, "name", 2, 4).json["info"].toArray();
    // Pages count from 1, so page 2 of size 4 begins at row 4. Page 4 would begin at row 12, past
    // the 11 contacts, and is empty rather than an error.
    QCOMPARE(page2.size(), 4);
    QCOMPARE(page2[0], rows[4]);
    QCOMPARE(list(c, code, {}, {}, {}, "name", 4, 4).json["info"].toArray().size(), 0);
    QFile bad(m_dir.filePath("bad.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"contacts": [{"name": "번호 없음"}]})");
    bad.close();
    // The only contact in this file has a name but no phone, which is enough to refuse the file
    // with exit code 2.
    QCOMPARE(m_service.admin({"add-book", "--id", "handmade", "--file", bad.fileName()}), 2);
    QCOMPARE(list(c, code).json["total"].toInt(), contacts.size()); // nothing of it stored
}

void TestServiceAddressBook::listFaultsAndRefusals_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("keys"); // of the answer, sorted
    // Held as a JSON value so that the number 200, the text "200" and a missing code remain three
    // different expectations.
    QTest::addColumn<QJsonValue>("code");
    QTest::newRow("no info") << QStringList{"nokey=info"} << QStringList{"code", "msg", "total"}
                             << QJsonValue(200);
    QTest::newRow("no total") << QStringList{"nokey=total"} << QStringList{"code", "info", "msg"}
                              << QJsonValue(200);
    QTest::newRow("code as text") << QStringList{"code=200", "msg=바뀐 안내"}
                                  << QStringList{"code", "info", "msg", "total"} << QJsonValue("200");
    // Looking up an absent key yields Undefined, so this value states that the answer has no code
    // at all.
    QTest::newRow("no code, no info") << QStringList{"nokey=code", "nokey=info"}
                                      << QStringList{"msg", "total"} << QJsonValue(QJsonValue::Undefined);
}

void TestServiceAddressBook::listFaultsAndRefusals()
{
    QFETCH(QStringList, faults);
    QFETCH(QStringList, keys);
    QFETCH(QJsonValue, code);
    StandInService service;
    QStringList args;
    // Each fault is bound to the list's path: "nokey=info" becomes the argument pair "--fault" and
    // "/flatformconn/diary.php:nokey=info".
    for (const QString &f : faults)
        args << "--fault"
             << "/flatformconn/diary.php:" + f;
    QVERIFY2(service.start(args), qPrintable(service.error()));
    Client c(service);
    const Answer a = list(c, usercodeOf(service, service.demoId()));
    QVERIFY2(a.isJson, a.body.left(200).constData());
    QStringList got = a.json.keys();
    got.sort();
    QCOMPARE(got, keys);
    QCOMPARE(a.json.value("code"), code);
    if (keys.contains("info"))
        QCOMPARE(a.json["info"].toArray().size(), 1000);
    // A refusal carries no list, whatever the faults.
    const Answer refused = list(c, "not-an-account");
    QVERIFY(refused.isJson);
    // In the rows whose faults leave info in place, the accepted list above had it, so its absence
    // here comes from the refusal.
    QVERIFY(!refused.json.contains("info"));
}

// The network classes and the event loop need an application object, but no window is shown, so a
// core application is enough.
QTEST_GUILESS_MAIN(TestServiceAddressBook)
#include "test_service_address_book.moc"
