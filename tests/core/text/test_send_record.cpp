// The send record: its JSON text, the gzip payload and the payload file name.
#include "core/text/send_record.h"

#include <zlib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using core::SendRecord;

namespace {

// Inflates exactly one gzip member with zlib, an implementation other than the writer's; fails
// when anything follows the member.
QByteArray gunzipOneMember(const QByteArray &stream, bool *single)
{
    // Zeroed allocator fields make zlib use its own memory functions.
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only, so a bare deflate or
    // zlib stream fails.
    inflateInit2(&z, 16 + MAX_WBITS);
    QByteArray out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    // A full buffer returns Z_OK and goes round again. The end of the member, an error, or input
    // that runs out without progress gives another code, so a cut stream cannot loop forever.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this round wrote.
        out.append(buffer, static_cast<int>(sizeof buffer - z.avail_out));
    }
    *single = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// A valid record with quotes, a line break, Korean text and an empty name. Fields not set here,
// such as denyoption and the split fields, show their defaults in the JSON.
SendRecord sample()
{
    SendRecord r;
    r.msgtype = 2;
    r.sendernum = QStringLiteral("0212345678");
    r.phone = QStringList{QStringLiteral("01011112222"), QStringLiteral("01033334444")};
    r.name = QStringList{QStringLiteral("김철수"), QString()};
    r.msgtitle = QStringLiteral("공지 \"중요\"");
    r.msgcontent = QStringLiteral("[이름]님 안녕하세요\n<<지점>> 안내");
    r.reservcheck = QStringLiteral("Y");
    r.reservdate = QStringLiteral("2024-01-15");
    r.reservhour = QStringLiteral("09");
    r.reservmin = QStringLiteral("05");
    r.imgfilename1 = QStringLiteral("a.jpg");
    r.adddiary = QStringLiteral("Y");
    return r;
}

} // namespace

class TestSendRecord : public QObject
{
    Q_OBJECT

private slots:
    // The text is compared byte for byte because key order and the blank after each comma and
    // colon are part of the format. Default values are written too: denyoption appears as "Y"
    // although sample() does not set it, and an unset list appears as [].
    void writesKeysInOrderWithTheServicesSeparators()
    {
        const QByteArray expected =
            u8"{\"msgtype\": 2, \"sendernum\": \"0212345678\", \"phone\": [\"01011112222\", "
            u8"\"01033334444\"], "
            u8"\"name\": [\"김철수\", \"\"], \"denyoption\": \"Y\", \"msgtitle\": \"공지 \\\"중요\\\"\", "
            u8"\"msgcontent\": \"[이름]님 안녕하세요\\n<<지점>> 안내\", \"msgcontents\": [], "
            u8"\"reservcheck\": \"Y\", \"reservdate\": \"2024-01-15\", \"reservhour\": \"09\", "
            u8"\"reservmin\": \"05\", \"splitcheck\": \"\", \"splitmin\": \"\", \"splitman\": \"\", "
            u8"\"allowphone\": \"\", \"imgfilename1\": \"a.jpg\", \"imgfilename2\": \"\", "
            u8"\"imgfilename3\": \"\", \"adddiary\": \"Y\"}";
        QCOMPARE(core::serializeSendRecord(sample()), expected);
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("quote and backslash") << "a\"b\\c" << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("short escapes") << "\n\r\t\b\f" << QByteArray("\"\\n\\r\\t\\b\\f\"");
        // The text is put together from QChar values because a string literal would end at the
        // zero character. The hex digits are expected in lower case.
        QTest::newRow("other control characters")
            << QString(QChar(0)) + QChar(1) + QChar(0x1F) << QByteArray("\"\\u0000\\u0001\\u001f\"");
        // U+007F and U+2028 need no escape in JSON and must go out as their plain UTF-8 bytes.
        QTest::newRow("left alone: slash, DEL, separators")
            << QString("/") + QChar(0x7F) + QChar(0x2028) << QByteArray("\"/\x7f\xe2\x80\xa8\"");
        // The emoji is two UTF-16 units in a QString but must become one four-byte UTF-8 sequence,
        // not two encoded halves.
        QTest::newRow("non-ascii as itself")
            << QString::fromUtf8("é가€😀")
            << QByteArray("\"\xc3\xa9\xea\xb0\x80\xe2\x82\xac\xf0\x9f\x98\x80\"");
        // The text is six ordinary characters. Without the doubled backslash a reader would turn
        // them into the letter A.
        QTest::newRow("looks like an escape") << "\\u0041" << QByteArray("\"\\\\u0041\"");
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        SendRecord r;
        r.msgcontent = text;
        // The same text also goes into a list, so strings inside arrays are held to the same
        // escaping as plain fields.
        r.msgcontents = QStringList{text};
        const QByteArray out = core::serializeSendRecord(r);
        QVERIFY2(out.contains("\"msgcontent\": " + json + ", "), out.constData());
        QVERIFY(out.contains("\"msgcontents\": [" + json + "]"));
        // Any reader gets the text back.
        const QJsonObject parsed = QJsonDocument::fromJson(out).object();
        QCOMPARE(parsed.value(QStringLiteral("msgcontent")).toString(), text);
    }

    // Half of a surrogate pair has no UTF-8 form, so writing must fail instead of putting a
    // replacement character into the message. First a high half without its partner is tried, then
    // a low one.
    void loneSurrogateIsAnError()
    {
        SendRecord r;
        r.name = QStringList{QStringLiteral("a") + QChar(0xD800)};
        QVERIFY_EXCEPTION_THROWN(core::serializeSendRecord(r), core::SendRecordError);
        QVERIFY_EXCEPTION_THROWN(core::buildSendPayload(r), core::SendRecordError);
        r.name = QStringList{QString(QChar(0xDC00)) + QStringLiteral("a")};
        QVERIFY_EXCEPTION_THROWN(core::serializeSendRecord(r), core::SendRecordError);
    }

    void payloadIsOneGzipMemberOfTheJson()
    {
        SendRecord r = sample();
        // The 5000 extra entries take the JSON past the 64 KB buffer of gunzipOneMember(), so its
        // loop runs more than once, and they give the compressor enough repetition for the size
        // check below. The number is padded to eight digits: 7 gives 01000000007.
        for (int i = 0; i < 5000; ++i) {
            r.phone << QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'));
            r.name << QStringLiteral("이름%1").arg(i);
        }
        const QByteArray json = core::serializeSendRecord(r);
        const QByteArray payload = core::buildSendPayload(r);
        QCOMPARE(payload.left(4).toHex(), QByteArray("1f8b0800"));   // deflate, no name or comment
        QCOMPARE(payload.mid(4, 4).toHex(), QByteArray("00000000")); // no time: same record, same bytes
        QCOMPARE(static_cast<int>(payload.at(8)), 2);                // the slowest, smallest level
        bool single = false;
        // This call also sets the flag checked on the next line, so the order matters. The flag
        // shows that the stream ended properly with nothing behind it.
        QCOMPARE(gunzipOneMember(payload, &single), json);
        QVERIFY(single);
        QVERIFY(payload.size() < json.size() / 3);
        QCOMPARE(core::buildSendPayload(r), payload);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("usercode");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("name");
        const QDateTime at(QDate(2024, 1, 15), QTime(13, 45, 1));
        QTest::newRow("slash") << "ab/c" << at << "plumpc_ab_c_20240115_134501.txt";
        // The eleven characters become eleven underscores, one for each; a run of them is not
        // merged into one.
        QTest::newRow("every replaced character")
            << "<>:\"/\\|?*\n\r" << at << "plumpc_" + QString(11, QLatin1Char('_')) + "_20240115_134501.txt";
        QTest::newRow("slash and colon") << "u:1/2" << at << "plumpc_u_1_2_20240115_134501.txt";
        // Dots, blanks, hyphens and Korean letters stay. The two underscores in a row are the
        // code's own last character and the separator before the date.
        QTest::newRow("others kept") << "가.. -_" << at << "plumpc_가.. -__20240115_134501.txt";
        QTest::newRow("padding at midnight")
            << "7" << QDateTime(QDate(2025, 3, 4), QTime(0, 0, 9)) << "plumpc_7_20250304_000009.txt";
        // An empty code is no error; both separators remain and stand side by side.
        QTest::newRow("empty code") << "" << at << "plumpc__20240115_134501.txt";
    }
    void fileName()
    {
        QFETCH(QString, usercode);
        QFETCH(QDateTime, at);
        QFETCH(QString, name);
        QCOMPARE(core::payloadFileName(usercode, at), name);
    }

    // The record read back is compared through its JSON, which covers every key the writer puts
    // out without needing a comparison of the structs.
    void readsRecordFromJson()
    {
        const QByteArray json = core::serializeSendRecord(sample());
        const SendRecord back = core::sendRecordFromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(core::serializeSendRecord(back), json);
    }

    // Each row changes one key of an otherwise valid record, so a refusal can only come from that
    // key.
    void rejectsJsonThatIsNoRecord_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: remove the key
        QTest::newRow("missing key") << "adddiary" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown key") << "extra" << QJsonValue(QStringLiteral("x"));
        // A number is not turned into text: 0212345678 as a number has already lost its leading
        // zero.
        QTest::newRow("number as text") << "sendernum" << QJsonValue(212345678);
        QTest::newRow("text as array") << "phone" << QJsonValue(QStringLiteral("010"));
        QTest::newRow("number in array") << "name" << QJsonValue(QJsonArray{1});
        QTest::newRow("msgtype out of range") << "msgtype" << QJsonValue(4);
        QTest::newRow("msgtype as text") << "msgtype" << QJsonValue(QStringLiteral("1"));
        // JSON numbers are read as doubles, so a plain conversion to int would take 1.5 for a
        // valid 1.
        QTest::newRow("msgtype fraction") << "msgtype" << QJsonValue(1.5);
    }
    void rejectsJsonThatIsNoRecord()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject o = QJsonDocument::fromJson(core::serializeSendRecord(sample())).object();
        // insert() replaces a key that exists and adds one that does not, so it serves both the
        // wrong-value rows and the unknown-key row.
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        // The exception is caught by hand because its message matters too: it must name the key at
        // fault.
        try {
            core::sendRecordFromJson(o);
            QFAIL("accepted");
        } catch (const core::SendRecordError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(key), e.what());
        }
    }
};

QTEST_APPLESS_MAIN(TestSendRecord)
#include "test_send_record.moc"
