// The inspection tool's sheet commands: their JSON, key order included, and their errors.
#include "support/tool_run.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kFixtures = QStringLiteral(PLUMORA_SHEET_FIXTURES);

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
    void exportAddress();

private:
    QTemporaryDir m_dir;
};

void TestSheetInspect::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    const QString f = kFixtures + QLatin1Char('/');
    QTest::newRow("import")
        << QStringList{"import", f + "one_column.xlsx"} << 0
        << R"({"pairs":[["","01011112222"],["","01033334444"],["","01012345678"]],"valid":3,"total":4})";
    QTest::newRow("paste")
        << QStringList{"paste", f + "paste.txt"} << 0
        << R"({"pairs":[["홍길동","01012345678"],["이순신","01022223333"],["01066667777","01044445555"],)"
           R"(["","01088889999"],["","01077778888"],["세 칸","01055556666"],["","01033334444"]],)"
           R"("valid":9,"total":13})";
    QTest::newRow("sheet") << QStringList{"sheet", f + "euckr.csv"} << 0
                           << R"({"headings":["이름","전화"],"rows":[["김철수","01011112222"]]})";
    QTest::newRow("detect") << QStringList{"detect", f + "cp949.csv"} << 0
                            << R"({"encoding":"cp949","confidence":1})";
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
    QCOMPARE(QString::fromUtf8(r.out).trimmed(), out);
    QCOMPARE(r.exitCode, code);
}

void TestSheetInspect::exportAddress()
{
    const QString path = m_dir.filePath(QStringLiteral("book.xlsx"));
    const QByteArray rows = R"([{"parentname":"가족","midname":null,"name":"홍길동","phone":"01012345678",)"
                            R"("memo1":null,"memo2":"메모"},{"parentname":null,"midname":null,"name":null,)"
                            R"("phone":null,"memo1":null,"memo2":null}])";
    const ToolRun w = inspect(
        {QStringLiteral("export-address"), path, QStringLiteral("--total"), QStringLiteral("7")}, rows);
    QCOMPARE(w.exitCode, 0);
    const ToolRun r = inspect({QStringLiteral("sheet"), path});
    QCOMPARE(QString::fromUtf8(r.out).trimmed(),
             QStringLiteral(
                 R"({"headings":["번호","대분류","중분류","이름","연락처","메모1","메모2"],)"
                 R"("rows":[["7","가족","","홍길동","010-1234-5678","","메모"],["6","","","","","",""]]})"));
}

QTEST_GUILESS_MAIN(TestSheetInspect)
#include "test_sheet_cli.moc"
