// The address list answers read as a stream of rows: what is taken, what is passed over, and every
// shape of answer that must fail rather than hand on half a list.
#include "lib/address_book_answer.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using core::sheet::AddressRow;

// Declared ahead of the raw-string fixtures, which moc does not read correctly.
class TestAddressBookAnswer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not
    // a test itself: it fills the table, and the slot it is named after then runs once per row of
    // that table.
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void recipientsWithoutTotal();
    void recipientsFromPieces_data();
    void recipientsFromPieces();
    void parseErrorKeepsLittleOfTheAnswer();
    void exportAsItArrives_data();
    void exportAsItArrives();
    void exportRefuses_data();
    void exportRefuses();
    void exportStopped();
};

namespace {

// The literals are raw, so the backslashes reach the parser as JSON escapes: memo2 reads as 둘, a
// quote, 째, a backslash, a space, a line break and 줄. midname is null and memo1 is an empty text
// so that reads() can tell the two apart.
const char *const kRow = R"({"parentname":"고객","midname":null,"name":"홍길동","phone":"010-1234-5678",)"
                         R"("memo1":"","memo2":"둘\"째\\ \n줄"})";

std::string answer(const std::string &rows, const std::string &rest = R"(,"total":2)")
{
    // `rest` lands directly behind the closing bracket of the rows, so it has to begin with a
    // comma or be empty. An empty `rest` gives an answer without a total.
    return R"({"code":200,"msg":"정상","info":[)" + rows + "]" + rest + "}";
}

} // namespace

// `total` and `rows` are separate columns because the parser is not expected to compare them: a
// total of 31 over two rows is a good answer.
void TestAddressBookAnswer::reads_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("rows");
    const std::string two = std::string(kRow) + "," + kRow;
    QTest::newRow("total as a number") << QByteArray::fromStdString(answer(two)) << qint64(2) << 2;
    QTest::newRow("total as text") << QByteArray::fromStdString(answer(two, R"(,"total":"31")")) << qint64(31)
                                   << 2;
    // 2.0 is a fraction in form only and has to be taken as 2, while refuses_data() has 1.5
    // refused. Here the total also comes before the rows it belongs to.
    QTest::newRow("total before the rows, as a whole float")
        << QByteArray::fromStdString(R"({"total":2.0,"info":[)" + two + "]}") << qint64(2) << 2;
    QTest::newRow("no rows") << QByteArray::fromStdString(answer("", R"(,"total":0)")) << qint64(0) << 0;
    // The bound itself is still accepted; refuses_data() begins one past it, at 10000001.
    QTest::newRow("total at the bound")
        << QByteArray::fromStdString(answer(two, R"(,"total":"10000000")")) << qint64(10000000) << 2;
    // The info, phone and total inside "extra" stand at the wrong depth. A reader that matched
    // keys by name alone would take the phone 3 or the total "x" for the real ones and refuse the
    // answer. The unknown keys inside the row and behind the list must be skipped with all they
    // contain.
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
        // A key that is absent leaves its field a null QString, just as a JSON null does, so a
        // null name picks out the one fixture row that has no name key.
        if (r.name.isNull()) { // the row of passed-over keys names nothing but its phone
            QVERIFY(r.parentname.isNull() && r.memo1.isNull() && r.memo2.isNull());
            continue;
        }
        QCOMPARE(r.parentname, QStringLiteral("고객"));
        QVERIFY(r.midname.isNull());
        QCOMPARE(r.name, QStringLiteral("홍길동"));
        // An empty JSON text must come out empty but not null. isEmpty() is true for a null
        // QString as well, so it could not show the difference without isNull().
        QVERIFY(!r.memo1.isNull() && r.memo1.isEmpty());
        QCOMPARE(r.memo2, QStringLiteral("둘\"째\\ \n줄"));
    }
}

void TestAddressBookAnswer::refuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // Wraps the fields in one row of an otherwise good answer, total included, so that the row is
    // the only thing there is to refuse.
    auto row = [](const std::string &fields) { return answer("{" + fields + "}"); };
    QTest::newRow("HTML") << QByteArray("<html><body>오류</body></html>") << "JSON 이 아닙니다";
    // The text ahead of the rows takes 35 bytes, so a cut at 60 falls 25 bytes into the first row,
    // inside the key "midname".
    QTest::newRow("cut off") << QByteArray::fromStdString(answer(kRow).substr(0, 60)) << "JSON 이 아닙니다";
    QTest::newRow("empty") << QByteArray() << "JSON 이 아닙니다";
    QTest::newRow("an array") << QByteArray("[1,2]") << "객체가 아닙니다";
    QTest::newRow("a text") << QByteArray("\"info\"") << "객체가 아닙니다";
    QTest::newRow("no info") << QByteArray(R"({"code":200,"total":3})") << "info 가 없습니다";
    QTest::newRow("info an object") << QByteArray(R"({"info":{"phone":"x"},"total":1})") << "목록이 아닙니다";
    QTest::newRow("info null") << QByteArray(R"({"info":null,"total":1})") << "목록이 아닙니다";
    // The second info is an empty list and harmless by its content; the repeated key alone is the
    // reason to refuse.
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

// Each body must end in a std::runtime_error whose text contains the expected words. Only a part
// is compared, so the message may say more around it.
void TestAddressBookAnswer::refuses()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    try {
        parseAddressList(body.toStdString());
        // QFAIL records the failure and returns from the slot; it does not throw, so the handler
        // below cannot mistake it for the expected refusal.
        QFAIL("accepted");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
}

void TestAddressBookAnswer::recipientsWithoutTotal()
{
    // Four rows and no total: the same person twice, a 02 number without a name, and a mobile
    // number that has lost its leading 0.
    const std::string rows = std::string(kRow) + "," + kRow + R"(,{"name":null,"phone":"02-123-4567"})" +
                             R"(,{"name":"이순신","phone":"1099998888"})";
    const core::sheet::RecipientBatch b = addressListRecipients(answer(rows, ""));
    // `total` counts the four rows as they came. `valid` is 3, leaving out the 02 row but still
    // counting the repeated one. `pairs` holds the repeated person once, and 1099998888 has its 0
    // back.
    QCOMPARE(b.total, 4);
    QCOMPARE(b.valid, 3);
    QCOMPARE(b.pairs, (QVector<core::RecipientPair>{{"홍길동", "01012345678"}, {"이순신", "01099998888"}}));
    // Doing without the total does not extend to the list itself: an answer with no info still
    // throws.
    QVERIFY_EXCEPTION_THROWN(addressListRecipients(R"({"total":1})"), std::runtime_error);
    // The whole list does not read its total: one past the bound does not spoil it.
    QCOMPARE(addressListRecipients(answer(rows, R"(,"total":"99999999999999999999")")).total, 4);
}

namespace {

// Cuts the body into chunks as a transfer would deliver it, the last one shorter when the length
// does not divide evenly. `chunk` must be above 0, or the loop would not advance.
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
    // Splits every multi-byte character and every JSON token between calls.
    QTest::newRow("one byte at a time") << 1 << false;
    // The 65th chunk begins at 64 * 16381 = 1048384, 192 bytes short of 1048576, so it has to be
    // divided between the first piece and the second.
    QTest::newRow("chunks across the pieces' ends") << 16381 << false;
    // 3 MiB is more than the whole body, so everything arrives in a single append that has to fill
    // several pieces.
    QTest::newRow("chunks past a piece") << 3 * 1024 * 1024 << false;
    QTest::newRow("cut off in the second piece") << 16384 << true;
}

void TestAddressBookAnswer::recipientsFromPieces()
{
    QFETCH(int, chunk);
    QFETCH(bool, cutOff);
    std::string rows;
    // The 40000 numbers all differ, so none is dropped as a repeat: rows 0 and 9000 share the
    // middle part 1000 but end in 1000 and 2000. The names do repeat, every 977 rows.
    for (int i = 0; i < 40000; ++i) // about 2.5 MB
        rows += (i ? "," : "") + std::string(R"({"name":"이름)") + std::to_string(i % 977) +
                R"(","phone":"010-)" + std::to_string(1000 + i % 9000) + "-" + std::to_string(1000 + i / 9) +
                R"(","memo1":"메모"})";
    std::string body = answer(rows);
    if (cutOff)
        body.resize(1500000);
    AnswerPieces pieces = piecesOf(body, std::size_t(chunk));
    // The kept size has to match before anything is parsed, which separates a loss while appending
    // from a fault in reading.
    QCOMPARE(pieces.size(), body.size());
    if (cutOff) {
        QVERIFY_EXCEPTION_THROWN(addressListRecipients(std::move(pieces)), std::runtime_error);
        // Looking at `pieces` after the move is intended: the call must have taken the memory over
        // and left nothing behind, even when it throws.
        QCOMPARE(pieces.size(), std::size_t(0));
        return;
    }
    // Read from the plain text first, as the reference for the same body read in pieces. The fixed
    // 40000 below keeps the two from agreeing on a shortened list.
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
    // JSON does not allow a bare control character inside a text, so parsing fails only after the
    // 450000 bytes of the name. The last literal is an ordinary one because \x01 has to become a
    // real byte here; in a raw literal it would stay four characters.
    const std::string body = R"({"info":[{"phone":"01012345678","name":")" + name + "\x01\"}],\"total\":1}";
    try {
        parseAddressList(body);
        QFAIL("accepted");
    } catch (const std::runtime_error &e) {
        const QString text = QString::fromUtf8(e.what());
        const QString prefix = QStringLiteral("응답이 JSON 이 아닙니다 : ");
        QVERIFY2(text.startsWith(prefix), e.what());
        // Counted in QString units, not bytes, and with the closing … included in the 200.
        QVERIFY2(text.size() - prefix.size() <= 200, qPrintable(QString::number(text.size())));
        QVERIFY(text.endsWith(QStringLiteral("…")));
        // fromUtf8() puts a replacement character where a sequence is broken, so a text cut inside
        // a Hangul syllable would not turn back into the same bytes.
        QCOMPARE(text.toUtf8(), QByteArray(e.what())); // whole characters only
    }
}

namespace {

// Rows enough for several of the writer's lots, with texts that need care and null fields.
std::string manyRows(int count)
{
    std::string rows;
    for (int i = 0; i < count; ++i) {
        rows += i ? "," : "";
        rows += R"({"parentname":)" + std::string(i % 5 ? R"("고객 & <VIP>")" : "null") + R"(,"midname":")" +
                std::to_string(i % 7) + R"(","name":)" +
                (i % 11 ? R"(" 이름)" + std::to_string(i) + R"(")" : "null") + R"(,"phone":")" +
                (i % 13 ? "010-" + std::to_string(1000 + i % 9000) + "-" + std::to_string(1000 + i / 9)
                        : std::string("02-123-4567")) +
                R"(","memo1":"줄\n바꿈 \u0001)" + std::to_string(i) + R"(","memo2":null})";
    }
    return rows;
}

// The answer handed over as the transfer would, in chunks of `chunk` bytes, then ended.
int exportAnswer(
    const QString &path, const std::string &body, std::size_t chunk,
    const std::function<bool(int)> &progress = [](int) { return true; })
{
    // The order is feed, end, finish. An exception from any of them leaves through here and
    // destroys `exporting` on the way, so the tests look at the folder only after its clean-up.
    AddressListExport exporting(path, progress);
    for (std::size_t at = 0; at < body.size(); at += chunk)
        exporting.feed(body.data() + at, std::min(chunk, body.size() - at));
    exporting.end();
    return exporting.finish();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a lost file fails the comparison in
    // exportRefuses() just as an altered one does.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Written as it arrives, the workbook holds what the answer read whole and written by the
// workbook writer holds, wherever `total` stands and however the answer is cut into chunks.
void TestAddressBookAnswer::exportAsItArrives_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("totalFirst");
    // Seven bytes are few enough to cut through keys, escapes and the three-byte Hangul characters
    // again and again.
    QTest::newRow("total first, small chunks") << 7 << true;
    QTest::newRow("total first, transfer chunks") << 16381 << true;
    QTest::newRow("total after the rows, transfer chunks") << 16381 << false;
    QTest::newRow("total after the rows, one chunk") << 64 * 1024 * 1024 << false;
}

void TestAddressBookAnswer::exportAsItArrives()
{
    QFETCH(int, chunk);
    QFETCH(bool, totalFirst);
    const int count = 20000;
    const std::string rows = manyRows(count);
    // The total is five more than the rows and comes once as text, once as a number. The surplus
    // shows that the numbering starts from the total and not from the count of rows.
    const std::string body = totalFirst ? R"({"code":200,"total":"20005","info":[)" + rows + "]}"
                                        : R"({"code":200,"info":[)" + rows + R"(],"total":20005})";
    QTemporaryDir dir;
    const QString mine = dir.filePath("mine.xlsx"), reference = dir.filePath("reference.xlsx");
    QList<int> heard;
    QCOMPARE(exportAnswer(mine, body, std::size_t(chunk),
                          [&](int p) {
                              heard << p;
                              return true;
                          }),
             0);
    const AddressListPage page = parseAddressList(body);
    core::sheet::writeAddressBook(reference, page.rows, page.total);
    const core::sheet::Table got = core::sheet::readTable(mine), want = core::sheet::readTable(reference);
    QCOMPARE(got.rows.size(), count);
    QCOMPARE(got.rows.first().first(), QStringLiteral("20005"));
    // The first column counts down from the total: 20005 in the first row, 20005 - 20000 + 1 = 6
    // in the last.
    QCOMPARE(got.rows.last().first(), QStringLiteral("%1").arg(20005 - count + 1));
    QVERIFY(got.rows == want.rows);
    QCOMPARE(got.headings, want.headings);
    QVERIFY(!heard.isEmpty());
    // is_sorted() accepts equal neighbours, so a percentage may be reported twice, but it may not
    // go back.
    QVERIFY(std::is_sorted(heard.begin(), heard.end()));
    QVERIFY(heard.first() >= 0 && heard.last() <= 100);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"mine.xlsx", "reference.xlsx"}));
}

// An answer that fails, however far it went, leaves the file at the path as it was and nothing
// beside it.
void TestAddressBookAnswer::exportRefuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    const std::string rows = manyRows(20000);
    const std::string whole = R"({"total":20000,"info":[)" + rows + "]}";
    QTest::newRow("cut off half-way")
        << QByteArray::fromStdString(whole.substr(0, whole.size() / 2)) << "JSON 이 아닙니다";
    // Both orders of the keys give texts of equal length, so half of whole.size() cuts this one
    // half-way too, before its total has come. The broken JSON must be reported, not the missing
    // total.
    QTest::newRow("cut off half-way, total after the rows")
        << QByteArray::fromStdString(
               (R"({"info":[)" + rows + R"(],"total":20000})").substr(0, whole.size() / 2))
        << "JSON 이 아닙니다";
    // Good rows stand on both sides of the bad one, so the export has rows behind it when it fails
    // and is still being fed afterwards.
    QTest::newRow("a row without phone half-way")
        << QByteArray::fromStdString(R"({"total":20001,"info":[)" + rows + R"(,{"name":"a"},)" + rows + "]}")
        << "phone 이 없습니다";
    // The rows are numbered down from the total, so a second, different total would contradict
    // numbers already given.
    QTest::newRow("another total after the rows")
        << QByteArray::fromStdString(R"({"total":20000,"info":[)" + rows + R"(],"total":19999})")
        << "다릅니다";
    QTest::newRow("total past the bound before the rows")
        << QByteArray::fromStdString(R"({"total":"10000001","info":[)" + rows + "]}") << "넘습니다";
    // Unlike addressListRecipients(), the export cannot do without the total, since its first
    // column is counted from it.
    QTest::newRow("no total") << QByteArray::fromStdString(R"({"info":[)" + rows + "]}")
                              << "total 이 없습니다";
    QTest::newRow("HTML") << QByteArray("<html><body>오류</body></html>") << "JSON 이 아닙니다";
}

void TestAddressBookAnswer::exportRefuses()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.xlsx");
    {
        // The inner scope closes the file, and so flushes its text to disk, before the export
        // meets it at the same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    try {
        exportAnswer(path, body.toStdString(), 16384);
        QFAIL("accepted");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
    QCOMPARE(contents(path), QByteArray("the user's own file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.xlsx"});
}

void TestAddressBookAnswer::exportStopped()
{
    // A stop heard part way ends the reading; the rest of the answer is taken and dropped, and
    // nothing is written.
    const std::string body = R"({"total":40000,"info":[)" + manyRows(40000) + "]}";
    QTemporaryDir dir;
    const QString path = dir.filePath("stopped.xlsx");
    int heard = 0;
    bool threw = false;
    try {
        // The first report gets true and the second false, so the stop falls while the answer is
        // still being fed.
        exportAnswer(path, body, 16384, [&](int) { return ++heard < 2; });
    } catch (...) {
        threw = true;
    }
    QVERIFY(threw);
    // Exactly two: once told to stop, the export must not ask again, however many chunks follow.
    QCOMPARE(heard, 2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// Runs on a QCoreApplication, so the test needs no display. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAddressBookAnswer)
#include "test_address_book_answer.moc"
