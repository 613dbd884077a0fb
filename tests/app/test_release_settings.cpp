// The configuration as a release build compiles it (tests/app/CMakeLists.txt writes its settings
// header with PLUMORA_TEST_SETTINGS off): the environment can neither move the service origin nor
// add a certificate authority, and text settings arrive byte for byte.
#include "config/cfg.h"

#include <QtTest>

class TestReleaseSettings : public QObject
{
    Q_OBJECT

private slots:
    void environmentIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("caFile");
        QTest::newRow("unset") << QByteArray() << QByteArray();
        QTest::newRow("another origin and authority")
            << QByteArray("https://attacker.example") << QByteArray("/tmp/attacker-ca.pem");
        QTest::newRow("loopback stand-in") << QByteArray("https://127.0.0.1:8443/") << QByteArray("ca.pem");
    }

    void environmentIsIgnored()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, caFile);
        if (!origin.isNull()) {
            qputenv("PLUMORA_HOME_URL", origin);
            qputenv("PLUMORA_CA_FILE", caFile);
        } else {
            qunsetenv("PLUMORA_HOME_URL");
            qunsetenv("PLUMORA_CA_FILE");
        }
        QVERIFY(!cfg::TEST_SETTINGS());
        QCOMPARE(cfg::HOME_URL(), QStringLiteral("https://service.example")); // trailing "/" dropped
        QCOMPARE(cfg::CA_FILE(), QString());
    }

    void textSettingsKeepQuotesAndBackslashes()
    {
        QCOMPARE(cfg::INSTALLER_SIGNER(), QStringLiteral(R"(CN="Kim, Lee \ Co.", O=플루모라, C=KR)"));
        QCOMPARE(cfg::OPTOUT_NUMBER(), QStringLiteral("0807654321"));
    }
};

QTEST_GUILESS_MAIN(TestReleaseSettings)
#include "test_release_settings.moc"
