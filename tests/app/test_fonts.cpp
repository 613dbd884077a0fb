// Font registration and its fallbacks.
#include "config/cfg.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "support/fd_capture.h"

#include <cstdio>

#include <QTemporaryFile>
#include <QtTest>

namespace {

// True only when each path in cfg::FONT_PATHS, once passed through resource_path, exists on disk;
// the first missing file ends the search. The two cases that need real fonts ask this first and
// are skipped, not failed, without them.
bool fontsBuilt()
{
    for (const auto &entry : cfg::FONT_PATHS) {
        if (!QFile::exists(resource_path(entry.second)))
            return false;
    }
    return true;
}

} // namespace

// Two cases build managers from real font files; the third uses paths that do not exist and runs
// without any fonts.
class TestFonts : public QObject
{
    Q_OBJECT

private slots:
    void registersEveryWeight();
    void regularMissingFallsBack();
    void nothingRegistered();
};

void TestFonts::registersEveryWeight()
{
    if (!fontsBuilt())
        QSKIP("font resources are not built");
    FontManager manager(cfg::FONT_PATHS);
    for (const auto &entry : cfg::FONT_PATHS)
        QVERIFY2(!manager.family(entry.first).isEmpty(), qPrintable(entry.first));
    // With everything registered, the fallback is the REGULAR family itself.
    QCOMPARE(manager.fallbackFamily(), manager.family(QStringLiteral("REGULAR")));
    // One family, four faces: each type must resolve to its own weight.
    QCOMPARE(QFontInfo(manager.font(12, QStringLiteral("BOLD"))).weight(), int(QFont::Bold));
    QCOMPARE(QFontInfo(manager.font(12, QStringLiteral("MEDIUM"))).weight(), int(QFont::Medium));
    QCOMPARE(QFontInfo(manager.font(12, QStringLiteral("LIGHT"))).weight(), int(QFont::Light));
    QCOMPARE(QFontInfo(manager.font(12, QStringLiteral("REGULAR"))).weight(), int(QFont::Normal));
    // Without arguments the font is 11 points in REGULAR, taken from the shared instance and not
    // from the local manager.
    const QFont font = FontManager::get_font();
    QCOMPARE(font.pointSize(), 11);
    QCOMPARE(font.family(), FontManager::instance().family(QStringLiteral("REGULAR")));
    // An unknown type name gets the fallback family.
    QCOMPARE(FontManager::get_font(12, QStringLiteral("UNKNOWN")).family(),
             FontManager::instance().fallbackFamily());
}

void TestFonts::regularMissingFallsBack()
{
    if (!fontsBuilt())
        QSKIP("font resources are not built");
    const FontManager::FontList list = {
        {QStringLiteral("LIGHT"), QStringLiteral("font/notokr-light.ttf")},
        {QStringLiteral("REGULAR"), QStringLiteral("font/missing-regular.ttf")},
        {QStringLiteral("BOLD"), QStringLiteral("font/notokr-bold.ttf")},
        {QStringLiteral("MEDIUM"), QStringLiteral("font/notokr-medium.ttf")},
    };
    // The capture must be in place before the manager is built, because the constructor prints the
    // failure.
    FdCapture out(stdout, 1);
    FontManager manager(list);
    QCOMPARE(out.text(), QStringLiteral("폰트 등록 실패\n"));
    QCOMPARE(manager.fallbackFamily(), QStringLiteral("맑은 고딕"));
    const QFont regular = manager.font(12, QStringLiteral("REGULAR"));
    QCOMPARE(regular.family(), QStringLiteral("맑은 고딕"));
    QCOMPARE(regular.pointSize(), 12);
    // A manager holding MEDIUM alone supplies the expected family name, which shows that one
    // failed entry leaves the others registered.
    FontManager medium({{QStringLiteral("MEDIUM"), QStringLiteral("font/notokr-medium.ttf")}});
    QCOMPARE(manager.family(QStringLiteral("MEDIUM")), medium.family(QStringLiteral("MEDIUM")));
    QVERIFY(manager.family(QStringLiteral("MEDIUM")) != QStringLiteral("맑은 고딕"));
}

void TestFonts::nothingRegistered()
{
    FdCapture out(stdout, 1);
    // Two entries fail, yet the message is expected once.
    FontManager manager({{QStringLiteral("REGULAR"), QStringLiteral("font/none.ttf")},
                         {QStringLiteral("BOLD"), QStringLiteral("img/none.png")}});
    QCOMPARE(out.text(), QStringLiteral("폰트 등록 실패\n"));
    QCOMPARE(manager.family(QStringLiteral("BOLD")), QStringLiteral("맑은 고딕"));
}

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
