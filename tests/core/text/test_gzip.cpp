// The gzip writer: one member, whatever the size, the content, the level or the threads.
#include "core/text/gzip.h"

#include <cstring>
#include <zlib.h>

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The size rows in oneMember_data step one byte below, onto and above this value, which their
// names treat as the length of a piece.
constexpr int kMiB = 1 << 20;

// zlib, an inflater other than the writer's, must read the stream back as exactly one member.
bool inflatesToOneMember(const QByteArray &stream, const QByteArray &expected)
{
    // The zeroed struct leaves zalloc and zfree null, which makes zlib use its own allocator;
    // inflateInit2 reads those fields.
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only, and check the CRC and
    // length in the trailer.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    // The spare byte exposes a stream that holds too much: one extra byte makes total_out differ
    // from the expected size. It also keeps the buffer non-empty when nothing is expected.
    QByteArray out(expected.size() + 1, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // All input and output space is given at once, so a whole member ends in Z_STREAM_END in this
    // one call. inflate stops after the first member, so a second one would stay counted in
    // avail_in.
    const int rc = inflate(&z, Z_FINISH);
    const bool ok =
        rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == static_cast<uLong>(expected.size()) &&
        std::memcmp(out.constData(), expected.constData(), static_cast<size_t>(expected.size())) == 0;
    inflateEnd(&z);
    return ok;
}

QByteArray content(const QString &kind, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failing row can be repeated.
    QRandomGenerator rng(7);
    if (kind == QLatin1String("random")) {
        for (char &c : data)
            c = static_cast<char>(rng.bounded(256));
    } else if (kind == QLatin1String("zeros")) {
        data.fill('\0');
    } else {
        // Numbers and names the way a send record has them.
        QByteArray text;
        // The last record may overshoot, so the text is cut to size afterwards. For size 0 the
        // loop does not run and the result is empty.
        while (text.size() < size)
            text +=
                "\"010" + QByteArray::number(rng.bounded(100000000)) + "\", \"\xea\xb9\x80\xec\xb2\xa0\", ";
        data = text.left(size);
    }
    return data;
}

} // namespace

class TestGzip : public QObject
{
    Q_OBJECT

private slots:
    void oneMember_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("level");
        QTest::newRow("empty") << "text" << 0 << 9;
        QTest::newRow("one byte") << "text" << 1 << 9;
        QTest::newRow("just under a piece") << "text" << kMiB - 1 << 9;
        QTest::newRow("exactly a piece") << "text" << kMiB << 9;
        QTest::newRow("a piece and a byte") << "text" << kMiB + 1 << 9;
        QTest::newRow("several pieces") << "text" << 2 * kMiB + 12345 << 9;
        QTest::newRow("random: stored blocks") << "random" << 2 * kMiB + 77 << 9;
        QTest::newRow("zeros") << "zeros" << 2 * kMiB + 5 << 9;
        QTest::newRow("level 0: stored only") << "text" << 2 * kMiB + 3 << 0;
        QTest::newRow("level 1") << "text" << 2 * kMiB + 3 << 1;
    }
    void oneMember()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        QFETCH(int, level);
        const QByteArray data = content(kind, size);
        const QByteArray stream = core::gzipCompress(data, level, 4);
        // These are the gzip magic 1f 8b, method 08 for deflate, and flags 00, so no file name or
        // extra field follows the fixed header.
        QCOMPARE(stream.left(4).toHex(), QByteArray("1f8b0800"));
        // The modification time is zero; a real time here would break the byte-for-byte
        // comparisons below.
        QCOMPARE(stream.mid(4, 4).toHex(), QByteArray("00000000"));
        QVERIFY(inflatesToOneMember(stream, data));
        // The threads change the speed, never the bytes.
        QCOMPARE(core::gzipCompress(data, level, 1), stream);
        QCOMPARE(core::gzipCompress(data, level, 3), stream);
    }

    void smallerThanTheInputWhereItCan()
    {
        const QByteArray data = content(QStringLiteral("text"), 3 * kMiB);
        // For 3 MiB of text the stream must stay under 1048576 bytes, with the default level and
        // threads.
        QVERIFY(core::gzipCompress(data).size() < data.size() / 3);
    }
};

QTEST_APPLESS_MAIN(TestGzip)
#include "test_gzip.moc"
