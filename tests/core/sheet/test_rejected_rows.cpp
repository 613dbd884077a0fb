// The rows an import did not add: their rows as the source numbers them, names, numbers as read and
// reasons; the compact store; the saved workbook; the drop rules and the progress texts.
#include "core/progress.h"
#include "core/sheet/address_book.h"
#include "core/sheet/detail.h"
#include "core/sheet/drop.h"
#include "core/sheet/rejected.h"
#include "core/sheet/sheet.h"
#include "core/sheet/zip.h"

#include <regex>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QtTest>

using namespace core::sheet;

namespace {

// Joins a row's fields with bars so that a whole row can be compared as one string, and a mismatch
// prints readably. Name, number and reason go in through one arg() call, which replaces the three
// markers in a single pass: a percent sign and digit inside a name is then not taken for a marker.
QString line(const RejectedRow &r)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(r.source)
        .arg(r.row)
        .arg(r.name, r.number, rejectReasonText(r));
}

QStringList lines(const RejectedRows &rows)
{
    QStringList out;
    // The callback answers true for each row, and the comparisons count on the walk then covering
    // the whole store in order.
    rows.forEach([&](const RejectedRow &r) {
        out << line(r);
        return true;
    });
    return out;
}

// A workbook whose cells are (row, column, text) with rows and columns from 0.
void writeXlsx(const QString &path, const QVector<std::tuple<int, int, QString>> &cells)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    for (const auto &[r, c, text] : cells)
        worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), nullptr);
    // A failed comparison marks the running test as failed but returns from this helper alone; the
    // caller goes on to its next line.
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
}

// The cells of a workbook's first sheet, each element as written.
QStringList sheetCells(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The archive below is handed a pointer into these bytes, so they live in a variable that
    // outlasts it.
    const QByteArray bytes = f.readAll();
    ReadLimits limits;
    detail::ZipArchive zip(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                           limits);
    const std::string xml(zip.read("xl/worksheets/sheet1.xml").view());
    QStringList cells;
    // The blank after "<c" keeps out <cols> and <col>. The lazy matches end at the nearest "/>" or
    // "</c>", so neighbouring cells are not run together into one.
    static const std::regex cell("<c [^>]*?(/>|>.*?</c>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it)
        cells << QString::fromStdString(it->str());
    return cells;
}

// Rows of a name and a number (csv lines or pasted lines), every missEvery-th a landline and every
// other one of the rest a number out of a pool of `pool`, beside the rejected rows an import must
// leave, worked out here one row after the other.
struct Listing
{
    QString text;
    QStringList expected;
};

// Builds the input and its expected rejections in the same loop, with i as the row number counted
// from 1. With missEvery 3 and pool 2000, row 3 is the landline 02-0000-0003, row 2 is the first
// 010-5555-0002, and row 2002 gives that number again and is expected as a repeat of row 2.
Listing listing(bool csv, int rows, int missEvery, int pool)
{
    Listing l;
    // Csv data is imported from memory without a file name, so its rejected rows have an empty
    // source; pasted rows carry a fixed label.
    const QString source = csv ? QString() : QStringLiteral("붙여넣기");
    const QChar sep = csv ? QLatin1Char(',') : QLatin1Char('\t');
    // Maps each pool number to the row where it first came. Later repeats name that row and not
    // the repeat just before them, so an entry is not overwritten.
    QHash<QString, int> first;
    for (int i = 1; i <= rows; ++i) {
        QString number;
        if (i % missEvery == 0) {
            number = QStringLiteral("02-%1-%2")
                         .arg(i / 10000 % 10000, 4, 10, QLatin1Char('0'))
                         .arg(i % 10000, 4, 10, QLatin1Char('0'));
            // remove() changes the string it is called on, so the digits in the bracket are made
            // from a copy and the number keeps its dashes.
            l.expected << QStringLiteral("%1|%2|홍길동|%3|휴대전화 번호가 아님 (%4)")
                              .arg(source)
                              .arg(i)
                              .arg(number, QString(number).remove(QLatin1Char('-')));
        } else if (i % 2 == 0) {
            number = QStringLiteral("010-5555-%1").arg(i % pool, 4, 10, QLatin1Char('0'));
            const auto it = first.constFind(number);
            if (it == first.constEnd())
                first.insert(number, i);
            else
                l.expected << QStringLiteral("%1|%2|홍길동|%3|중복 (%4행과 같은 번호)")
                                  .arg(source)
                                  .arg(i)
                                  .arg(number)
                                  .arg(*it);
        } else {
            // Odd rows get a number of their own: 10000000 + i has eight digits and, for the row
            // counts used here, stays far below the 5555xxxx numbers of the pool. They become
            // pairs and are not expected among the rejected.
            number = QStringLiteral("010%1").arg(10000000 + i);
        }
        l.text += QStringLiteral("홍길동") + sep + number + QLatin1Char('\n');
    }
    return l;
}

} // namespace

class TestRejectedRows : public QObject
{
    Q_OBJECT

private slots:
    void importRows_data();
    void importRows();
    void workbookRowsCountTheHeadingAndGaps();
    void longPasteInPiecesNumbersLikeOne();
    void manyRejectedInPiecesKeepTheirOrder_data();
    void manyRejectedInPiecesKeepTheirOrder();
    void pairRowsAndOverCapacity();
    void addressBookEntries();
    void storeRoundTripAndCuts();
    void storeOfAMillionIsCompact();
    void savedWorkbookReadsBack();
    void cellsAsTheLibraryWroteThem();
    void unwritableFolderKeepsTheFileThere();
    void dropChoices_data();
    void dropChoices();
    void progressTextsAndPace();
    void readersReportTheirProgress();

private:
    // Shared by the tests that write files, which is why each of them uses file names of its own.
    // The folder goes away with the test object.
    QTemporaryDir m_dir;
};

void TestRejectedRows::importRows_data()
{
    QTest::addColumn<QString>("kind"); // "paste" (the dialog's raw text) or "csv"
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("paste: heading, landline, repeats, blank line counted")
        << "paste"
        << "이름\t전화\n홍길동\t010-1234-5678\n\n김철수\t02-123-4567\n이영희\t01012345678\n박\t1012345678\n"
        << QStringList{"붙여넣기|1|이름|전화|휴대전화 번호가 아님",
                       "붙여넣기|4|김철수|02-123-4567|휴대전화 번호가 아님 (021234567)",
                       "붙여넣기|5|이영희|01012345678|중복 (2행과 같은 번호)",
                       "붙여넣기|6|박|1012345678|중복 (2행과 같은 번호)"};
    // Three blank lines, one of them holding spaces, come before the first entry, so 0101 is on
    // row 4. The number on row 5 becomes a pair, and row 6 has to point to it by the line of the
    // untrimmed text.
    QTest::newRow("paste: leading blank lines trimmed away still count")
        << "paste"
        << "\r\n\n  \n홍길동\t0101\n010-1111-2222\n01011112222"
        << QStringList{"붙여넣기|4|홍길동|0101|휴대전화 번호가 아님 (0101)",
                       "붙여넣기|6||01011112222|중복 (5행과 같은 번호)"};
    // Ten digits against none makes the first cell the number and the second the name, whatever
    // their order. A single cell without digits is reported as the number, with an empty name.
    QTest::newRow("paste: the number is the cell with more digits")
        << "paste"
        << "031-222-3333\t사무실\n이름없음"
        << QStringList{"붙여넣기|1|사무실|031-222-3333|휴대전화 번호가 아님 (0312223333)",
                       "붙여넣기|2||이름없음|휴대전화 번호가 아님"};
    // The quoted record spans two lines of text but is one spreadsheet row, so 김 is on row 5;
    // counting line breaks would give 6. The blank second line does count, which puts 홍길동 on row
    // 3.
    QTest::newRow("csv: blank lines and a quoted line break count as a spreadsheet shows them")
        << "csv"
        << "이름,전화\r\n\r\n홍길동,01012345678\r\n\"주소\n둘째 줄\",12\r\n김,010-1234-5678\r\n"
        << QStringList{"|1|이름|전화|휴대전화 번호가 아님", "|4|주소\n둘째 줄|12|휴대전화 번호가 아님 (12)",
                       "|5|김|010-1234-5678|중복 (3행과 같은 번호)"};
}

void TestRejectedRows::importRows()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    RecipientBatch batch;
    // Both calls get the untouched input: one makes the text that is parsed, the other says on
    // which line of the input that text starts. Passing trimmed text to pasteFirstLine() would
    // lose the leading blank lines from the count.
    if (kind == QLatin1String("paste"))
        batch = parsePaste(pasteDialogText(input), pasteFirstLine(input));
    else
        batch = importRecipientsData(input.toUtf8(), FileKind::Csv);
    QCOMPARE(lines(batch.rejected), expected);
    // Every entry is either a pair or a rejected row, and the counts of the report stay as they were.
    QCOMPARE(batch.pairs.size() + batch.rejected.size(), qint64(batch.total));
    // pairRows runs parallel to pairs: the entry at an index is the source row of the pair at that
    // index.
    QCOMPARE(qint64(batch.pairRows.size()), qint64(batch.pairs.size()));
}

void TestRejectedRows::workbookRowsCountTheHeadingAndGaps()
{
    const QString path = m_dir.filePath(QStringLiteral("rows.xlsx"));
    // Indices from 0 become spreadsheet rows from 1: index 4 is reported as row 5 and index 6 as
    // row 7. The indices 2, 3 and 5 have no cells at all.
    writeXlsx(path, {{0, 0, "이름"},
                     {0, 1, "휴대폰"},
                     {1, 0, "홍길동"},
                     {1, 1, "01012345678"},
                     {4, 0, "김영희"},
                     {4, 1, "0212345678"},
                     {6, 0, "이철수"},
                     {6, 1, "010-1234-5678"}});
    RecipientBatch batch = importRecipients(path);
    QCOMPARE(batch.pairs.size(), 1);
    QCOMPARE(batch.pairRows, (std::vector<quint32>{2}));
    // The first, one middle and the last row are checked instead of the whole list, so this test
    // does not settle whether the empty rows in between are reported.
    const QStringList got = lines(batch.rejected);
    QCOMPARE(got.first(), QStringLiteral("rows.xlsx|1|이름|휴대폰|휴대전화 번호가 아님"));
    QVERIFY(got.contains(QStringLiteral("rows.xlsx|5|김영희|0212345678|휴대전화 번호가 아님 (0212345678)")));
    QCOMPARE(got.last(), QStringLiteral("rows.xlsx|7|이철수|010-1234-5678|중복 (2행과 같은 번호)"));
}

// The order of the branches decides rows that fit several: row 77 divides by 7 and by 11 and is a
// wrong number, not a blank line. Row 1 holds 01000000001, and each row of the 13 branch repeats
// it, so pieces far down the text must still find their first row at the very top.
void TestRejectedRows::longPasteInPiecesNumbersLikeOne()
{
    // Over a million characters: read in pieces side by side, numbered as one text.
    QString text;
    QStringList expected;
    for (int i = 1; i <= 80000; ++i) {
        if (i % 7 == 0) {
            text += QStringLiteral("잘못\t02-%1\n").arg(i);
            // The second arg() fills both places marked %2, the number as read and its digits: row
            // 7 gives 02-7 and (027).
            expected << QStringLiteral("붙여넣기|%1|잘못|02-%2|휴대전화 번호가 아님 (02%2)").arg(i).arg(i);
        } else if (i % 11 == 0) {
            text += QStringLiteral("\n");
        } else if (i % 13 == 0) {
            text += QStringLiteral("다시\t010-0000-0001\n");
            expected << QStringLiteral("붙여넣기|%1|다시|010-0000-0001|중복 (1행과 같은 번호)").arg(i);
        } else {
            // Row 1 gets the number 1 padded to eight digits, which is what the repeats above
            // refer to; other rows get i + 10000000 and so stay distinct.
            text += QStringLiteral("이름%1\t010%2\n")
                        .arg(i)
                        .arg(i == 1 ? 1 : i + 10000000, 8, 10, QLatin1Char('0'));
        }
    }
    // Guards the input itself: if the text were made shorter, the test could pass without the
    // reading in pieces it is about.
    QVERIFY(text.size() > (1 << 20));
    const RecipientBatch batch = parsePaste(text);
    QCOMPARE(lines(batch.rejected), expected);
}

void TestRejectedRows::manyRejectedInPiecesKeepTheirOrder_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("missEvery");
    QTest::addColumn<int>("pool");
    // Tens of thousands of rejected rows are made in pieces side by side and joined: the rows, their
    // order and each repeat's first row are those of one walk, wherever the pieces are cut.
    QTest::newRow("csv: a third wrong, a third repeated") << true << 120000 << 3 << 2000;
    // 20 landlines, and 49,980 pool rows sharing 25 numbers, so 49,955 repeats. Nearly all of them
    // point back to rows at the very start.
    QTest::newRow("csv: repeats nearly alone") << true << 100000 << 5000 << 50;
    // 30,000 landlines and 30,000 pool rows. The pool size divides by 3, so pool numbers that are
    // multiples of 3 do not come up and 1,000 distinct ones remain: 29,000 repeats.
    QTest::newRow("paste read in pieces") << false << 90000 << 3 << 3000;
}

void TestRejectedRows::manyRejectedInPiecesKeepTheirOrder()
{
    QFETCH(bool, csv);
    QFETCH(int, rows);
    QFETCH(int, missEvery);
    QFETCH(int, pool);
    const Listing l = listing(csv, rows, missEvery, pool);
    // Keeps the data rows honest: with a smaller listing the test would no longer cover rejected
    // rows in the tens of thousands.
    QVERIFY(l.expected.size() > 40000);
    if (!csv)
        QVERIFY(l.text.size() > (1 << 20));
    const RecipientBatch batch =
        csv ? importRecipientsData(l.text.toUtf8(), FileKind::Csv) : parsePaste(l.text);
    QCOMPARE(batch.total, rows);
    // The sizes are compared before the lists, so a lost or doubled row shows as a plain count
    // first.
    QCOMPARE(batch.rejected.size(), qint64(l.expected.size()));
    QCOMPARE(lines(batch.rejected), l.expected);
    QCOMPARE(batch.pairs.size() + batch.rejected.size(), qint64(rows));
}

// Covers pairs that were read correctly but found no room afterwards. They are appended behind the
// rows already rejected, so the result runs 4, 1, 3 and is not sorted by row.
void TestRejectedRows::pairRowsAndOverCapacity()
{
    const QString raw = QStringLiteral("갑\t01011112222\n\n을\t01033334444\n갑\t010-1111-2222\n");
    RecipientBatch batch = parsePaste(pasteDialogText(raw), pasteFirstLine(raw));
    QCOMPARE(batch.pairRows, (std::vector<quint32>{1, 3}));
    RejectedRows kept;
    // Moves out the rejected member alone; pairs and pairRows of the batch are still needed by the
    // next call.
    kept.append(std::move(batch.rejected));
    // Pairs carry no source, so the label is passed in, and pairRows supplies the row for the pair
    // at the same index.
    addOverCapacity(kept, QStringLiteral("붙여넣기"), batch.pairRows, batch.pairs);
    QCOMPARE(lines(kept),
             (QStringList{"붙여넣기|4|갑|010-1111-2222|중복 (1행과 같은 번호)",
                          "붙여넣기|1|갑|01011112222|용량 초과", "붙여넣기|3|을|01033334444|용량 초과"}));
    QCOMPARE(kept.at(2).source, QStringLiteral("붙여넣기"));
}

// Row numbers come from the caller and may run downwards, as 31, 30, 29 do here. An entry added
// without one gets its place in the list. Rejected rows keep the order in which they were added,
// and a repeat names the given row 31, not the first place.
void TestRejectedRows::addressBookEntries()
{
    BookRecipients book;
    book.add("갑", false, "010-1111-2222", 31);
    book.add("", true, "02-555-6666", 30);
    book.add("병", false, "01011112222", 29);
    book.add("정", false, "010 3333 4444"); // its place in the list: the fourth
    RecipientBatch batch = book.take();
    // valid counts usable numbers including the repeat, so it is 3 while there are just two pairs.
    QCOMPARE(batch.valid, 3);
    QCOMPARE(batch.total, 4);
    QCOMPARE(batch.pairRows, (std::vector<quint32>{31, 4}));
    QCOMPARE(lines(batch.rejected), (QStringList{"주소록|30||02-555-6666|휴대전화 번호가 아님 (025556666)",
                                                 "주소록|29|병|01011112222|중복 (31행과 같은 번호)"}));
}

void TestRejectedRows::storeRoundTripAndCuts()
{
    RejectedRows a, b;
    const QString longName(40000, QChar(0xD55C)); // 한 × 40,000: past what a cell holds
    // Fills all but the last unit that fits, so the high half of the emoji takes the last place
    // and its low half falls past the limit. A plain cut would keep the high half alone; the
    // expected text is one unit shorter.
    QString surrogateEdge(RejectedRows::kMaxCellChars - 1, QLatin1Char('x'));
    surrogateEdge += QString::fromUcs4(U"\U0001F600x"); // a pair across the cut
    // add() takes the index that source() gave out, and an index belongs to the store it came
    // from.
    a.add(a.source(QStringLiteral("a.xlsx")), 7, longName, QStringLiteral("0101"), RejectReason::NotMobile);
    a.add(a.source(QStringLiteral("a.xlsx")), 9, QStringLiteral("é"), surrogateEdge, RejectReason::Repeat, 3);
    b.add(b.source(QStringLiteral("붙여넣기")), 2, QStringLiteral("홍"), QStringLiteral("010"),
          RejectReason::OverCapacity);
    b.add(b.source(QStringLiteral("a.xlsx")), 4, QString(), QString(), RejectReason::NotMobile);
    // In b, "a.xlsx" is the second source, in a it is the first. The checks of rows 2 and 3 below
    // show that the joined rows still name the right source.
    a.append(std::move(b));
    QVERIFY(b.isEmpty());
    QCOMPARE(a.size(), qint64(4));
    const RejectedRow r0 = a.at(0);
    QCOMPARE(r0.name.size(), RejectedRows::kMaxCellChars);
    QCOMPARE(r0.name, longName.left(RejectedRows::kMaxCellChars));
    const RejectedRow r1 = a.at(1);
    QCOMPARE(r1.number, surrogateEdge.left(RejectedRows::kMaxCellChars - 1)); // no half pair left
    QCOMPARE(r1.name, QStringLiteral("é"));
    QCOMPARE(rejectReasonText(r1), QStringLiteral("중복 (3행과 같은 번호)"));
    QCOMPARE(line(a.at(2)), QStringLiteral("붙여넣기|2|홍|010|용량 초과"));
    QCOMPARE(line(a.at(3)), QStringLiteral("a.xlsx|4|||휴대전화 번호가 아님"));
    a.clear();
    QCOMPARE(a.size(), qint64(0));
    // Clearing has to give the memory back as well, not just set the size to 0.
    QCOMPARE(a.memoryBytes(), qint64(0));
}

void TestRejectedRows::storeOfAMillionIsCompact()
{
    RejectedRows rows;
    const int source = rows.source(QStringLiteral("명단.xlsx"));
    for (int i = 0; i < 1000000; ++i)
        rows.add(source, quint32(i + 2), QStringLiteral("홍길동"), QStringLiteral("02-%1").arg(1000000 + i),
                 i % 2 ? RejectReason::Repeat : RejectReason::NotMobile, 1);
    QCOMPARE(rows.size(), qint64(1000000));
    // The total is divided by the row count, so whatever memoryBytes() counts beyond the texts is
    // spread over the rows and falls under the limit too.
    const double perRow = double(rows.memoryBytes()) / 1e6;
    QVERIFY2(perRow <= 64, qPrintable(QString::number(perRow)));
    // The last index, 999999, is odd and so a repeat; its row is 999999 + 2 and its number 1000000
    // + 999999.
    QCOMPARE(line(rows.at(999999)),
             QStringLiteral("명단.xlsx|1000001|홍길동|02-1999999|중복 (1행과 같은 번호)"));
}

void TestRejectedRows::savedWorkbookReadsBack()
{
    RejectedRows rows;
    const int s = rows.source(QStringLiteral("고객.csv"));
    rows.add(s, 12, QStringLiteral("홍길동"), QStringLiteral("02-123-4567"), RejectReason::NotMobile);
    rows.add(s, 40, QString(), QStringLiteral("010-1234-5678"), RejectReason::Repeat, 12);
    rows.add(rows.source(QStringLiteral("주소록")), 3, QStringLiteral("김"), QStringLiteral("01012345678"),
             RejectReason::OverCapacity);
    // A name exactly at the limit has to come back at full length, neither cut nor refused.
    rows.add(s, 41, QString(RejectedRows::kMaxCellChars, QLatin1Char('n')), QStringLiteral("1"),
             RejectReason::NotMobile);
    const QString path = m_dir.filePath(QStringLiteral("제외.xlsx"));
    QFile::remove(path);
    QCOMPARE(writeRejectedRows(path, rows), 0);
    const Table t = readTable(path);
    QCOMPARE(t.headings, (QStringList{"출처", "행", "이름", "번호", "사유"}));
    QCOMPARE(t.rows.size(), 4);
    QCOMPARE(t.rows[0],
             (QStringList{"고객.csv", "12", "홍길동", "02-123-4567", "휴대전화 번호가 아님 (021234567)"}));
    // The empty name reads back as an empty text in its own column; without that the number would
    // slide one column to the left.
    QCOMPARE(t.rows[1], (QStringList{"고객.csv", "40", "", "010-1234-5678", "중복 (12행과 같은 번호)"}));
    QCOMPARE(t.rows[2], (QStringList{"주소록", "3", "김", "01012345678", "용량 초과"}));
    QCOMPARE(t.rows[3][2].size(), RejectedRows::kMaxCellChars);
    // Nothing of the temporary file is left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
}

void TestRejectedRows::cellsAsTheLibraryWroteThem()
{
    // Texts that need care: Latin-1 beyond ASCII, wide texts, markup, control characters, blanks at
    // either end, characters beyond the basic plane, empty names; every reason and several sources.
    RejectedRows rows;
    const int csv = rows.source(QStringLiteral("고객 & <목록>.csv"));
    const int paste = rows.source(QStringLiteral("붙여넣기"));
    rows.add(csv, 2, QStringLiteral("José"), QStringLiteral("02-123-4567"), RejectReason::NotMobile);
    rows.add(csv, 3, QStringLiteral(" 앞뒤 공백 "), QStringLiteral("010-1234-5678"), RejectReason::Repeat, 2);
    rows.add(paste, 4, QStringLiteral("제어\x01\x1f문자\r"), QStringLiteral("abc"), RejectReason::NotMobile);
    rows.add(paste, 5, QString(), QStringLiteral("😀 010"), RejectReason::OverCapacity);
    rows.add(csv, 6, QStringLiteral("a&amp;b <i>"), QStringLiteral("\n"), RejectReason::NotMobile);
    rows.add(csv, 7, QStringLiteral("_x0041_"), QStringLiteral("×÷ 1"), RejectReason::Repeat, 123456);
    // The remainder is cast to a reason, and remainder 1 is the one given a first row: i = 4 makes
    // row 14 with first row 5.
    for (int i = 0; i < 40; ++i)
        rows.add(paste, quint32(10 + i), QStringLiteral("이름%1").arg(i),
                 QStringLiteral("010%1").arg(20000000 + i), RejectReason(i % 3),
                 quint32(i % 3 == 1 ? i + 1 : 0));
    // The library's writer below asks for rows by index, so they are unpacked once into a vector.
    std::vector<RejectedRow> all;
    rows.forEach([&](const RejectedRow &r) {
        all.push_back(r);
        return true;
    });
    const QString mine = m_dir.filePath(QStringLiteral("mine.xlsx"));
    const QString library = m_dir.filePath(QStringLiteral("library.xlsx"));
    QFile::remove(mine);
    QFile::remove(library);
    QCOMPARE(writeRejectedRows(mine, rows), 0);
    // The workbook library's road, as the rows were saved before our own writer took them.
    QCOMPARE(detail::writeSheetBeside(library, {"출처", "행", "이름", "번호", "사유"},
                                      {false, true, false, false, false}, qint64(all.size()),
                                      [&](qint64 at, QString *texts, double *numbers) {
                                          const RejectedRow &r = all[size_t(at)];
                                          texts[0] = r.source;
                                          numbers[1] = double(r.row);
                                          texts[2] = r.name;
                                          texts[3] = r.number;
                                          texts[4] = rejectReasonText(r);
                                      }),
             0);
    const QStringList want = sheetCells(library);
    // sheetCells() gives an empty list for a file it cannot open, and two empty lists would
    // compare equal. 47 rows of 5 columns make at most 235 cells, so more than 200 shows that the
    // pattern found them.
    QVERIFY(want.size() > 5 * 40);
    QCOMPARE(sheetCells(mine), want);
    // A cell's XML may hold an index into the shared strings instead of the text, so equal cells
    // alone do not prove equal texts. Reading both files back compares those.
    QCOMPARE(readTable(mine).rows, readTable(library).rows);
}

void TestRejectedRows::unwritableFolderKeepsTheFileThere()
{
    RejectedRows rows;
    rows.add(rows.source(QStringLiteral("a")), 1, QString(), QStringLiteral("1"), RejectReason::NotMobile);
    // A folder that cannot exist: its parent is a file.
    const QString file = m_dir.filePath(QStringLiteral("plain.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY_EXCEPTION_THROWN(writeRejectedRows(file + QStringLiteral("/x.xlsx"), rows), SheetError);
    // Root is not held back by the folder's permission bits, so the second half would fail for it.
    // The skip ends the test here, after the first half has run.
    if (::geteuid() == 0)
        QSKIP("root writes into any folder");
    // A folder of its own, because its permissions are changed and m_dir is shared with other
    // tests.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("old.xlsx"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Without write permission on the folder no file can be created or renamed in it, while the
    // old file itself stays writable. A writer that overwrote the old file in place would
    // therefore succeed and be caught by the checks below.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool refused = false;
    // The result is kept in a flag instead of being checked at once: a failed check returns, and
    // the folder has to be writable again first or its contents could not be removed. Any other
    // kind of SheetError leaves the flag false.
    try {
        writeRejectedRows(path, rows);
    } catch (const SheetError &e) {
        refused = e.kind() == ErrorKind::Write;
    }
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(refused);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
    // A failed save leaves the rows in the store, so they can still be saved elsewhere.
    QCOMPARE(rows.size(), qint64(1));
}

void TestRejectedRows::dropChoices_data()
{
    QTest::addColumn<QStringList>("files"); // a trailing "/" marks a folder
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("takesText");
    QTest::addColumn<int>("choice");
    // A drop may carry a file and text together; the file wins even where text is accepted.
    QTest::newRow("one xlsx") << QStringList{"/a/명단.xlsx"} << true << true << int(DropChoice::File);
    QTest::newRow("capital XLS") << QStringList{"/a/B.XLS"} << false << false << int(DropChoice::File);
    QTest::newRow("csv on merge") << QStringList{"/a/b.csv"} << false << false << int(DropChoice::File);
    QTest::newRow("two files") << QStringList{"/a/b.csv", "/a/c.csv"} << false << true
                               << int(DropChoice::Refuse);
    QTest::newRow("folder named like a workbook")
        << QStringList{"/a/b.xlsx/"} << false << true << int(DropChoice::Refuse);
    // Once a file is dropped, the text beside it is no fallback: an unsuitable file is refused
    // although the target takes text.
    QTest::newRow("other kind") << QStringList{"/a/b.txt"} << true << true << int(DropChoice::Refuse);
    QTest::newRow("text on the list") << QStringList{} << true << true << int(DropChoice::Text);
    QTest::newRow("text on merge") << QStringList{} << true << false << int(DropChoice::Refuse);
    QTest::newRow("nothing") << QStringList{} << false << true << int(DropChoice::Refuse);
}

void TestRejectedRows::dropChoices()
{
    QFETCH(QStringList, files);
    QFETCH(bool, text);
    QFETCH(bool, takesText);
    QFETCH(int, choice);
    QVector<DroppedItem> items;
    // Taken by value because the trailing slash is cut off before the path goes into the item; the
    // folder flag carries that fact from there on.
    for (QString f : files) {
        const bool folder = f.endsWith(QLatin1Char('/'));
        if (folder)
            f.chop(1);
        items.append({f, folder});
    }
    QCOMPARE(int(classifyDrop(items, text, takesText)), choice);
}

void TestRejectedRows::progressTextsAndPace()
{
    QCOMPARE(core::readingProgressText(42), QStringLiteral("엑셀 읽는 중 … 42%"));
    // One MB is 1048576 bytes here, shown with one decimal. The casts drop a fraction of a byte,
    // which the rounding hides.
    QCOMPARE(core::uploadProgressText(qint64(12.3 * 1048576), qint64(30.1 * 1048576)),
             QStringLiteral("업로드 중 … 12.3 / 30.1 MB"));
    // A total of 0 must give a text as well; the 5 bytes round down to 0.0.
    QCOMPARE(core::uploadProgressText(5, 0), QStringLiteral("업로드 중 … 0.0 / 0.0 MB"));
    core::ProgressPacer pacer;
    // The first call is due at once. After that the gap counts from the last accepted time: 1099
    // is 99 after 1000 and too early, 1100 is accepted, and 1150 is then just 50 after it.
    QVERIFY(pacer.due(1000));
    QVERIFY(!pacer.due(1099));
    QVERIFY(pacer.due(1100));
    QVERIFY(!pacer.due(1150));
    QCOMPARE(rejectedFileName(QDateTime(QDate(2026, 3, 4), QTime(9, 5))),
             QStringLiteral("플루모라_제외번호_20260304_0905.xlsx"));
}

void TestRejectedRows::readersReportTheirProgress()
{
    QString csv;
    for (int i = 0; i < 50000; ++i)
        csv += QStringLiteral("이름%1,010%2\n").arg(i).arg(10000000 + i);
    const QString xlsx = m_dir.filePath(QStringLiteral("progress.xlsx"));
    QVector<std::tuple<int, int, QString>> cells;
    for (int i = 0; i < 20000; ++i)
        cells.append({i, 0, QStringLiteral("010%1").arg(10000000 + i)});
    writeXlsx(xlsx, cells);
    // The empty path stands for the csv text in memory, so both readers go through the same
    // checks.
    for (const QString &path : {QString(), xlsx}) {
        std::vector<double> seen;
        {
            // Reports reach the callback while the scope lives. The block ends it before the
            // vector is checked, and the vector is declared outside so that it outlives the
            // callback.
            core::ProgressScope scope([&](double share) { seen.push_back(share); });
            if (path.isEmpty())
                importRecipientsData(csv.toUtf8(), FileKind::Csv);
            else
                importRecipients(path);
        }
        QVERIFY2(seen.size() >= 4, qPrintable(path));
        // Shares may repeat but must not go back, and the last one has to be the whole, so a
        // progress display neither jumps back nor stops short.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.back(), 1.0);
    }
    // No scope: nothing to tell, and nothing breaks.
    core::reportShare(0.5);
}

// Runs on a core application without a window system. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestRejectedRows)
#include "test_rejected_rows.moc"
