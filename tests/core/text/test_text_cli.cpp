// The text commands of plumora-inspect, run as a separate process the way support and scripts use it.
#include "core/text/send_record.h"
#include "support/tool_run.h"

#include <zlib.h>

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The program's path comes from the PLUMORA_INSPECT macro, which has to be defined when this test
// is compiled.
ToolRun inspect(const QStringList &args, const QByteArray &input = {})
{
    return runTool(QStringLiteral(PLUMORA_INSPECT), args, input);
}

// Unpacks in a single call and returns nothing when the stream is damaged, cut short or followed
// by other bytes, so a comparison with the expected JSON then fails.
QByteArray gunzip(const QByteArray &stream)
{
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    // One call means the whole text must fit in this 1 MiB buffer. A longer one would not reach
    // the end of the stream and would come back empty.
    QByteArray out(1 << 20, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.truncate(rc == Z_STREAM_END && z.avail_in == 0 ? static_cast<int>(z.total_out) : 0);
    inflateEnd(&z);
    return out;
}

} // namespace

// These tests see only what a caller of the tool sees: the exit code, the exact bytes on its
// output, the error text and the files it leaves.
class TestInspectText : public QObject
{
    Q_OBJECT

private slots:
    void lineCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        // Each input line is one JSON string and gets one answer. A Hangul syllable usually takes
        // 2 bytes, but U+B620 counts as 8, and a character with no EUC-KR form gives null. A
        // carriage return before the line break and a last line without a break are both accepted.
        QTest::newRow("euckr-bytes") << QStringList{"euckr-bytes"}
                                     << QByteArray("\"abc\"\n\"한글\"\n\"\"\n\"a😀\"\r\n\"\\ub620\"")
                                     << QByteArray("3\n4\n0\nnull\n8\n");
        // With a limit of 5, three syllables of 2 bytes are cut to two, 4 bytes, because half a
        // syllable cannot stay. The 8 bytes of U+B620 go as a whole too, leaving "ab". Text that
        // cannot be encoded comes back uncut with null as its size.
        QTest::newRow("euckr-trim") << QStringList{"euckr-trim", "5"}
                                    << QByteArray(
                                           "\"abcdef\"\n\"가나다\"\n\"ab\\ub620c\"\n\"a😀b\\n\"\n\"ab\"\n")
                                    << QByteArray("[\"abcde\", 5]\n[\"가나\", 4]\n[\"ab\", 2]\n"
                                                  "[\"a😀b\\n\", null]\n[\"ab\", 2]\n");
        // Digits alone are grouped by their length and prefix; text that already holds blanks is
        // returned as it came.
        QTest::newRow("phone-format")
            << QStringList{"phone-format"} << QByteArray("\"01012345678\"\n\"012 345 6789\"\n\"15881234\"\n")
            << QByteArray("\"010-1234-5678\"\n\"012 345 6789\"\n\"1588-1234\"\n");
        // A missing leading 0, or a missing 010 before eight digits, is filled in. A number that
        // is not mobile is an ordinary answer, not a failure, so the exit code stays 0.
        QTest::newRow("phone-mobile")
            << QStringList{"phone-mobile"} << QByteArray("\"1012345678\"\n\"02-1234-5678\"\n\"12345678\"\n")
            << QByteArray("\"010-1234-5678\"\n\"not_mobile\"\n\"010-1234-5678\"\n");
        // Here the whole input is one JSON array that may run over several lines. Numbers are
        // compared by their digits alone, and the first entry wins, so Lee goes and Kim stays.
        QTest::newRow("unique-numbers")
            << QStringList{"unique-numbers"}
            << QByteArray(
                   "[[\"Kim\", \"010-1111-2222\"], [\"Lee\", \"01011112222\"],\n [\"\", \"010 3333 4444\"]]")
            << QByteArray("[[\"Kim\", \"01011112222\"], [\"\", \"01033334444\"]]\n");
        // A pair that cannot be compared is answered with "error" and the run goes on. Only a line
        // that is not a pair stops it, as the rows for bad input show.
        QTest::newRow("version-compare")
            << QStringList{"version-compare"}
            << QByteArray("[\"2.1.7.3\", \"2.1.10\"]\n[\"2.1.7.3\", \"2.1.7.3.0\"]\n[\"v2.2\", \"2.1.9\"]\n"
                          "[\"latest\", \"1.0\"]\n[1, \"1.0\"]\n")
            << QByteArray("-1\n0\n1\n\"error\"\n\"error\"\n");
        QTest::newRow("payload-name") << QStringList{"payload-name", "ab/c:d", "--at", "2024-01-15T13:45:01"}
                                      << QByteArray() << QByteArray("plumpc_ab_c_d_20240115_134501.txt\n");
    }
    void lineCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        const ToolRun r = inspect(args, input);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, output);
    }

    void badInputStopsWithAnError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("answered"); // what came out before the bad line
        // Lines are answered as they are read: "a" gives 1, the broken second line ends the run,
        // and the valid third one gets no answer.
        QTest::newRow("not json") << QStringList{"euckr-bytes"} << QByteArray("\"a\"\nabc\n\"b\"\n")
                                  << QByteArray("1\n");
        QTest::newRow("two values on a line")
            << QStringList{"phone-format"} << QByteArray("\"1\", \"2\"\n") << QByteArray();
        QTest::newRow("not a string") << QStringList{"euckr-bytes"} << QByteArray("12\n") << QByteArray();
        QTest::newRow("not a pair") << QStringList{"version-compare"} << QByteArray("[\"1\"]\n")
                                    << QByteArray();
        QTest::newRow("limit missing") << QStringList{"euckr-trim"} << QByteArray("\"a\"\n") << QByteArray();
        // There is no input at all, so the refusal must come from checking the argument itself.
        QTest::newRow("limit negative") << QStringList{"euckr-trim", "-1"} << QByteArray() << QByteArray();
        QTest::newRow("pairs not pairs")
            << QStringList{"unique-numbers"} << QByteArray("[[\"a\"]]") << QByteArray();
        // The time needs a T between date and time, as in the accepted payload-name row; this one
        // has a blank and no seconds.
        QTest::newRow("bad time") << QStringList{"payload-name", "a", "--at", "2024-01-15 13:45"}
                                  << QByteArray() << QByteArray();
        QTest::newRow("unknown command") << QStringList{"euckr-nothing"} << QByteArray() << QByteArray();
    }
    void badInputStopsWithAnError()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, answered);
        const ToolRun r = inspect(args, input);
        // Only a positive code passes, so a negative one would fail here too.
        QVERIFY(r.exitCode > 0);
        QVERIFY(!r.err.isEmpty());
        // The output must hold the earlier answers and nothing else, which keeps error text out of
        // what a script reads.
        QCOMPARE(r.out, answered);
    }

    void payloadIsTheWorkersStream()
    {
        core::SendRecord record;
        record.msgtype = 3;
        record.sendernum = QStringLiteral("01000000000");
        record.phone = QStringList{QStringLiteral("01012345678"), QString()};
        record.msgtitle = QStringLiteral("제목 \"따옴표\" \\ 역슬래시");
        // Line break, tab, a control character and an emoji each take a different path through the
        // escaping, and all of them must survive the way through the file and the tool.
        record.msgcontent = QStringLiteral("줄\n바꿈\t탭") + QChar(1) + QStringLiteral("😀");
        record.msgcontents = QStringList{QStringLiteral("하나"), QStringLiteral("둘")};
        record.imgfilename1 = QStringLiteral("img_1.jpg");
        const QByteArray json = core::serializeSendRecord(record);

        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("record.json"));
        const QString out = dir.filePath(QStringLiteral("payload.gz"));
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing writes out what is still buffered; otherwise the other process could read an
        // unfinished file.
        f.close();
        const ToolRun r = inspect({QStringLiteral("payload"), in, out});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QByteArray stream = result.readAll();
        // Equal bytes can be expected because the payload holds no time or file name, so two
        // processes packing the same record agree.
        QCOMPARE(stream, core::buildSendPayload(record));
        QCOMPARE(gunzip(stream), json);
    }

    void payloadRefusesWhatIsNoRecord()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("record.json"));
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // This is valid JSON with acceptable values, but most keys are missing, so the refusal
        // must come from the record check and not from the parser.
        f.write("{\"msgtype\": 1, \"sendernum\": \"1\"}");
        f.close();
        const QString out = dir.filePath(QStringLiteral("payload.gz"));
        const ToolRun r = inspect({QStringLiteral("payload"), in, out});
        QVERIFY(r.exitCode > 0);
        QVERIFY(!r.err.isEmpty());
        // A refused record must not leave an output file behind, not even an empty one that could
        // be taken for a payload.
        QVERIFY(!QFile::exists(out));
        QVERIFY(
            inspect({QStringLiteral("payload"), dir.filePath(QStringLiteral("missing.json")), out}).exitCode >
            0);
    }
};

QTEST_GUILESS_MAIN(TestInspectText)
#include "test_text_cli.moc"
