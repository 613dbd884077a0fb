// The frame and scan layout read from a JPEG's markers, for files of every shape and for bytes
// that are no JPEG at all.
#include "core/image/jpeg_frame.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Builds small JPEG byte streams by hand and checks what core::readJpegFrame reports for them.
// segment wraps a body in its marker and length, frame and scan use it for their headers, and the
// constants hold the opening pieces. frames_data joins these into rows of bytes with expected
// results, and frames reads each row through a QBuffer. The streams carry at most a few bytes of
// picture data, so the results rest on the markers.
QByteArray segment(uchar marker, const QByteArray &body)
{
    // The length field counts its own two bytes but not the marker: the 14-byte JFIF body gives
    // 16, written 00 10.
    const int length = body.size() + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
}

// A frame header of 3 components at 2x2, 1x1, 1x1 sampling.
QByteArray frame(uchar marker, int width, int height, int components = 3)
{
    QByteArray body;
    body += char(8);
    // Height goes before width, high byte first: 480 becomes 01 E0 and 640 becomes 02 80.
    body += char(height >> 8);
    body += char(height & 0xFF);
    body += char(width >> 8);
    body += char(width & 0xFF);
    body += char(components);
    // Starting from a one-byte QByteArray makes + join bytes; two plain chars would be added as
    // numbers.
    for (int c = 0; c < components; ++c)
        body += QByteArray(1, char(c + 1)) + char(c ? 0x11 : 0x22) + char(c ? 1 : 0);
    return segment(marker, body);
}

QByteArray scan(int components)
{
    QByteArray body(1, char(components));
    for (int c = 0; c < components; ++c)
        body += QByteArray(1, char(c + 1)) + char(0);
    // The explicit size matters because the first byte is zero and would end a C string.
    body += QByteArray("\x00\x3F\x00", 3);
    return segment(0xDA, body);
}

const QByteArray kSoi("\xFF\xD8", 2);
const QByteArray kApp = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const QByteArray kTables = segment(0xDB, QByteArray(65, '\1')) + segment(0xC4, QByteArray(29, '\0'));

} // namespace

class TestJpegFrame : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
};

void TestJpegFrame::frames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("multiScan");
    const QByteArray data("\x12\x34\xFF\x00\x56\xFF\xD9", 7);
    QTest::newRow("baseline") << kSoi + kApp + kTables + frame(0xC0, 640, 480) + scan(3) + data << true
                              << QSize(640, 480) << false << false;
    QTest::newRow("extended sequential") << kSoi + frame(0xC1, 10000, 10000) + kTables + scan(3) << true
                                         << QSize(10000, 10000) << false << false;
    // The scan names one of three components, yet multiScan stays false: the flag is expected for
    // sequential files, and progressive is reported by its own.
    QTest::newRow("progressive") << kSoi + kApp + frame(0xC2, 10000, 10000) + kTables + scan(1) + data << true
                                 << QSize(10000, 10000) << true << false;
    QTest::newRow("progressive, arithmetic")
        << kSoi + frame(0xCA, 300, 200) + scan(3) << true << QSize(300, 200) << true << false;
    // One component in the scan against three in the frame means more scans must follow. The
    // greyscale row below has one against one, so it is a single scan.
    QTest::newRow("sequential, one component a scan")
        << kSoi + frame(0xC0, 4000, 3000) + kTables + scan(1) << true << QSize(4000, 3000) << false << true;
    QTest::newRow("greyscale, one scan")
        << kSoi + frame(0xC0, 64, 64, 1) + scan(1) << true << QSize(64, 64) << false << false;
    // Extra FF bytes may pad the space before a marker, and FF D0 has no length field, so reading
    // one after it would swallow the frame header.
    QTest::newRow("fill bytes and restart markers")
        << kSoi + QByteArray("\xFF\xFF\xFF", 3) + kApp + QByteArray("\xFF\xD0", 2) + frame(0xC2, 5, 6) +
               scan(3)
        << true << QSize(5, 6) << true << false;
    // The body is all FF, which would look like fill bytes if it were searched rather than
    // skipped. 65000 + 2 still fits the 16-bit length.
    QTest::newRow("a huge comment skipped by its length")
        << kSoi + segment(0xFE, QByteArray(65000, '\xFF')) + frame(0xC2, 8, 9) + scan(3) << true
        << QSize(8, 9) << true << false;
    QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1a\n", 8) << false << QSize() << false << false;
    QTest::newRow("empty") << QByteArray() << false << QSize() << false << false;
    // Seven bytes are the marker, the length, the precision and the height, so the cut falls just
    // before the width.
    QTest::newRow("cut inside the frame header")
        << kSoi + frame(0xC2, 5, 6).left(7) << false << QSize() << false << false;
    QTest::newRow("no scan") << kSoi + frame(0xC2, 5, 6) + QByteArray("\xFF\xD9", 2) << false << QSize()
                             << false << false;
    QTest::newRow("a scan before any frame") << kSoi + scan(3) << false << QSize() << false << false;
    // A length of 1 cannot cover its own two bytes, so the valid frame after it must not be
    // reached.
    QTest::newRow("a length below 2")
        << kSoi + QByteArray("\xFF\xE1\x00\x01", 4) + frame(0xC0, 5, 6) + scan(3) << false << QSize() << false
        << false;
    QTest::newRow("bytes between segments")
        << kSoi + kApp + "x" + frame(0xC0, 5, 6) + scan(3) << false << QSize() << false << false;
}

void TestJpegFrame::frames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    QFETCH(QSize, size);
    QFETCH(bool, progressive);
    QFETCH(bool, multiScan);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const core::JpegFrame f = core::readJpegFrame(&buffer);
    QCOMPARE(f.found, found);
    // For rejected bytes the other columns are fillers and are not compared.
    if (!found)
        return;
    QCOMPARE(QSize(f.width, f.height), size);
    QCOMPARE(f.progressive, progressive);
    QCOMPARE(f.multiScan, multiScan);
    QCOMPARE(f.buffersWholePicture(), progressive || multiScan);
}

QTEST_APPLESS_MAIN(TestJpegFrame)
#include "test_jpeg_frame.moc"
