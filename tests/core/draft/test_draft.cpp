// The draft file: what goes in comes out, and what is damaged, cut, foreign, of another layout or
// of another account is refused by kind, never half read. The unsure-send marks and their window.
#include "core/draft/draft.h"
#include "core/draft/send_fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

using core::draft::Draft;
using core::draft::DraftError;

namespace {

// Gives the parts of a draft values that are easy to lose: Hangul, an emoji, a line break, a
// Windows path, an empty image slot, a row without a name. The stored seed file is compared with
// this draft, so a change here calls for writing the seed afresh.
Draft sample()
{
    Draft d;
    d.usercode = QStringLiteral("U1000");
    d.panelType = QStringLiteral("lms");
    d.title = QStringLiteral("모임 안내");
    d.content = QStringLiteral("(광고)[이름]님 <<날짜>>에 만나요 😀\n줄바꿈");
    d.advertising = true;
    d.sender = QStringLiteral("0212345678");
    d.reserve = true;
    d.reserveDate = QStringLiteral("2026-12-24");
    d.reserveHour = QStringLiteral("09");
    d.reserveMinute = QStringLiteral("30");
    d.split = true;
    d.splitMinutes = QStringLiteral("10");
    d.splitPeople = QStringLiteral("1000");
    // The gap in the middle shows that images keep their slots: a reader that closed up empty ones
    // would move the third image to second place.
    d.imageNames = {QStringLiteral("mms_1.jpg"), QString(), QStringLiteral("mms_3.jpg")};
    d.imagePaths = {QStringLiteral("/home/u/사진 1.jpg"), QString(), QStringLiteral("C:\\x\\3.jpg")};
    d.saveToAddressBook = true;
    d.tab = 1;
    // Names and phones run side by side by row, so the second phone belongs to the empty name.
    d.names = QStringList{QStringLiteral("김민수"), QString(), QStringLiteral("이")};
    d.phones = QStringList{QStringLiteral("010-1111-2222"), QStringLiteral("01033334444"),
                           QStringLiteral("1234-5678")};
    core::draft::MergeWorkbook m;
    m.path = QStringLiteral("/home/u/명단.xlsx");
    m.size = 123456;
    // Too big for 32 bits, so a field cut to that width on the way would show.
    m.modifiedMs = 1766300000123;
    m.checked = {2, 0};
    m.receiverColumn = 1;
    m.allowRepeats = true;
    d.merge = m;
    return d;
}

// A failed check returns from this helper only; the calling test is marked failed but runs on.
void compareDrafts(const Draft &a, const Draft &b)
{
    QCOMPARE(a.usercode, b.usercode);
    QCOMPARE(a.panelType, b.panelType);
    QCOMPARE(a.title, b.title);
    QCOMPARE(a.content, b.content);
    QCOMPARE(a.advertising, b.advertising);
    QCOMPARE(a.sender, b.sender);
    QCOMPARE(a.reserve, b.reserve);
    QCOMPARE(a.reserveDate, b.reserveDate);
    QCOMPARE(a.reserveHour, b.reserveHour);
    QCOMPARE(a.reserveMinute, b.reserveMinute);
    QCOMPARE(a.split, b.split);
    QCOMPARE(a.splitMinutes, b.splitMinutes);
    QCOMPARE(a.splitPeople, b.splitPeople);
    QVERIFY(a.imageNames == b.imageNames);
    QVERIFY(a.imagePaths == b.imagePaths);
    QCOMPARE(a.saveToAddressBook, b.saveToAddressBook);
    QCOMPARE(a.tab, b.tab);
    QCOMPARE(a.names, b.names);
    QCOMPARE(a.phones, b.phones);
    // Must come before the block below: when only one side has a workbook this check returns, so
    // b.merge is not followed while unset.
    QCOMPARE(a.merge.has_value(), b.merge.has_value());
    if (a.merge) {
        QCOMPARE(a.merge->path, b.merge->path);
        QCOMPARE(a.merge->size, b.merge->size);
        QCOMPARE(a.merge->modifiedMs, b.merge->modifiedMs);
        QCOMPARE(a.merge->checked, b.merge->checked);
        QCOMPARE(a.merge->receiverColumn, b.merge->receiverColumn);
        QCOMPARE(a.merge->allowRepeats, b.merge->allowRepeats);
    }
}

// Appends the number low byte first, whatever the machine's own order: 1 becomes 01 00 00 00.
void putU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// A file around a payload of our own making, with a sound length and check sum.
QByteArray wrap(const QByteArray &payload, quint32 version = core::draft::kVersion)
{
    // The layout is 8 bytes of magic, 4 of version, 8 of payload length, the payload, then 32 of
    // SHA-256. The sum covers the payload alone, so a version can be changed without spoiling it.
    QByteArray out("PLUMDRAF");
    putU32(out, version);
    const quint64 n = quint64(payload.size());
    for (int i = 0; i < 8; ++i)
        out.append(char((n >> (8 * i)) & 0xff));
    out += payload;
    out += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    return out;
}

QByteArray payloadOf(const QByteArray &file)
{
    // Takes off the 20 bytes in front (8 + 4 + 8) and the 32 of the sum behind. Meant for whole
    // files from write(); anything shorter than 52 bytes would give a negative length.
    return file.mid(20, file.size() - 20 - 32);
}

} // namespace

// Qt Test runs the private slots as tests, except that refused_data() only fills the table from
// which refused() runs once per row.
class TestDraft : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void emptyDraftRoundTrip();
    void rowsAskedForWhileWritten();
    void seedFixtureStillReads();
    void refused_data();
    void refused();
    void liesAboutCountsCostNothing();
    void everyCutIsRefused();
    void isEmpty();
    void fingerprintFollowsTheRecord();
    void marksAndTheirDay();
};

void TestDraft::roundTrip()
{
    const Draft d = sample();
    compareDrafts(core::draft::read(core::draft::write(d), QStringLiteral("U1000")), d);
}

void TestDraft::emptyDraftRoundTrip()
{
    Draft d;
    d.usercode = QStringLiteral("U1");
    // No account is named to read() here, and the draft of U1 is still expected to open.
    const Draft back = core::draft::read(core::draft::write(d));
    compareDrafts(back, d);
    QVERIFY(!back.merge);
}

// Rows handed over one by one follow the listed ones and read back as plain rows.
void TestDraft::rowsAskedForWhileWritten()
{
    Draft d = sample();
    d.extraRows = 3;
    // Rows asked for are numbered from 0, apart from the three listed ones: row 2 lands at index 5
    // of the draft read back.
    d.extraRow = [](int row, QString &name, QString &phone) {
        name = row == 1 ? QString() : QStringLiteral("추가%1").arg(row);
        phone = QStringLiteral("010-9999-000%1").arg(row);
    };
    const Draft back = core::draft::read(core::draft::write(d));
    QCOMPARE(back.phones.size(), 6);
    QCOMPARE(back.names.mid(3), (QStringList{QStringLiteral("추가0"), QString(), QStringLiteral("추가2")}));
    QCOMPARE(back.phones.at(5), QStringLiteral("010-9999-0002"));
    // What was read holds its rows in the lists, so nothing is left to ask for.
    QCOMPARE(back.extraRows, 0);
    Draft onlyRows;
    onlyRows.extraRows = 1;
    onlyRows.extraRow = d.extraRow;
    // Rows still to be asked for count as content, though both lists are empty.
    QVERIFY(!core::draft::isEmpty(onlyRows));
}

// The fuzz target's seed is a draft of this very layout (PLUMORA_WRITE_DRAFT_SEED=1 writes it
// afresh after a layout change).
void TestDraft::seedFixtureStillReads()
{
    QFile f(QStringLiteral(PLUMORA_DRAFT_FIXTURES "/sample.draft"));
    // With the variable set the file is replaced before it is read, so such a run checks the fresh
    // seed and not the stored one.
    if (qEnvironmentVariableIsSet("PLUMORA_WRITE_DRAFT_SEED")) {
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(core::draft::write(sample()));
        // Flushes the bytes and lets the same object be opened again for reading.
        f.close();
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    compareDrafts(core::draft::read(f.readAll()), sample());
}

void TestDraft::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The kind travels as an int, which Qt Test can store and print without the enum being
    // registered.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("usercode");
    const QByteArray good = core::draft::write(sample());
    const int foreign = int(DraftError::Kind::Foreign), damaged = int(DraftError::Kind::Damaged);
    QByteArray flipped = good;
    // Byte 40 is the first of the title: 20 of header, 4 + 5 for U1000, 4 + 3 for the type, 4 for
    // the title's length. One flipped bit there leaves the lengths right and only the sum wrong.
    flipped[40] = char(flipped[40] ^ 0x20);
    QByteArray longer = good;
    longer.append('\0');
    QByteArray lengthLie = good;
    // Byte 12 is the low byte of the payload length, right after magic and version.
    lengthLie[12] = char(lengthLie[12] + 1);
    QByteArray trailing = payloadOf(good);
    // Wrapped again below with a matching length and sum, so only a check that the fields use up
    // the whole payload can refuse it.
    trailing.append('\x01');
    QByteArray badType = payloadOf(core::draft::write(Draft()));
    // The text is swapped for one of equal length, so no later field moves and the type alone is
    // wrong.
    badType.replace(QByteArray("\x03\0\0\0sms", 7), QByteArray("\x03\0\0\0xyz", 7));
    QByteArray badFlag = payloadOf(core::draft::write(Draft()));
    // The offset is 19: 4 for the empty usercode, 4 + 3 for sms, 4 each for the empty title and
    // content.
    badFlag[4 + 4 + 3 + 4 + 4] = '\x02'; // the advertising flag after usercode, type, title, content

    QTest::newRow("empty") << QByteArray() << foreign << QString();
    QTest::newRow("text file") << QByteArray("hello, this is not a draft") << foreign << QString();
    QTest::newRow("a zip") << QByteArray("PK\x03\x04 and more bytes") << foreign << QString();
    QTest::newRow("magic only") << QByteArray("PLUMDRAF") << damaged << QString();
    // This row and the next hold only while kVersion is neither 2 nor 0; a layout raised to 2
    // needs another number here.
    QTest::newRow("newer layout") << wrap(payloadOf(good), 2) << int(DraftError::Kind::OtherVersion)
                                  << QString();
    QTest::newRow("layout zero") << wrap(payloadOf(good), 0) << int(DraftError::Kind::OtherVersion)
                                 << QString();
    QTest::newRow("cut by one byte") << good.left(good.size() - 1) << damaged << QString();
    QTest::newRow("one byte more") << longer << damaged << QString();
    QTest::newRow("a changed byte") << flipped << damaged << QString();
    QTest::newRow("length lies") << lengthLie << damaged << QString();
    QTest::newRow("bytes past the end") << wrap(trailing) << damaged << QString();
    QTest::newRow("unknown type") << wrap(badType) << damaged << QString();
    QTest::newRow("flag of 2") << wrap(badFlag) << damaged << QString();
    QTest::newRow("another account") << good << int(DraftError::Kind::OtherAccount)
                                     << QStringLiteral("U2000");
}

void TestDraft::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, usercode);
    try {
        core::draft::read(bytes, usercode);
        QFAIL("read");
    } catch (const DraftError &e) {
        QCOMPARE(int(e.kind()), kind);
    }
}

// A count of four thousand million rows in a small file is a lie found before anything is reserved.
void TestDraft::liesAboutCountsCostNothing()
{
    // An empty draft has no rows and no workbook, so the count is the four bytes before the last
    // one. It becomes 4294967295, and wrap() makes the sum fit so that the count itself is
    // reached.
    QByteArray payload = payloadOf(core::draft::write(Draft()));
    // The row count sits right before the merge flag, the payload's last byte.
    payload.replace(payload.size() - 5, 4, QByteArray("\xff\xff\xff\xff", 4));
    try {
        core::draft::read(wrap(payload));
        QFAIL("read");
    } catch (const DraftError &e) {
        QCOMPARE(e.kind(), DraftError::Kind::Damaged);
    }
}

// A crash mid-write never leaves such a file (it is moved into place whole), but a copy cut
// anywhere still reads as damaged rather than as a shorter draft.
void TestDraft::everyCutIsRefused()
{
    const QByteArray good = core::draft::write(sample());
    // Stops one short of the full size, which is a good file. The kind is left open because it
    // depends on the cut: nothing at all is Foreign, the bare magic is Damaged.
    for (int n = 0; n < good.size(); ++n) {
        try {
            core::draft::read(good.left(n));
            QFAIL(qPrintable(QStringLiteral("a cut at %1 was read").arg(n)));
        } catch (const DraftError &) {
        }
    }
}

void TestDraft::isEmpty()
{
    Draft d;
    // A sender and a reservation alone do not make a draft worth keeping.
    d.sender = QStringLiteral("0212345678");
    d.reserve = true;
    QVERIFY(core::draft::isEmpty(d));
    Draft text = d;
    text.content = QStringLiteral("x");
    QVERIFY(!core::draft::isEmpty(text));
    Draft image = d;
    // One filled slot is enough, even when it is not the first.
    image.imageNames[1] = QStringLiteral("mms_1.jpg");
    QVERIFY(!core::draft::isEmpty(image));
    Draft rows = d;
    rows.names << QString();
    rows.phones << QStringLiteral("01012345678");
    QVERIFY(!core::draft::isEmpty(rows));
    Draft merge = d;
    merge.merge = core::draft::MergeWorkbook{QStringLiteral("/a.xlsx"), 1, 1, {}, -1, false};
    QVERIFY(!core::draft::isEmpty(merge));
}

void TestDraft::fingerprintFollowsTheRecord()
{
    core::SendRecord r;
    r.sendernum = QStringLiteral("0212345678");
    r.phone = QStringList{QStringLiteral("010-1111-2222"), QStringLiteral("010-3333-4444")};
    r.name = QStringList{QStringLiteral("김"), QString()};
    r.msgcontent = QStringLiteral("안녕하세요");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1766300000, Qt::UTC);
    const auto f = core::draft::sendFingerprint(r, at);
    QCOMPARE(f.recipients, 2);
    QCOMPARE(f.atSecs, 1766300000);
    // The digest is the SHA-256 of the serialized record as hex, hence 64 characters.
    QCOMPARE(f.digest,
             QCryptographicHash::hash(core::serializeSendRecord(r), QCryptographicHash::Sha256).toHex());
    core::SendRecord other = r;
    // Same phones and same count, yet another name must give another digest.
    other.name[1] = QStringLiteral("이");
    QVERIFY(core::draft::sendFingerprint(other, at).digest != f.digest);
    // The time is kept beside the digest and not mixed into it, so the same send is recognised
    // later.
    QCOMPARE(core::draft::sendFingerprint(r, at.addSecs(5)).digest, f.digest);
}

void TestDraft::marksAndTheirDay()
{
    core::draft::SendFingerprint f{QByteArray(64, 'a'), 3, 1000000};
    core::draft::SendFingerprint g{QByteArray(64, 'b'), 5, 1000100};
    // Two lines to be skipped: one of the wrong shape, and one with three fields and a 64
    // character digest that is not hex.
    const QByteArray text = core::draft::writeMarks({f, g}) + "junk line\n" + QByteArray(64, 'z') + " 1 1\n";
    const auto marks = core::draft::readMarks(text);
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[1].digest, g.digest);
    QCOMPARE(marks[1].recipients, 5);
    QCOMPARE(marks[1].atSecs, 1000100);

    const qint64 day = core::draft::kRepeatWindowSecs;
    // The window is open at its end: a mark one second short of kRepeatWindowSecs still counts,
    // one exactly that old does not.
    QVERIFY(core::draft::isRepeat(marks, f, 1000000 + day - 1));
    QVERIFY(!core::draft::isRepeat(marks, f, 1000000 + day));
    // Goes by the number of recipients alone: 5 matches g, made 100 seconds earlier, and no mark
    // has 4.
    QVERIFY(core::draft::mayRepeat(marks, 5, 1000200));
    QVERIFY(!core::draft::mayRepeat(marks, 4, 1000200));
    core::draft::SendFingerprint sameDigestOtherCount = f;
    sameDigestOtherCount.recipients = 4;
    // The digest alone is not enough; the count must agree too.
    QVERIFY(!core::draft::isRepeat(marks, sameDigestOtherCount, 1000200));
    // At this moment f has just run out while g, 100 seconds younger, stays.
    QCOMPARE(core::draft::liveMarks(marks, 1000000 + day).size(), 1);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestDraft)
#include "test_draft.moc"
