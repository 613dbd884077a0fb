// The EUC-KR codec, the byte measure and the byte-budget trim.
#include "core/text/euckr.h"

#include <optional>

#include <QtTest>

using namespace core;

namespace {

// Holds the EUC-KR codec to fixed bytes, to round trips over every Hangul syllable and two-byte
// code, and to malformed input whose error offset is known. The trim to a byte budget is checked
// against written results and against trimByDecoding, which reaches the same answer through encode
// and decode alone. Common characters take two bytes. A syllable outside the 2,350 takes eight: a
// filler, then its initial, vowel and final at two bytes each, with the filler again where there
// is no final.
QString repeat(const QString &s, int n)
{
    return s.repeated(n);
}

const QString kDdom = QString(QChar(0xB620)); // a syllable outside the 2,350: eight bytes

// The trim as a cut of the bytes and dropping bytes until they decode: what the result must match.
std::optional<euckr::Trim> trimByDecoding(const QString &text, qint64 limit)
{
    // One character that cannot be encoded leaves the whole text without a trim, wherever it
    // stands.
    const euckr::EncodeResult encoded = euckr::encode(text);
    if (!encoded.ok())
        return std::nullopt;
    if (encoded.bytes.size() <= limit)
        return euckr::Trim{text, encoded.bytes.size(), false};
    QByteArray cut = encoded.bytes.left(static_cast<int>(limit));
    // Drops at most the started character. For ab and a composed syllable cut at 5 bytes, three
    // bytes go and ab is left. It does not suit a text with the filler letter, which does not
    // decode alone: the loop would drop it while trimToBudget keeps it.
    while (!euckr::decode(cut).ok())
        cut.chop(1);
    return euckr::Trim{euckr::decode(cut).text, cut.size(), true};
}

} // namespace

class TestEucKr : public QObject
{
    Q_OBJECT

private slots:
    void byteCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes"); // -1: cannot be measured
        QTest::newRow("ascii") << "abc" << 3;
        QTest::newRow("empty") << "" << 0;
        // Control characters cost one byte each, like other ASCII.
        QTest::newRow("control characters") << "a\tb\n\r\x01" << 6;
        QTest::newRow("two common syllables") << "한글" << 4;
        QTest::newRow("syllable outside the 2350") << kDdom << 8;
        QTest::newRow("hanja and symbols") << "漢字※★" << 8;
        QTest::newRow("full-width letters and digits") << "ＡＢ０１" << 8;
        QTest::newRow("1998 additions: euro and registered") << "€®" << 4;
        QTest::newRow("copyright is not in KS X 1001") << "©" << -1;
        QTest::newRow("postal mark came after 1998") << QString(QChar(0x327E)) << -1;
        QTest::newRow("latin with accent") << "café" << -1;
        QTest::newRow("emoji") << "안녕😀" << -1;
        QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << -1;
        QTest::newRow("hangul letters") << "ㄱㅏㅎ" << 6;
        // 1 + 2 + 8 + 1 bytes.
        QTest::newRow("mixed") << "a가" + kDdom + "b" << 12;
    }
    void byteCount()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        const std::optional<qint64> count = euckr::byteCount(text);
        const euckr::EncodeResult encoded = euckr::encode(text);
        // A failed encoding hands out no bytes at all, not even those of the characters before the
        // failure.
        if (bytes < 0) {
            QVERIFY(!count);
            QVERIFY(!encoded.ok());
            QVERIFY(encoded.bytes.isEmpty());
        } else {
            // The count has to equal the length of the real encoding, so both are held to the same
            // number.
            QCOMPARE(count, std::optional<qint64>(bytes));
            QVERIFY(encoded.ok());
            QCOMPARE(encoded.bytes.size(), bytes);
        }
    }

    void encodesKnownBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("precomposed") << "가" << QByteArray("b0a1");
        // Read in pairs: a4d4 is the filler that opens the sequence, a4a8 the initial, a4c7 the
        // vowel and a4b1 the final.
        QTest::newRow("composed with final") << kDdom << QByteArray("a4d4a4a8a4c7a4b1");
        // Initial ssang-giyeok, vowel yae, no final.
        QTest::newRow("composed without final") << QString(QChar(0xAEA0)) << QByteArray("a4d4a4a2a4c2a4d4");
        QTest::newRow("ascii unchanged") << "A-1" << QByteArray("412d31");
        QTest::newRow("euro") << "€" << QByteArray("a2e6");
    }
    void encodesKnownBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, hex);
        const euckr::EncodeResult encoded = euckr::encode(text);
        QVERIFY(encoded.ok());
        QCOMPARE(encoded.bytes.toHex(), hex);
        const euckr::DecodeResult decoded = euckr::decode(encoded.bytes);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.text, text);
    }

    void reportsFirstUnencodable()
    {
        const euckr::EncodeResult encoded = euckr::encode(QStringLiteral("ab😀c©"));
        QVERIFY(encoded.failure);
        // The emoji follows two letters, so its position is 2. The © behind it cannot be encoded
        // either, but only the first failure is reported.
        QCOMPARE(encoded.failure->position, 2);
        // The surrogate pair is reported as one code point, not as its first half.
        QCOMPARE(static_cast<quint32>(encoded.failure->character), 0x1F600u);
        const auto lone = euckr::firstUnencodable(QStringLiteral("가") + QChar(0xDC00));
        QVERIFY(lone);
        QCOMPARE(lone->position, 1);
        // A surrogate without its partner is reported as the unit itself.
        QCOMPARE(static_cast<quint32>(lone->character), 0xDC00u);
    }

    void roundTripsEverySyllable()
    {
        int precomposed = 0;
        QString all;
        // The whole block of 11,172 syllables.
        for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
            const QString s(QChar(static_cast<char16_t>(c)));
            const euckr::EncodeResult encoded = euckr::encode(s);
            QVERIFY2(encoded.ok(), qPrintable(QString::number(c, 16)));
            QVERIFY(encoded.bytes.size() == 2 || encoded.bytes.size() == 8);
            // The comparison adds 1 for a two-byte syllable and 0 for an eight-byte one.
            precomposed += encoded.bytes.size() == 2;
            const euckr::DecodeResult decoded = euckr::decode(encoded.bytes);
            QVERIFY2(decoded.ok() && decoded.text == s, qPrintable(QString::number(c, 16)));
            all += s;
        }
        QCOMPARE(precomposed, 2350);
        const euckr::EncodeResult encoded = euckr::encode(all);
        // 4,700 bytes for the common syllables and 8,822 times 8 for the others, 75,276 in all.
        QCOMPARE(encoded.bytes.size(), 2350 * 2 + (11172 - 2350) * 8);
        // Decoding them in one run also shows that each sequence ends where the next begins, which
        // the single syllables above cannot tell.
        QCOMPARE(euckr::decode(encoded.bytes).text, all);
    }

    void roundTripsEveryKsx1001Code()
    {
        int assigned = 0;
        // All 94 by 94 pairs of lead and trail bytes, 8,836 codes, of which the unassigned ones
        // are passed over.
        for (int lead = 0xA1; lead <= 0xFE; ++lead) {
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                QByteArray code;
                code.append(static_cast<char>(lead)).append(static_cast<char>(trail));
                const euckr::DecodeResult decoded = euckr::decode(code);
                if (!decoded.ok())
                    continue;
                ++assigned;
                QCOMPARE(decoded.text.size(), 1);
                // Getting the same code back also proves that no two codes share a character.
                QCOMPARE(euckr::encode(decoded.text).bytes, code);
            }
        }
        // 8,226 codes of the 1998 edition less the filler, which only opens a composed syllable.
        QCOMPARE(assigned, 8225);
    }

    void fillerCountsButNeverDecodesAlone()
    {
        const QString filler(QChar(0x3164));
        // Encoding takes the filler letter although decoding refuses it alone, so this character
        // does not survive a round trip.
        QCOMPARE(euckr::encode(filler).bytes.toHex(), QByteArray("a4d4"));
        QVERIFY(!euckr::decode(QByteArray::fromHex("a4d4")).ok());
        // The trim keeps whole characters of the text itself, so a filler inside it survives.
        const auto trim = euckr::trimToBudget(QStringLiteral("가") + filler + QStringLiteral("나"), 4);
        QVERIFY(trim);
        QCOMPARE(trim->text, QStringLiteral("가") + filler);
        // Two bytes each for the syllable and the filler use up the 4; the last syllable would
        // make 6.
        QCOMPARE(trim->count, 4);
    }

    void decodeRejects_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("offset");
        // The offset is that of the first byte of the character that fails: 41 decodes, and the
        // lone lead byte stands at 1.
        QTest::newRow("lead byte alone") << QByteArray("41b0") << 1;
        QTest::newRow("ascii after a lead byte") << QByteArray("b041") << 0;
        QTest::newRow("byte 0x80") << QByteArray("80") << 0;
        QTest::newRow("byte 0xff") << QByteArray("41ff") << 1;
        QTest::newRow("unassigned code") << QByteArray("a2e8") << 0;
        // A composed sequence cut short is reported at its filler, not at the place where the
        // bytes run out. The following rows cut it at each further length.
        QTest::newRow("composed: 2 of 8 bytes") << QByteArray("41a4d4") << 1;
        QTest::newRow("composed: 3 of 8 bytes") << QByteArray("a4d4a4") << 0;
        QTest::newRow("composed: 4 of 8 bytes") << QByteArray("a4d4a4b8") << 0;
        QTest::newRow("composed: 5 of 8 bytes") << QByteArray("a4d4a4b8a4") << 0;
        QTest::newRow("composed: 6 of 8 bytes") << QByteArray("a4d4a4b8a4c7") << 0;
        QTest::newRow("composed: 7 of 8 bytes") << QByteArray("a4d4a4b8a4c7a4") << 0;
        // Enough bytes follow here, so it is their values that make the sequence fail and not its
        // length.
        QTest::newRow("composed: filler then ascii") << QByteArray("a4d441414141414141") << 0;
        // a4a3 is a letter made of two consonants, which can close a syllable but not open one.
        QTest::newRow("compound letter as initial") << QByteArray("a4d4a4a3a4bfa4d4") << 0;
        QTest::newRow("vowel as initial") << QByteArray("a4d4a4bfa4bfa4d4") << 0;
        QTest::newRow("consonant as medial") << QByteArray("a4d4a4a1a4a1a4d4") << 0;
        // The reverse case: a4a8 can open a syllable, as in the known bytes above, but not close
        // one.
        QTest::newRow("double tikeut as final") << QByteArray("a4d4a4a1a4bfa4a8") << 0;
        // The filler may stand for a missing final, never for a missing initial.
        QTest::newRow("filler as initial") << QByteArray("a4d4a4d4a4bfa4d4") << 0;
    }
    void decodeRejects()
    {
        QFETCH(QByteArray, hex);
        QFETCH(int, offset);
        const euckr::DecodeResult decoded = euckr::decode(QByteArray::fromHex(hex));
        QVERIFY(!decoded.ok());
        QCOMPARE(decoded.errorOffset, offset);
        // Text decoded before the error is not handed out either.
        QVERIFY(decoded.text.isEmpty());
    }

    void decodesComposedFormOfPrecomposedSyllable()
    {
        // 가 written the long way is still 가: the sequence is valid KS X 1001.
        const euckr::DecodeResult decoded = euckr::decode(QByteArray::fromHex("a4d4a4a1a4bfa4d4"));
        // Encoding gives b0a1 for this syllable, so decoding and encoding again may shorten the
        // bytes: here from eight to two.
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.text, QStringLiteral("가"));
    }

    void trim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("trimmed");
        const QString a1999 = repeat(QStringLiteral("a"), 1999);
        const QString a1995 = repeat(QStringLiteral("a"), 1995);
        // 1999 + 2 = 2001 is one byte over. Half a syllable cannot stay, so the result is one byte
        // under the limit.
        QTest::newRow("2001 bytes: the syllable goes")
            << a1999 + QStringLiteral("가") << 2000 << a1999 << 1999 << true;
        // The limit leaves 5 bytes for a syllable of 8, so all of it goes.
        QTest::newRow("2003 bytes: the composed syllable goes")
            << a1995 + kDdom << 2000 << a1995 << 1995 << true;
        QTest::newRow("exactly the limit")
            << a1999 + QStringLiteral("a") << 2000 << a1999 + QStringLiteral("a") << 2000 << false;
        // 1 + 44 * 2 = 89, and one more syllable would make 91.
        QTest::newRow("sms cut inside a two-byte character")
            << QStringLiteral("a") + repeat(QStringLiteral("가"), 75) << 90
            << QStringLiteral("a") + repeat(QStringLiteral("가"), 44) << 89 << true;
        QTest::newRow("sms cut on a boundary")
            << repeat(QStringLiteral("가"), 75) << 90 << repeat(QStringLiteral("가"), 45) << 90 << true;
        QTest::newRow("title of 21 syllables")
            << repeat(QStringLiteral("한"), 21) << 40 << repeat(QStringLiteral("한"), 20) << 40 << true;
        QTest::newRow("limit zero") << QStringLiteral("ab") << 0 << QString() << 0 << true;
        QTest::newRow("empty text") << QString() << 90 << QString() << 0 << false;
        QTest::newRow("negative limit counts as zero")
            << QStringLiteral("ab") << -5 << QString() << 0 << true;
        // The syllable takes bytes 3 to 10, so limits of 2 to 9 all fall before its end and leave
        // only ab.
        for (int limit = 2; limit < 10; ++limit) {
            QTest::addRow("cut %d bytes into a composed syllable", limit - 2)
                << QStringLiteral("ab") + kDdom + QStringLiteral("c") << limit << QStringLiteral("ab") << 2
                << true;
        }
        // 2 + 8 = 10 fits exactly, and just the last letter is dropped.
        QTest::newRow("composed syllable fits") << QStringLiteral("ab") + kDdom + QStringLiteral("c") << 10
                                                << QStringLiteral("ab") + kDdom << 10 << true;
    }
    void trim()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QFETCH(int, count);
        QFETCH(bool, trimmed);
        const std::optional<euckr::Trim> result = euckr::trimToBudget(text, limit);
        QVERIFY(result);
        QCOMPARE(result->text, expected);
        QCOMPARE(result->count, count);
        QCOMPARE(result->trimmed, trimmed);
        // The count returned must be that of the kept text, not the limit or the length before the
        // trim.
        QCOMPARE(euckr::byteCount(result->text), std::optional<qint64>(count));
    }

    void trimOfUnmeasurableTextIsNothing()
    {
        // The character without a form lies past the cut: still nothing is trimmed.
        QVERIFY(!euckr::trimToBudget(repeat(QStringLiteral("a"), 100) + QStringLiteral("😀"), 90));
        QVERIFY(!euckr::trimToBudget(QStringLiteral("©"), 90));
    }

    void trimAgreesWithCuttingBytes()
    {
        // Every limit over a text of one-, two- and eight-byte characters: keeping whole
        // characters is the same as cutting the bytes and dropping them until they decode.
        const QString text = QStringLiteral("a가") + kDdom + QStringLiteral("漢b") + kDdom + kDdom +
                             QStringLiteral("ㄱ\n★") + QChar(0xD7A3);
        // The text holds only characters that can be encoded, so there is a count to take. It is
        // 43 bytes.
        const qint64 total = *euckr::byteCount(text);
        // From 0, where nothing is kept, to one past the total, so the exact fit and a limit with
        // room to spare are both covered.
        for (qint64 limit = 0; limit <= total + 1; ++limit) {
            const auto mine = euckr::trimToBudget(text, limit);
            const auto reference = trimByDecoding(text, limit);
            QVERIFY(mine && reference);
            QCOMPARE(mine->text, reference->text);
            QCOMPARE(mine->count, reference->count);
            // A text equal to the whole is not enough: at the total and above, neither side may
            // claim to have trimmed.
            QCOMPARE(mine->trimmed, reference->trimmed);
        }
    }
};

QTEST_APPLESS_MAIN(TestEucKr)
#include "test_euckr.moc"
