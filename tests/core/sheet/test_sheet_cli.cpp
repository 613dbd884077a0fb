// The inspection tool's sheet commands: their JSON, key order included, and their errors.
#include "support/tool_run.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The folder comes from a definition set by the build, which has to be a string literal for
// QStringLiteral to accept it.
const QString kFixtures = QStringLiteral(PLUMORA_SHEET_FIXTURES);

// Input is empty unless given; exportAddress is the one test here that passes some.
ToolRun inspect(const QStringList &args, const QByteArray &input = {})
{
    return runTool(QStringLiteral(PLUMORA_INSPECT), args, input);
}

} // namespace

class TestSheetInspect : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void escapes_data();
    void escapes();
    void answerPastTheBuffer();
    void answerThatCannotBeWritten();
    void exportAddress();

private:
    QTemporaryDir m_dir;
};

// The expected answers are whole texts and not parsed JSON, so key order and spacing count. Errors
// are JSON in the same output and differ by exit code 1.
void TestSheetInspect::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    const QString f = kFixtures + QLatin1Char('/');
    QTest::newRow("import")
        << QStringList{"import", f + "one_column.xlsx"} << 0
        << R"({"pairs":[["","01011112222"],["","01033334444"],["","01012345678"]],"valid":3,"total":4})";
    // Seven pairs stand against 9 valid and 13 total, so the three figures must not be derived
    // from each other. Where a line's name is itself a number, it stays in the name place.
    QTest::newRow("paste")
        << QStringList{"paste", f + "paste.txt"} << 0
        << R"({"pairs":[["홍길동","01012345678"],["이순신","01022223333"],["01066667777","01044445555"],)"
           R"(["","01088889999"],["","01077778888"],["세 칸","01055556666"],["","01033334444"]],)"
           R"("valid":9,"total":13})";
    QTest::newRow("sheet") << QStringList{"sheet", f + "euckr.csv"} << 0
                           << R"({"headings":["이름","전화"],"rows":[["김철수","01011112222"]]})";
    QTest::newRow("detect") << QStringList{"detect", f + "cp949.csv"} << 0
                            << R"({"encoding":"cp949","confidence":1})";
    // The template is filled with the cells' own text: the dashes stay and 1012345678 gets no
    // leading 0, unlike the plain digits in the pairs of an import.
    QTest::newRow("merge") << QStringList{"merge",     f + "utf8.csv", "--template", "<<이름>>:<<전화>>",
                                          "--checked", "1,0",          "--count",    "2"}
                           << 0 << R"(["홍길동:010-1234-5678","똠방각하:1012345678"])";
    QTest::newRow("empty workbook") << QStringList{"import", f + "empty.xlsx"} << 1
                                    << R"({"error":"파일에 데이터가 없습니다."})";
    QTest::newRow("missing file") << QStringList{"sheet", f + "no-such-file.xlsx"} << 1
                                  << R"({"error":"파일이 없습니다 (No such file or directory)."})";
}

void TestSheetInspect::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    const ToolRun r = inspect(args);
    // The output is compared before the exit code, so an unexpected failure shows the tool's error
    // text and not just a 1. trimmed() drops the closing line break, which escapes() checks
    // exactly.
    QCOMPARE(QString::fromUtf8(r.out).trimmed(), out);
    QCOMPARE(r.exitCode, code);
}

// The answers are written by the tool's own writer: every kind of character that JSON escapes,
// text outside the basic plane, and surrogates without a partner (a UTF-16 file may hold them).
void TestSheetInspect::escapes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("out");
    // Doubled quotes in the csv come back as one quote and are then escaped for JSON. Control
    // characters below 0x20 are escaped, while 0x7f and U+2028 go out as they are; these two sit
    // in ordinary literals because a raw literal would not turn their escapes into characters.
    QTest::newRow("sheet, escaped characters")
        << "sheet"
        << QByteArray("\"q \"\"x\"\"\",back\\slash\r\n\"tab\tand\nline\",\x01\x1f\x7f\r\n"
                      "\xf0\x9f\x98\x80\xea\xb0\x80,\xe2\x80\xa8\r\n")
        << R"({"headings":["q \"x\"","back\\slash"],"rows":[["tab\tand\nline","\u0001\u001f)"
           "\x7f"
           R"("],)"
           R"(["😀가",")"
           "\u2028"
           R"("]]})";
    // Writes the byte order mark FF FE and then each unit with its low byte first, so 0xD800
    // becomes 00 D8. Working on single units allows halves that a proper string conversion would
    // replace.
    const auto utf16 = [](const QVector<char16_t> &units) {
        QByteArray b("\xff\xfe");
        for (char16_t u : units)
            b.append(char(u & 0xFF)).append(char(u >> 8));
        return b;
    };
    QTest::newRow("import, lone surrogates")
        << "import" << utf16({u'x', 0xD800, u'y', u',', u'0',  u'1',  u'0',   u'5', u'5',  u'5', u'5',
                              u'6', u'6',   u'6', u'6', u'\r', u'\n', 0xDC00, u',', u'0',  u'1', u'0',
                              u'6', u'6',   u'6', u'6', u'7',  u'7',  u'7',   u'7', u'\r', u'\n'})
        << R"({"pairs":[["x\ud800y","01055556666"],["\udc00","01066667777"]],"valid":2,"total":2})";
    // Empty pasted text is a normal answer with zero counts and exit code 0, whereas an empty
    // workbook is an error.
    QTest::newRow("paste, nothing") << "paste" << QByteArray() << R"({"pairs":[],"valid":0,"total":0})";
    // Quotes in pasted text belong to the name and are not taken off as they are in a csv.
    QTest::newRow("paste, escaped name")
        << "paste" << QByteArray("\"q\"\\b\t010-2222-3333\r\n\x02\t01033334444\n")
        << R"({"pairs":[["\"q\"\\b","01022223333"],["\u0002","01033334444"]],"valid":2,"total":2})";
}

void TestSheetInspect::escapes()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, file);
    QFETCH(QString, out);
    // The file name is made from the data row's tag, so each case writes its own file; the
    // extension follows the command.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(", ", "-") +
                                        (command == "paste" ? ".txt" : ".csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing writes out what is still buffered, so the tool, a separate process, sees the whole
    // file.
    f.close();
    const ToolRun r = inspect({command, path});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out), out + '\n');
}

// An answer many times the writer's buffer: nothing lost or doubled where the buffer was emptied.
void TestSheetInspect::answerPastTheBuffer()
{
    // Each line gets a number of its own, made from its index: 119999 is written as 010-0011-9999
    // and expected as 01000119999.
    const int n = 120000;
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("고객%1\t010-%2-%3\n")
                    .arg(i)
                    .arg(i / 10000, 4, 10, QLatin1Char('0'))
                    .arg(i % 10000, 4, 10, QLatin1Char('0'))
                    .toUtf8();
    const QString path = m_dir.filePath(QStringLiteral("large.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const ToolRun r = inspect({QStringLiteral("paste"), path});
    QCOMPARE(r.exitCode, 0);
    // The shift binds tighter than the comparison: the answer has to be larger than 3 × 1048576
    // bytes.
    QVERIFY(r.out.size() > 3 << 20);
    QVERIFY(r.out.endsWith(",\"valid\":120000,\"total\":120000}\n"));
    QJsonParseError error{};
    const QJsonArray pairs = QJsonDocument::fromJson(r.out, &error).object().value("pairs").toArray();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(pairs.size(), n);
    // Names and numbers are checked by index, so a piece that was lost, doubled or swapped shows
    // at the first pair it touches.
    for (int i = 0; i < n; ++i) {
        const QJsonArray p = pairs[i].toArray();
        const QString number = QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'));
        if (p.size() != 2 || p[0].toString() != QStringLiteral("고객%1").arg(i) || p[1].toString() != number)
            QFAIL(qPrintable(
                QStringLiteral("pair %1 is %2").arg(i).arg(QString::fromUtf8(QJsonDocument(p).toJson()))));
    }
}

// A full disk under the answer: a truncated answer must not end with the exit code of a whole one.
void TestSheetInspect::answerThatCannotBeWritten()
{
    // Writing to this device fails as on a full disk. Systems without it skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    for (const char *command : {"import", "paste", "sheet"}) {
        QProcess p;
        // The redirection has to be set before start() to apply to the process.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(PLUMORA_INSPECT),
                {QString::fromLatin1(command),
                 kFixtures + (qstrcmp(command, "paste") ? "/euckr.csv" : "/paste.txt")});
        QVERIFY(p.waitForFinished(60000));
        // A crash would also give a nonzero code; the tool has to end by itself and report the
        // failure.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() != 0, command);
    }
}

void TestSheetInspect::exportAddress()
{
    const QString path = m_dir.filePath(QStringLiteral("book.xlsx"));
    // The second entry is null throughout and must still become a row, with empty cells after its
    // number.
    const QByteArray rows = R"([{"parentname":"가족","midname":null,"name":"홍길동","phone":"01012345678",)"
                            R"("memo1":null,"memo2":"메모"},{"parentname":null,"midname":null,"name":null,)"
                            R"("phone":null,"memo1":null,"memo2":null}])";
    // The numbering starts at the given total and runs down, so the two rows are 7 and 6. The
    // phone number gets its dashes on the way into the workbook.
    const ToolRun w = inspect(
        {QStringLiteral("export-address"), path, QStringLiteral("--total"), QStringLiteral("7")}, rows);
    QCOMPARE(w.exitCode, 0);
    // Reads the file back through the tool's own sheet command, so the check covers what a reader
    // gets and not the file's bytes.
    const ToolRun r = inspect({QStringLiteral("sheet"), path});
    QCOMPARE(QString::fromUtf8(r.out).trimmed(),
             QStringLiteral(
                 R"({"headings":["번호","대분류","중분류","이름","연락처","메모1","메모2"],)"
                 R"("rows":[["7","가족","","홍길동","010-1234-5678","","메모"],["6","","","","","",""]]})"));
}

QTEST_GUILESS_MAIN(TestSheetInspect)
#include "test_sheet_cli.moc"
