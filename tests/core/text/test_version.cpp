// Version order: release numbers, pre-, post- and development releases, local labels.
#include "core/text/version.h"

#include <QtTest>

// The rows hold one order from several sides: release numbers decide first, then the pre-, post-
// and development markers, and the local label last.
class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // The third numbers, 7 and 8, settle it, so the extra 3 has no say.
        QTest::newRow("shorter release, greater number") << "2.1.7.3"
                                                         << "2.1.8" << -1;
        // Compared as text, "8" would come after "10".
        QTest::newRow("numbers, not text") << "2.1.8"
                                           << "2.1.10" << -1;
        QTest::newRow("newer double-digit") << "2.1.10"
                                            << "2.1.7.3" << 1;
        QTest::newRow("missing numbers are zero") << "2.1.7.3"
                                                  << "2.1.7.3.0" << 0;
        QTest::newRow("equal") << "2.1.7.3"
                               << "2.1.7.3" << 0;
        QTest::newRow("leading v, case, blanks") << " V2.1.7.3\t"
                                                 << "2.1.7.3" << 0;
        QTest::newRow("leading zeros") << "2.01"
                                       << "2.1" << 0;
        // Both second numbers are too large for 64 bits. Capped at the largest value they would
        // look equal, and wrapped around they could change places.
        QTest::newRow("numbers past 64 bits") << "1.99999999999999999999999"
                                              << "1.100000000000000000000000" << -1;
        QTest::newRow("alpha before beta") << "1.0a1"
                                           << "1.0b1" << -1;
        QTest::newRow("beta before rc") << "1.0b2"
                                        << "1.0rc1" << -1;
        QTest::newRow("rc before release") << "1.0rc1"
                                           << "1.0" << -1;
        QTest::newRow("pre-release numbers") << "1.0rc10"
                                             << "1.0rc9" << 1;
        QTest::newRow("release before post") << "1.0"
                                             << "1.0.post1" << -1;
        // A development release without another marker belongs to the release itself and comes
        // before all its pre-releases, so 1.0.dev5 is below 1.0a1.
        QTest::newRow("dev of the release before its alpha") << "1.0.dev5"
                                                             << "1.0a1" << -1;
        QTest::newRow("dev of an alpha before the alpha") << "1.0a1.dev1"
                                                          << "1.0a1" << -1;
        QTest::newRow("alpha before its post") << "1.0a1"
                                               << "1.0a1.post1" << -1;
        // The post marker weighs more than the dev marker: 1.0.post1.dev1 is above 1.0 but, as the
        // next row shows, still below 1.0.post1.
        QTest::newRow("dev of a post after the release") << "1.0.post1.dev1"
                                                         << "1.0" << 1;
        QTest::newRow("dev of a post before the post") << "1.0.post1.dev1"
                                                       << "1.0.post1" << -1;
        QTest::newRow("pre-release of a later release is later") << "1.1a1"
                                                                 << "1.0.post9" << 1;
        QTest::newRow("local label after none") << "1.0+local"
                                                << "1.0" << 1;
        // Within a local label a piece made of letters comes before a number, whatever its
        // spelling.
        QTest::newRow("local: numbers after words") << "1.0+abc"
                                                    << "1.0+1" << -1;
        QTest::newRow("local: numbers as numbers") << "1.0+10"
                                                   << "1.0+9" << 1;
        // A missing piece of a local label is not taken as zero, unlike a missing release number:
        // 1.0+1 is below 1.0+1.0.
        QTest::newRow("local: more pieces later") << "1.0+1"
                                                  << "1.0+1.0" << -1;
        QTest::newRow("local separators alike") << "1.0+a-1"
                                                << "1.0+a_1" << 0;
        // The label only decides between versions that are otherwise equal, so no label lifts 1.0
        // to the level of its post-release.
        QTest::newRow("local label below the next post") << "1.0+zzz"
                                                         << "1.0.post1" << -1;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(core::compare_versions(a, b), expected);
        // Swapping the two sides must turn the sign round, so each row also checks the opposite
        // direction; 0 stays 0.
        QCOMPARE(core::compare_versions(b, a), -expected);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("v alone") << "v";
        QTest::newRow("words") << "latest version";
        QTest::newRow("trailing dot") << "2.1.";
        QTest::newRow("leading dot") << ".2.1";
        QTest::newRow("double dot") << "2..1";
        QTest::newRow("inner blank") << "2 .1";
        QTest::newRow("marker without number") << "2.1rc";
        QTest::newRow("post without number") << "2.1.post";
        // Markers have a fixed order, pre-release, post, then dev. The same pieces the right way
        // round, 1.0a1.dev1, are accepted above.
        QTest::newRow("markers out of order") << "1.0.dev1a1";
        QTest::newRow("two pre-releases") << "1.0a1b2";
        QTest::newRow("empty local label") << "1.0+";
        QTest::newRow("empty local piece") << "1.0+a..b";
        QTest::newRow("path in local label") << "1.0+a/b";
        QTest::newRow("backslash") << "1.0\\..\\x";
        // Unicode also counts these as digits, so a general digit test would let them through;
        // only 0 to 9 may pass.
        QTest::newRow("full-width digits") << QString::fromUtf8("２.１");
        // Blanks around a version are dropped, but a word after it makes the whole text unreadable
        // and is not cut off.
        QTest::newRow("word after the number") << "2.1.7.3 beta";
        QTest::newRow("two v") << "vv2";
    }
    void unreadable()
    {
        QFETCH(QString, text);
        QVERIFY_EXCEPTION_THROWN(core::normalize_version(text), core::VersionError);
        // The bad text is tried on both sides, since a fault in either argument must be reported
        // even when the other one is fine.
        QVERIFY_EXCEPTION_THROWN(core::compare_versions(text, QStringLiteral("1.0")), core::VersionError);
        QVERIFY_EXCEPTION_THROWN(core::compare_versions(QStringLiteral("1.0"), text), core::VersionError);
    }

    void errorNamesTheText()
    {
        try {
            // The first version is readable, so the message must name the second one to be of use.
            core::compare_versions(QStringLiteral("2.1"), QStringLiteral("abc"));
            QFAIL("no error");
        } catch (const core::VersionError &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QLatin1String("abc")));
        }
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("marker case and v") << " V2.1.10RC1 "
                                           << "2.1.10rc1";
        // Leading zeros go, but the last .0 stays, although 2.1 and 2.1.0 compare as equal. The
        // normal form keeps how many numbers were written.
        QTest::newRow("zeros dropped, trailing zero kept") << "02.01.0"
                                                           << "2.1.0";
        // All markers at once: letters become small, the hyphen and underscore in the label become
        // dots, and the piece 02 becomes 2.
        QTest::newRow("every marker") << "v1.0B2.POST3.DEV4+Ubuntu-1_02"
                                      << "1.0b2.post3.dev4+ubuntu.1.2";
        QTest::newRow("plain") << "2.1.7.3"
                               << "2.1.7.3";
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(core::normalize_version(text), normal);
        // Normalizing may change the spelling but not the place in the order, so the text must
        // compare as equal to its own normal form.
        QCOMPARE(core::compare_versions(text, normal), 0);
    }
};

QTEST_APPLESS_MAIN(TestVersion)
#include "test_version.moc"
