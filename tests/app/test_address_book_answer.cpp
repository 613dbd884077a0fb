// The address list answers read as a stream of rows: what is taken, what is passed over, and every
// shape of answer that must fail rather than hand on half a list.
#include "lib/address_book_answer.h"

#include <stdexcept>

#include <QtTest>

using core::sheet::AddressRow;

// Declared ahead of the raw-string fixtures, which moc does not read correctly.
class TestAddressBookAnswer : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void recipientsWithoutTotal();
    void recipientsFromPieces_data();
    void recipientsFromPieces();
    void parseErrorKeepsLittleOfTheAnswer();
};

namespace {

const char *const kRow = R"({"parentname":"고객","midname":null,"name":"홍길동","phone":"010-1234-5678",)"
                         R"("memo1":"","memo2":"둘\"째\\ \n줄"})";

std::string answer(const std::string &rows, const std::string &rest = R"(,"total":2)")
{
    return R"({"code":200,"msg":"정상","info":[)" + rows + "]" + rest + "}";
}

} // namespace

void TestAddressBookAnswer::reads_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("rows");
    const std::string two = std::string(kRow) + "," + kRow;
    QTest::newRow("total as a number") << QByteArray::fromStdString(answer(two)) << qint64(2) << 2;
    QTest::newRow("total as text") << QByteArray::fromStdString(answer(two, R"(,"total":"31")")) << qint64(31)
                                   << 2;
    QTest::newRow("total before the rows, as a whole float")
        << QByteArray::fromStdString(R"({"total":2.0,"info":[)" + two + "]}") << qint64(2) << 2;
    QTest::newRow("no rows") << QByteArray::fromStdString(answer("", R"(,"total":0)")) << qint64(0) << 0;
    QTest::newRow("total at the bound")
        << QByteArray::fromStdString(answer(two, R"(,"total":"10000000")")) << qint64(10000000) << 2;
    QTest::newRow("other keys and nested values passed over")
        << QByteArray::fromStdString(R"({"extra":{"info":[1,{"phone":3}],"total":"x"},"info":[)" +
                                     std::string(R"({"more":[{"a":{}}],"phone":"010-1234-5678","x":1})") +
                                     R"(],"list":[[],{}],"total":1})")
        << qint64(1) << 1;
}

void TestAddressBookAnswer::reads()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, total);
    QFETCH(int, rows);
    const AddressListPage page = parseAddressList(body.toStdString());
    QCOMPARE(page.total, total);
    QCOMPARE(page.rows.size(), rows);
    for (const AddressRow &r : page.rows) {
        QCOMPARE(r.phone, QStringLiteral("010-1234-5678"));
        if (r.name.isNull()) { // the row of passed-over keys names nothing but its phone
            QVERIFY(r.parentname.isNull() && r.memo1.isNull() && r.memo2.isNull());
            continue;
        }
        QCOMPARE(r.parentname, QStringLiteral("고객"));
        QVERIFY(r.midname.isNull());
        QCOMPARE(r.name, QStringLiteral("홍길동"));
        QVERIFY(!r.memo1.isNull() && r.memo1.isEmpty());
        QCOMPARE(r.memo2, QStringLiteral("둘\"째\\ \n줄"));
    }
}

void TestAddressBookAnswer::refuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    auto row = [](const std::string &fields) { return answer("{" + fields + "}"); };
    QTest::newRow("HTML") << QByteArray("<html><body>오류</body></html>") << "JSON 이 아닙니다";
    QTest::newRow("cut off") << QByteArray::fromStdString(answer(kRow).substr(0, 60)) << "JSON 이 아닙니다";
    QTest::newRow("empty") << QByteArray() << "JSON 이 아닙니다";
    QTest::newRow("an array") << QByteArray("[1,2]") << "객체가 아닙니다";
    QTest::newRow("a text") << QByteArray("\"info\"") << "객체가 아닙니다";
    QTest::newRow("no info") << QByteArray(R"({"code":200,"total":3})") << "info 가 없습니다";
    QTest::newRow("info an object") << QByteArray(R"({"info":{"phone":"x"},"total":1})") << "목록이 아닙니다";
    QTest::newRow("info null") << QByteArray(R"({"info":null,"total":1})") << "목록이 아닙니다";
    QTest::newRow("info twice") << QByteArray::fromStdString(answer(kRow, R"(,"info":[],"total":1)"))
                                << "두 번";
    QTest::newRow("a row of a number") << QByteArray::fromStdString(answer("3")) << "객체가 아닌 항목";
    QTest::newRow("a row of a list") << QByteArray::fromStdString(answer("[]")) << "객체가 아닌 항목";
    QTest::newRow("no phone") << QByteArray::fromStdString(row(R"("name":"a")")) << "phone 이 없습니다";
    QTest::newRow("phone null") << QByteArray::fromStdString(row(R"("phone":null)")) << "phone 이 없습니다";
    QTest::newRow("phone a number") << QByteArray::fromStdString(row(R"("phone":1012345678)"))
                                    << "phone 값이 문자가 아닙니다";
    QTest::newRow("name true") << QByteArray::fromStdString(row(R"("phone":"1","name":true)"))
                               << "name 값이 문자가 아닙니다";
    QTest::newRow("memo an object") << QByteArray::fromStdString(row(R"("phone":"1","memo1":{"a":1})"))
                                    << "memo1 값이 문자가 아닙니다";
    QTest::newRow("no total") << QByteArray::fromStdString(answer(kRow, "")) << "total 이 없습니다";
    QTest::newRow("total with letters")
        << QByteArray::fromStdString(answer(kRow, R"(,"total":"3a")")) << "total 이 숫자가 아닙니다";
    QTest::newRow("total negative") << QByteArray::fromStdString(answer(kRow, R"(,"total":-1)"))
                                    << "total 이 숫자가 아닙니다";
    QTest::newRow("total a fraction")
        << QByteArray::fromStdString(answer(kRow, R"(,"total":1.5)")) << "total 이 숫자가 아닙니다";
    QTest::newRow("total null") << QByteArray::fromStdString(answer(kRow, R"(,"total":null)"))
                                << "total 이 숫자가 아닙니다";
    QTest::newRow("total a list") << QByteArray::fromStdString(answer(kRow, R"(,"total":[1])"))
                                  << "total 이 숫자가 아닙니다";
    // Past what any list counts: refused, without overflow while read or in the pages.
    for (const char *total :
         {R"("10000001")", "10000001", "10000001.0", R"("9223372036854775807")", "9223372036854775807",
          "18446744073709551615", "1e300", R"("99999999999999999999999999999999999999")"})
        QTest::addRow("total %s", total)
            << QByteArray::fromStdString(answer(kRow, std::string(",\"total\":") + total))
            << "total 이 10000000 을 넘습니다";
}

void TestAddressBookAnswer::refuses()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    try {
        parseAddressList(body.toStdString());
        QFAIL("accepted");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
}

void TestAddressBookAnswer::recipientsWithoutTotal()
{
    const std::string rows = std::string(kRow) + "," + kRow + R"(,{"name":null,"phone":"02-123-4567"})" +
                             R"(,{"name":"이순신","phone":"1099998888"})";
    const core::sheet::RecipientBatch b = addressListRecipients(answer(rows, ""));
    QCOMPARE(b.total, 4);
    QCOMPARE(b.valid, 3);
    QCOMPARE(b.pairs, (QVector<core::RecipientPair>{{"홍길동", "01012345678"}, {"이순신", "01099998888"}}));
    QVERIFY_EXCEPTION_THROWN(addressListRecipients(R"({"total":1})"), std::runtime_error);
    // The whole list does not read its total: one past the bound does not spoil it.
    QCOMPARE(addressListRecipients(answer(rows, R"(,"total":"99999999999999999999")")).total, 4);
}

namespace {

AnswerPieces piecesOf(const std::string &body, std::size_t chunk)
{
    AnswerPieces pieces;
    for (std::size_t at = 0; at < body.size(); at += chunk)
        pieces.append(body.data() + at, std::min(chunk, body.size() - at));
    return pieces;
}

} // namespace

// The answer as it arrives, in chunks of any size, read across the pieces it is kept in (a
// megabyte each): the same recipients as from the whole text, the same failures, nothing left.
void TestAddressBookAnswer::recipientsFromPieces_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("cutOff");
    QTest::newRow("one byte at a time") << 1 << false;
    QTest::newRow("chunks across the pieces' ends") << 16381 << false;
    QTest::newRow("chunks past a piece") << 3 * 1024 * 1024 << false;
    QTest::newRow("cut off in the second piece") << 16384 << true;
}

void TestAddressBookAnswer::recipientsFromPieces()
{
    QFETCH(int, chunk);
    QFETCH(bool, cutOff);
    std::string rows;
    for (int i = 0; i < 40000; ++i) // about 2.5 MB
        rows += (i ? "," : "") + std::string(R"({"name":"이름)") + std::to_string(i % 977) +
                R"(","phone":"010-)" + std::to_string(1000 + i % 9000) + "-" + std::to_string(1000 + i / 9) +
                R"(","memo1":"메모"})";
    std::string body = answer(rows);
    if (cutOff)
        body.resize(1500000);
    AnswerPieces pieces = piecesOf(body, std::size_t(chunk));
    QCOMPARE(pieces.size(), body.size());
    if (cutOff) {
        QVERIFY_EXCEPTION_THROWN(addressListRecipients(std::move(pieces)), std::runtime_error);
        QCOMPARE(pieces.size(), std::size_t(0));
        return;
    }
    const core::sheet::RecipientBatch whole = addressListRecipients(body);
    const core::sheet::RecipientBatch read = addressListRecipients(std::move(pieces));
    QCOMPARE(pieces.size(), std::size_t(0));
    QCOMPARE(read.total, 40000);
    QCOMPARE(read.valid, whole.valid);
    QCOMPARE(read.pairs.size(), whole.pairs.size());
    QVERIFY(read.pairs == whole.pairs);
}

// The parser's error quotes what it read last, which can be most of the answer: the failure's text,
// which goes to the log at error level, keeps 200 characters of it.
void TestAddressBookAnswer::parseErrorKeepsLittleOfTheAnswer()
{
    std::string name;
    for (int i = 0; i < 50000; ++i)
        name += "홍길동";
    const std::string body = R"({"info":[{"phone":"01012345678","name":")" + name + "\x01\"}],\"total\":1}";
    try {
        parseAddressList(body);
        QFAIL("accepted");
    } catch (const std::runtime_error &e) {
        const QString text = QString::fromUtf8(e.what());
        const QString prefix = QStringLiteral("응답이 JSON 이 아닙니다 : ");
        QVERIFY2(text.startsWith(prefix), e.what());
        QVERIFY2(text.size() - prefix.size() <= 200, qPrintable(QString::number(text.size())));
        QVERIFY(text.endsWith(QStringLiteral("…")));
        QCOMPARE(text.toUtf8(), QByteArray(e.what())); // whole characters only
    }
}

QTEST_GUILESS_MAIN(TestAddressBookAnswer)
#include "test_address_book_answer.moc"
