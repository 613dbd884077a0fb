// The merge report: its counts, that it measures exactly the texts the merge makes, its rows as
// the dialog lists them, and the rows workbook read back.
#include "core/sheet/merge_report.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace core::sheet;

namespace {

// 이름 | 금액 | 메모: a name of 40 Hangul syllables makes row 3 long; row 4 is wholly empty.
Table fixture()
{
    Table t;
    t.headings = QStringList{"이름", "금액", "메모"};
    t.rows = {{"김", "1,000", ""}, {"박", "", "x"},      {QString(40, QChar(0xAC00)), "2,000", ""},
              {"", "", ""},        {"이😀", "3,000", ""}, {"<<금액>>", "4,000", ""}};
    return t;
}

} // namespace

class TestMergeReport : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void measuresTheMergedTexts();
    void rowDetail();
    void summary();
    void shortRows();
    void cancelled();
    void rowsWorkbookReadsBack();
};

void TestMergeReport::counts_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QVector<int>>("checked");
    QTest::addColumn<QVector<int>>("counts"); // rows, sms, lms, over, unsendable, empty
    QTest::addColumn<QVector<int>>("issueRows");

    QTest::newRow("two placeholders") << "<<이름>>님 <<금액>>원" << QVector<int>{0, 1}
                                      << QVector<int>{5, 4, 0, 0, 1, 1} << QVector<int>{1, 4};
    QTest::newRow("long row") << QString(20, QLatin1Char('a')) + "<<이름>>" << QVector<int>{0}
                              << QVector<int>{5, 3, 1, 0, 1, 0} << QVector<int>{2, 4};
    QTest::newRow("placeholder of an unchecked column stays")
        << "<<이름>> <<메모>>" << QVector<int>{0} << QVector<int>{5, 4, 0, 0, 1, 0} << QVector<int>{4};
    QTest::newRow("no column checked: the template for every row")
        << QString(91, QLatin1Char('a')) << QVector<int>{} << QVector<int>{5, 0, 5, 0, 0, 0}
        << QVector<int>{0, 1, 2, 4, 5};
    QTest::newRow("template of 2000 bytes grows past it")
        << QString(1998, QLatin1Char('a')) + "<<이름>>" << QVector<int>{0} << QVector<int>{5, 0, 2, 2, 1, 0}
        << QVector<int>{0, 1, 2, 4, 5};
    QTest::newRow("ticked column empty in the text")
        << "<<메모>>!" << QVector<int>{2} << QVector<int>{5, 5, 0, 0, 0, 4} << QVector<int>{0, 2, 4, 5};
    QTest::newRow("emoji in the template")
        << "😀<<금액>>" << QVector<int>{1} << QVector<int>{5, 0, 0, 0, 5, 1} << QVector<int>{0, 1, 2, 4, 5};
}

void TestMergeReport::counts()
{
    QFETCH(QString, templ);
    QFETCH(QVector<int>, checked);
    QFETCH(QVector<int>, counts);
    QFETCH(QVector<int>, issueRows);
    const MergeReport r = mergeReport(fixture(), templ, checked);
    QCOMPARE((QVector<int>{r.rows, r.sms, r.lms, r.over, r.unsendable, r.emptyField}), counts);
    QVector<int> rows;
    for (const MergeRowIssue &i : r.issues)
        rows << i.row;
    QCOMPARE(rows, issueRows);
    QVERIFY(!r.cancelled);
}

void TestMergeReport::measuresTheMergedTexts()
{
    // Templates and cells full of angle brackets, headings that nest: whatever the merge makes of
    // them, the report's bytes are the bytes of mergeMessages' texts. A long literal puts every
    // row in the report's list.
    const QString pad(100, QLatin1Char('.'));
    const QStringList pieces = {"<<",    ">>",    "<",          ">",    "a", "가",
                                "<<a>>", "<<b>>", "<<a<<b>>>>", "<<>>", "😀", " "};
    QRandomGenerator rng(20);
    auto pick = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += pieces[int(rng.bounded(pieces.size()))];
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        Table t;
        t.headings = QStringList{"a", "b", round % 3 == 0 ? "a<<b>>" : "c", "a"};
        for (int r = 0; r < 8; ++r)
            t.rows << QStringList{pick(int(rng.bounded(3))), pick(int(rng.bounded(3))), pick(1),
                                  round % 2 ? QString() : pick(1)};
        const QString templ = pad + pick(int(rng.bounded(6)));
        const QVector<int> checked = round % 5 == 0 ? QVector<int>{0} : QVector<int>{3, 1, 2};
        const QStringList texts = mergeMessages(t, templ, checked);
        const MergeReport report = mergeReport(t, templ, checked);
        if (texts.isEmpty())
            continue; // nothing checked that exists: the template case, counted elsewhere
        QCOMPARE(report.rows, texts.size());
        QCOMPARE(report.issues.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            const auto bytes = core::euckr::byteCount(texts[i]);
            QCOMPARE(report.issues[i].bytes, bytes ? int(*bytes) : -1);
            QCOMPARE(mergeRowDetail(t, templ, checked, report.issues[i].row).text, texts[i]);
        }
    }
}

void TestMergeReport::rowDetail()
{
    const Table t = fixture();
    const QVector<int> checked{0, 1};
    MergeRowDetail d = mergeRowDetail(t, QStringLiteral("<<이름>>님 <<금액>>원"), checked, 1);
    QCOMPARE(d.text, QStringLiteral("박님 원"));
    QCOMPARE(d.bytes, std::optional<qint64>(7));
    QCOMPARE(mergeRowReasons(d), QStringLiteral("빈 칸: 금액"));
    d = mergeRowDetail(t, QStringLiteral("<<이름>>님"), checked, 4);
    QCOMPARE(mergeRowReasons(d), QStringLiteral("보낼 수 없는 글자 😀"));
    d = mergeRowDetail(t, QString(89, QLatin1Char('a')) + QStringLiteral("<<이름>>"), checked, 0);
    QCOMPARE(mergeRowReasons(d), QStringLiteral("LMS"));
    d = mergeRowDetail(t, QString(1999, QLatin1Char('a')) + QStringLiteral("<<이름>><<메모>>"), {0, 2}, 0);
    QCOMPARE(mergeRowReasons(d), QStringLiteral("2000바이트 초과, 빈 칸: 메모"));
    QCOMPARE(mergeRowDetail(t, QStringLiteral("x"), checked, 99).text, QString());
}

void TestMergeReport::summary()
{
    MergeReport r;
    r.sms = 9812;
    r.lms = 188;
    r.unsendable = 3;
    r.emptyField = 12;
    QCOMPARE(mergeReportSummary(r),
             QStringLiteral("SMS 9,812 · LMS 188 · 2000바이트 초과 0 · 보낼 수 없는 글자 3 · 빈 칸 12"));
    QCOMPARE(mergeReportSummary(mergeReport(Table{}, QStringLiteral("<<a>>"), {0})),
             QStringLiteral("SMS 0 · LMS 0 · 2000바이트 초과 0 · 보낼 수 없는 글자 0 · 빈 칸 0"));
}

void TestMergeReport::shortRows()
{
    // Rows shorter than the headings (as a table may come from elsewhere than the tab): the
    // missing cells count as empty, as the merge takes them.
    Table t;
    t.headings = QStringList{"a", "b"};
    t.rows = {{"x"}, {"y", "z"}};
    const MergeReport r = mergeReport(t, QStringLiteral("<<a>><<b>>"), {0, 1});
    QCOMPARE(r.rows, 2);
    QCOMPARE(r.emptyField, 1);
    QCOMPARE(mergeRowDetail(t, QStringLiteral("<<a>><<b>>"), {0, 1}, 0).text, QStringLiteral("x"));
}

void TestMergeReport::cancelled()
{
    Table t;
    t.headings = QStringList{"a"};
    t.rows = QVector<QStringList>(10000, QStringList{"x"});
    std::atomic<bool> cancel{true};
    QVERIFY(mergeReport(t, QStringLiteral("<<a>>"), {0}, &cancel).cancelled);
}

void TestMergeReport::rowsWorkbookReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.xlsx"));
    const QStringList texts{"첫째 <&>", "", QString(40000, QLatin1Char('z'))};
    int cut = -1;
    writeRowsWorkbook(
        path, {"행", "바이트", "내용"}, texts.size(),
        [&](int i) {
            return QVariantList{i + 2, i == 1 ? QVariant() : QVariant(qint64(i * 100)), texts[i]};
        },
        &cut);
    QCOMPARE(cut, 1);
    const Table back = readTable(path);
    QCOMPARE(back.headings, (QStringList{"행", "바이트", "내용"}));
    QCOMPARE(back.rows.size(), 3);
    QCOMPARE(back.rows[0], (QStringList{"2", "0", "첫째 <&>"}));
    QCOMPARE(back.rows[1], (QStringList{"3", "", ""}));
    QCOMPARE(back.rows[2].at(2).size(), 32767);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == 1); // no temporary file left

    // A folder that is not there: a write failure of its own kind, nothing left behind.
    bool typed = false;
    try {
        writeRowsWorkbook(dir.filePath(QStringLiteral("none/rows.xlsx")), {"행"}, 1,
                          [](int) { return QVariantList{1}; });
    } catch (const SheetError &e) {
        typed = e.kind() == ErrorKind::Write && !e.description().isEmpty();
    }
    QVERIFY(typed);

    // The rows list's cells: the sheet's row number, the bytes, the reasons and the text.
    MergeInput in{fixture(), QStringLiteral("<<이름>>님"), {0}, {2, 3, 4, 5, 9, 12}};
    const MergeReport r = mergeReport(in.table, in.templ, in.checkedColumns);
    QCOMPARE(r.issues.size(), 1);
    QCOMPARE(mergeRowsCells(in, r, 0),
             (QVariantList{9, QVariant(), QStringLiteral("보낼 수 없는 글자 😀"), QStringLiteral("이😀님")}));
    QCOMPARE(mergeRowsHeadings(), (QStringList{"행", "바이트", "사유", "내용"}));
}

QTEST_GUILESS_MAIN(TestMergeReport)
#include "test_merge_report.moc"
