// The images and fonts made at build time: present beside the executable, of the sizes the
// windows lay them out at, and usable by Qt the way the program uses them.
#include "config/cfg.h"
#include "lib/func.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QPainterPath>
#include <QRawFont>
#include <QtTest>

namespace {

// Share of pixels that are not fully transparent within `area`.
double inkShare(const QImage &image, const QRect &area)
{
    // ARGB32 gives every source format a readable alpha. A format without transparency converts to
    // alpha 255, so a fully opaque image has a share of 1.0.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    // QRect's bottom() and right() are inclusive, hence <=. QRect(0, 34, 50, 14) covers rows 34 to
    // 47 and columns 0 to 49, which are the 700 pixels divided by below. The area must not be
    // empty and must lie inside the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            inked += qAlpha(argb.pixel(x, y)) > 0;
    }
    return double(inked) / (area.width() * area.height());
}

// Reads one image by its path relative to the resource folder. A failed read returns a null image
// after logging the reader's reason, so callers check isNull() before they measure pixels.
QImage load(const QString &name)
{
    QImageReader reader(resource_path(name));
    const QImage image = reader.read();
    if (image.isNull())
        qWarning("%s: %s", qPrintable(name), qPrintable(reader.errorString()));
    return image;
}

// The number fills %1 and the suffix %2: 3 gives img/menu/topmenubtn3.png, and
// img/menu/topmenubtn3over.png for the hover state.
QString menuImage(int n, bool over)
{
    return QStringLiteral("img/menu/topmenubtn%1%2.png")
        .arg(n)
        .arg(over ? QStringLiteral("over") : QString());
}

// Here the suffix comes before the number, the reverse of menuImage: 2 with hover gives
// img/menu/shotbtnover_02.png. The 0 is a literal part of the name, so the pattern suits one-digit
// numbers.
QString shortcutImage(int n, bool over)
{
    return QStringLiteral("img/menu/shotbtn%1_0%2.png").arg(over ? QStringLiteral("over") : QString()).arg(n);
}

} // namespace

// Checks the built files through resource_path, the lookup that load() also uses. Qt Test runs
// each slot separately, and a slot ending in _data fills the table for the test of the same name.
// No state passes between the tests, so one missing file does not disturb the checks of another.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void imageSizes_data();
    void imageSizes();
    void labelledButtonsAreDistinct();
    void loadingAnimation();
    void windowIcon();
    void fonts_data();
    void fonts();
};

// Each row names a file with the least and most size it may have, both inclusive. imageSizes also
// takes its expected proportions from the least size, so that column must have the right shape and
// not merely be small.
void TestResources::imageSizes_data()
{
    // Images shown as backgrounds or at a fixed size must match it; the others are scaled by the
    // program and need only the right proportions without being enlarged.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QSize>("most");
    // Least and most are the same here, so one pixel more or less in either direction fails the
    // row.
    const auto exact = [](const QString &name, QSize size) {
        QTest::newRow(qPrintable(name)) << name << size << size;
    };
    exact(QStringLiteral("img/logo64.png"), {64, 64});
    exact(QStringLiteral("img/minibtn.png"), {14, 14});
    exact(QStringLiteral("img/closebtn.png"), {14, 14});
    exact(QStringLiteral("img/refresh.png"), {24, 24});
    exact(QStringLiteral("img/refreshover.png"), {24, 24});
    exact(QStringLiteral("img/menu/bar.png"), {1, 51});
    for (int n = 1; n <= 8; ++n) {
        exact(menuImage(n, false), {50, 50});
        exact(menuImage(n, true), {50, 50});
    }
    for (int n = 1; n <= 4; ++n) {
        exact(shortcutImage(n, false), {105, 26});
        exact(shortcutImage(n, true), {105, 26});
    }
    exact(QStringLiteral("img/addimgbtn.png"), {22, 19});
    exact(QStringLiteral("img/addimgbtn_over.png"), {22, 19});
    exact(QStringLiteral("img/calendar_icon.png"), {20, 20});
    exact(QStringLiteral("img/arrow_left.png"), {18, 18});
    exact(QStringLiteral("img/arrow_right.png"), {18, 18});
    QTest::newRow("img/arrow_down.png")
        << QStringLiteral("img/arrow_down.png") << QSize(8, 8) << QSize(32, 32);
    // Both limits have the same shape, 120 / 34 and 480 / 136 being about 3.53, so the file may be
    // up to four times the smallest size.
    QTest::newRow("img/logo.png") << QStringLiteral("img/logo.png") << QSize(120, 34) << QSize(480, 136);
    // Only the width has a range here. That is how imageSizes recognises a banner and leaves out
    // the comparison of proportions.
    QTest::newRow("img/loing_ti3.png")
        << QStringLiteral("img/loing_ti3.png") << QSize(960, 200) << QSize(1024, 200);
}

// Checks a file in three steps: it loads, its size and proportions fit the row, and it is not
// blank. The null check must come first, since the later steps divide by the image's height and
// area.
void TestResources::imageSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, least);
    QFETCH(QSize, most);
    const QImage image = load(name);
    QVERIFY2(!image.isNull(), qPrintable(resource_path(name)));
    const QSize size = image.size();
    QVERIFY2(size.width() >= least.width() && size.height() >= least.height() &&
                 size.width() <= most.width() && size.height() <= most.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    // Same proportions as the smallest acceptable size (within 3 %), so that fitting keeps it whole.
    const double want = double(least.width()) / least.height();
    // The conversion to double avoids a whole-number division. Against a least size of 120 x 34,
    // an image of 240 x 70 has 3.43 for 3.53 and passes at 2.9 % off; 240 x 72 has 3.33, 5.6 %
    // off, and fails.
    const double have = double(size.width()) / size.height();
    // A banner of 1024 x 200 is 6.7 % wider in proportion than 960 x 200, so the 3 % rule would
    // refuse a width that the row allows.
    if (least.height() == most.height() && least.width() != most.width())
        QVERIFY(size.height() == least.height()); // a banner: fixed height, width up to the window
    else
        QVERIFY2(qAbs(have / want - 1) < 0.03, qPrintable(QString::number(have)));
    // For a 50 x 50 button the limit means more than 50 of its 2500 pixels must show something.
    const double ink = inkShare(image, image.rect());
    QVERIFY2(ink > 0.02, "the image is blank");
}

void TestResources::labelledButtonsAreDistinct()
{
    // Each button carries its own label and icon, and its hover state looks different; the label
    // band of the menu buttons holds text.
    QList<QImage> normals;
    // Each normal image is compared with those collected before it, so all 28 pairs of the eight
    // are covered. A hover image is compared only with its own normal image.
    for (int n = 1; n <= 8; ++n) {
        const QImage normal = load(menuImage(n, false)), over = load(menuImage(n, true));
        // Missing files have to stop the test here: two null images compare as equal, and inkShare
        // needs real pixels.
        QVERIFY(!normal.isNull() && !over.isNull());
        QVERIFY2(normal != over, qPrintable(menuImage(n, true)));
        // The band is 50 x 14 pixels, so more than 35 of its 700 pixels must be inked. This shows
        // that something is drawn there, not which text it is.
        QVERIFY2(inkShare(normal, QRect(0, 34, 50, 14)) > 0.05, qPrintable(menuImage(n, false)));
        for (const QImage &other : normals)
            QVERIFY2(other != normal, qPrintable(menuImage(n, false)));
        normals << normal;
    }
    QList<QImage> shortcuts;
    // The same pairwise comparison for the four shortcuts, without the check of a label band.
    for (int n = 1; n <= 4; ++n) {
        const QImage normal = load(shortcutImage(n, false)), over = load(shortcutImage(n, true));
        QVERIFY(!normal.isNull() && !over.isNull());
        QVERIFY2(normal != over, qPrintable(shortcutImage(n, true)));
        for (const QImage &other : shortcuts)
            QVERIFY2(other != normal, qPrintable(shortcutImage(n, false)));
        shortcuts << normal;
    }
    // These files are also rows of imageSizes, which requires each to load, so only their
    // difference is checked here.
    QVERIFY(load(QStringLiteral("img/arrow_left.png")) != load(QStringLiteral("img/arrow_right.png")));
    QVERIFY(load(QStringLiteral("img/addimgbtn.png")) != load(QStringLiteral("img/addimgbtn_over.png")));
}

// Reads the whole animation into memory first and then judges the frames, because the checks
// compare neighbours and need the common size.
void TestResources::loadingAnimation()
{
    QImageReader reader(resource_path(QStringLiteral("img/loading_blue.gif")));
    QCOMPARE(reader.format(), QByteArray("gif"));
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.loopCount(), -1); // forever
    // The frame count is taken before reading starts and then drives the loop, in which each
    // read() moves on to the next frame.
    const int count = reader.imageCount();
    QVERIFY2(count >= 8, qPrintable(QString::number(count)));
    QList<QImage> frames;
    for (int i = 0; i < count; ++i) {
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
        // The delay is in milliseconds, so a frame must stay for at least 20 ms.
        QVERIFY(reader.nextImageDelay() >= 20);
        frames << frame.convertToFormat(QImage::Format_ARGB32);
    }
    // first() needs a list that is not empty. The count of at least 8 and the null check in the
    // loop guarantee that.
    const QSize size = frames.first().size();
    QVERIFY(size.width() <= 180 && size.height() <= 180 && size.width() >= 48);
    for (int i = 0; i < frames.size(); ++i) {
        const QImage &f = frames[i];
        QCOMPARE(f.size(), size);
        // Transparent around the spinner: the overlay lies over other widgets.
        QCOMPARE(qAlpha(f.pixel(0, 0)), 0);
        const double ink = inkShare(f, f.rect());
        // The lower limit catches an empty frame and the upper one a frame with a filled
        // background.
        QVERIFY2(ink > 0.03 && ink < 0.6, qPrintable(QString::number(ink)));
        // Only direct neighbours must differ; frames further apart may repeat.
        if (i > 0)
            QVERIFY2(f != frames[i - 1], "two frames in a row are the same");
    }
    // The spinner is blue: its most saturated pixel leans to blue.
    QRgb strongest = 0;
    // The search starts from 0, which is black with a saturation of 0, so the first opaque
    // coloured pixel replaces it. Half-transparent edge pixels are passed over. If no pixel
    // qualifies, strongest stays black and the comparison after the loop fails.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb p = frames.first().pixel(x, y);
            if (qAlpha(p) == 255 && QColor(p).saturation() > QColor(strongest).saturation())
                strongest = p;
        }
    }
    // With blue at its highest value of 255, red may be at most 154. Green is not looked at.
    QVERIFY(qBlue(strongest) > qRed(strongest) + 100);
}

// Looks at the icon twice: image by image through the ico reader, and then through QIcon as a
// window would use it.
void TestResources::windowIcon()
{
    const QString path = resource_path(QStringLiteral("img/logo.ico"));
    QImageReader reader(path, "ico");
    QCOMPARE(reader.imageCount(), 4);
    QList<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        // Converting a null image gives a null image again, so the check on the next line still
        // catches a failed read.
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the shape on a transparent ground
        QVERIFY(inkShare(image, image.rect()) > 0.3);
        sides << image.width();
    }
    // The order of the images inside the file does not matter, only that these four sides are
    // there. One side for each is enough because the images were found to be square.
    std::sort(sides.begin(), sides.end());
    QCOMPARE(sides, (QList<int>{16, 32, 48, 256}));
    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // QIcon may put off reading its file, so asking for a pixmap is what proves that the picture
    // can be decoded.
    QVERIFY(!icon.pixmap(32, 32).isNull());
}

// Makes one row for each configured font: the key names the row, the path is the file, and the map
// gives the style name the file must carry.
void TestResources::fonts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("style");
    const QMap<QString, QString> styles = {{QStringLiteral("LIGHT"), QStringLiteral("Light")},
                                           {QStringLiteral("REGULAR"), QStringLiteral("Regular")},
                                           {QStringLiteral("BOLD"), QStringLiteral("Bold")},
                                           {QStringLiteral("MEDIUM"), QStringLiteral("Medium")}};
    // Equal sizes reveal a weight added on one side only. A key the map does not know would give
    // an empty style, which fonts() then compares with the style name in the file.
    QCOMPARE(cfg::FONT_PATHS.size(), styles.size());
    for (const auto &entry : cfg::FONT_PATHS)
        QTest::newRow(qPrintable(entry.first)) << entry.second << styles.value(entry.first);
}

// Tests a font first as a bare file with QRawFont, then through the font database. The first part
// cannot be satisfied by another installed font of the same family, because it reads this path
// directly.
void TestResources::fonts()
{
    QFETCH(QString, file);
    QFETCH(QString, style);
    const QString path = resource_path(file);
    QFile font(path);
    QVERIFY2(font.open(QIODevice::ReadOnly), qPrintable(path));
    // These four bytes open an OpenType file with CFF outlines, while a collection opens with
    // ttcf.
    QCOMPARE(font.read(4), QByteArray("OTTO")); // one face, not a collection
    font.close();

    // The file itself: the Korean face, in its weight, with Hangul outlines.
    const QRawFont raw(path, 16);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.familyName(), QStringLiteral("Noto Sans CJK KR"));
    QCOMPARE(raw.styleName(), style);
    // The first two characters are the first and last of the Hangul syllables, U+AC00 and U+D7A3;
    // the others stand for Latin letters and digits.
    for (const QChar c : QStringLiteral("가힣A1"))
        QVERIFY2(raw.supportsCharacter(c), qPrintable(QString(c)));
    const QVector<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("가"));
    QCOMPARE(glyphs.size(), 1);
    // A character can be mapped to a glyph that draws nothing, so the outline is checked as well
    // as the mapping.
    QVERIFY(!raw.pathForGlyph(glyphs.first()).isEmpty());

    // Registered as the program registers it.
    const int id = QFontDatabase::addApplicationFont(path);
    // addApplicationFont returns -1 when it cannot load the file.
    QVERIFY(id >= 0);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QVERIFY2(families.contains(QStringLiteral("Noto Sans CJK KR")),
             qPrintable(families.join(QLatin1Char(','))));
    QFont qfont(families.first(), 12);
    qfont.setStyleName(style);
    const QFontMetrics metrics(qfont);
    // 0xAC00 is the code point of the syllable used in the width comparison below.
    QVERIFY(metrics.inFontUcs4(0xAC00));
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("가나다")) >
            metrics.horizontalAdvance(QStringLiteral("가")));
}

// QPixmap and QFontDatabase need a GUI application object, which this macro creates before the
// tests run.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
