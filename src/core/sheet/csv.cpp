// CSV: strict decoders for UTF-8, CP949 and EUC-KR, the encoding guess and the RFC 4180 reader.
#include "core/sheet/csv.h"

#include "core/sheet/common_text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <uchardet/uchardet.h>
#include <vector>

#include <QTextCodec>

namespace core::sheet::detail {

namespace {

// CP949 double-byte table: lead 0x81..0xFE, trail 0x41..0xFE; 0 where the pair is not defined.
// Built once from the platform's codec so that we decode with a table lookup per character.
constexpr int kLeads = 0xFE - 0x81 + 1;
constexpr int kTrails = 0xFE - 0x41 + 1;

const uint16_t *cp949Table()
{
    static const std::unique_ptr<uint16_t[]> table = [] {
        std::unique_ptr<uint16_t[]> t(new uint16_t[kLeads * kTrails]());
        QTextCodec *codec = nullptr;
        for (const char *name : {"windows-949", "CP949", "cp949", "EUC-KR"}) {
            codec = QTextCodec::codecForName(name);
            if (codec)
                break;
        }
        if (!codec)
            return t;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x41; trail <= 0xFE; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
                const QString s = codec->toUnicode(pair, 2, &state);
                if (state.invalidChars == 0 && state.remainingChars == 0 && s.size() == 1 &&
                    s[0].unicode() != 0 && s[0].unicode() != 0xFFFD && s[0].unicode() >= 0x80)
                    t[(lead - 0x81) * kTrails + (trail - 0x41)] = s[0].unicode();
            }
        }
        return t;
    }();
    return table.get();
}

template<bool EucKrOnly>
bool decodeDoubleByte(const QByteArray &bytes, QString *out, qint64 *invalid)
{
    const uint16_t *table = cp949Table();
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int n = bytes.size();
    QString s(n, Qt::Uninitialized);
    QChar *o = s.data();
    QChar *const o0 = o;
    qint64 bad = 0;
    int i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            *o++ = QChar(ushort(b));
            ++i;
            continue;
        }
        if (i + 1 < n && b >= 0x81 && b <= 0xFE) {
            const uint8_t t = p[i + 1];
            const bool inRange = EucKrOnly ? (b >= 0xA1 && t >= 0xA1 && t <= 0xFE) : (t >= 0x41 && t <= 0xFE);
            const uint16_t u = inRange ? table[(b - 0x81) * kTrails + (t - 0x41)] : 0;
            if (u) {
                *o++ = QChar(u);
                i += 2;
                continue;
            }
        }
        if (!invalid)
            return false;
        ++bad;
        *o++ = QChar(ushort(0xFFFD));
        ++i;
    }
    s.resize(int(o - o0));
    if (invalid)
        *invalid = bad;
    *out = std::move(s);
    return bad == 0;
}

// Length of the valid UTF-8 sequence at p (strict: no overlongs, surrogates or values past
// U+10FFFF), or 0.
int utf8Sequence(const uint8_t *p, const uint8_t *end)
{
    const uint8_t b = p[0];
    const ptrdiff_t left = end - p;
    auto cont = [](uint8_t c) { return (c & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF)
        return left >= 2 && cont(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !cont(p[1]) || !cont(p[2]))
            return 0;
        if (b == 0xE0 && p[1] < 0xA0)
            return 0;
        if (b == 0xED && p[1] >= 0xA0)
            return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3]))
            return 0;
        if (b == 0xF0 && p[1] < 0x90)
            return 0;
        if (b == 0xF4 && p[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

bool isAscii(const uint8_t *p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i)
        if (p[i] & 0x80)
            return false;
    return true;
}

// Counts invalid sequences, or stops at the first with stopAtFirst; chars counts decoded
// characters (invalid ones included).
qint64 utf8Invalid(const uint8_t *p, size_t n, qint64 *chars, bool stopAtFirst = false)
{
    qint64 bad = 0, count = 0;
    const uint8_t *end = p + n;
    while (p < end) {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (!(w & 0x8080808080808080ull)) {
                p += 8;
                count += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            ++count;
            continue;
        }
        const int len = utf8Sequence(p, end);
        if (len == 0) {
            ++bad;
            if (stopAtFirst)
                break;
            ++p;
        } else {
            p += len;
        }
        ++count;
    }
    if (chars)
        *chars = count;
    return bad;
}

bool isValidUtf8(const uint8_t *p, size_t n)
{
    return utf8Invalid(p, n, nullptr, true) == 0;
}

bool isHanja(ushort u)
{
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF); // compatibility forms too
}

bool isSyllable(ushort u)
{
    return u >= 0xAC00 && u <= 0xD7A3;
}

// A word of Hangul and Hanja as Korean writes it: all Hangul, all Hanja (金哲洙), or Hanja
// followed by a particle or suffix of up to three syllables (韓國의, 漢字로, 歷史的인).
bool koreanWord(const ushort *w, int n)
{
    int firstSyllable = -1, lastHanja = -1;
    for (int i = 0; i < n; ++i) {
        if (isSyllable(w[i])) {
            if (firstSyllable < 0)
                firstSyllable = i;
        } else {
            lastHanja = i;
        }
    }
    if (firstSyllable < 0 || lastHanja < 0)
        return true;
    static const QString particles = QStringLiteral("의은는이가을를에와과도로으만씨님께까부하한적인들등서");
    return firstSyllable > lastHanja && n - firstSyllable <= 3 && particles.contains(QChar(w[firstSyllable]));
}

// Korean text as CP949 gives it: Hangul syllables, Hanja in words of their own or before a
// particle, and next to none of the kana and user-defined characters. Chinese, Japanese or Greek
// bytes read as CP949 turn into rare syllables and Hanja mixed within one word instead.
bool readsAsKorean(const QString &text)
{
    qint64 syllables = 0, hanja = 0, foreign = 0, words = 0, mixed = 0;
    std::vector<ushort> word;
    auto endWord = [&] {
        if (word.size() == 1 && !isSyllable(word[0]))
            ++foreign; // a Hanja alone shows nothing of how the text mixes its scripts
        else if (word.size() > 1) {
            ++words;
            if (!koreanWord(word.data(), int(word.size())))
                ++mixed;
        }
        word.clear();
    };
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (isSyllable(u)) {
            ++syllables;
            word.push_back(u);
        } else if (isHanja(u)) {
            ++hanja;
            word.push_back(u);
        } else {
            endWord();
            if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0xE000 && u <= 0xF8FF))
                ++foreign;
        }
    }
    endWord();
    return syllables > 0 && foreign * 10 <= syllables && hanja <= 2 * syllables && mixed * 20 <= words;
}

bool isJapanese(const QString &name)
{
    // Shift_JIS kana and kanji often read as CP949 syllables: a Japanese guess is kept.
    return name == QLatin1String("shift_jis") || name == QLatin1String("euc-jp") ||
           name == QLatin1String("iso-2022-jp");
}

bool isChinese(const QString &name)
{
    return name == QLatin1String("gb18030") || name == QLatin1String("gb2312") ||
           name == QLatin1String("gbk") || name == QLatin1String("big5") || name == QLatin1String("euc-tw") ||
           name == QLatin1String("hz-gb-2312");
}

// The share of common characters in each reading of the sample; -1 for a reading that does not
// decode the sample cleanly.
struct Readings
{
    double korean = -1, gb18030 = -1, big5 = -1;
    qint64 chineseLetters = 0; // of the better Chinese reading

    static constexpr double kPlausible = 0.5; // real text keeps to its common characters far more
    double bestChinese() const { return std::max(gb18030, big5); }
    QString bestChineseName() const
    {
        return big5 > gb18030 ? QStringLiteral("big5") : QStringLiteral("gb18030");
    }
    double shareOf(const QString &chineseName) const
    {
        return chineseName == QLatin1String("big5")          ? big5
               : chineseName.startsWith(QLatin1String("gb")) ? gb18030
                                                             : -1;
    }
    bool chinesePlausible() const { return bestChinese() >= kPlausible; }
    bool koreanWins() const { return korean >= kPlausible && korean > bestChinese(); }
    // One character says too little to overrule the detector.
    bool chineseWins() const { return chinesePlausible() && bestChinese() > korean && chineseLetters >= 2; }
};

double readingShare(const QByteArray &sample, const char *codecName, bool korean, qint64 *letters = nullptr)
{
    QString text;
    if (korean) {
        if (!decodeCp949(sample, &text))
            return -1;
    } else {
        QTextCodec *codec = QTextCodec::codecForName(codecName);
        if (!codec)
            return -1;
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        text = codec->toUnicode(sample.constData(), sample.size(), &state);
        if (state.invalidChars || state.remainingChars)
            return -1;
    }
    const LetterShare s = korean ? koreanShare(text) : chineseShare(text);
    if (letters)
        *letters = s.letters;
    return s.letters ? s.share() : -1;
}

Readings compareReadings(const QByteArray &sample, bool koreanClean)
{
    Readings r;
    if (koreanClean)
        r.korean = readingShare(sample, nullptr, true);
    qint64 gbLetters = 0, big5Letters = 0;
    r.gb18030 = readingShare(sample, "GB18030", false, &gbLetters);
    r.big5 = readingShare(sample, "Big5", false, &big5Letters);
    r.chineseLetters = r.big5 > r.gb18030 ? big5Letters : gbLetters;
    return r;
}

QString guessName(const char *charset)
{
    const QString raw = QString::fromLatin1(charset).toLower();
    if (raw == QLatin1String("euc-kr") || raw == QLatin1String("uhc") || raw == QLatin1String("cp949") ||
        raw == QLatin1String("windows-949"))
        return QStringLiteral("cp949"); // the superset: UHC syllables are common in Korean files
    return raw;
}

} // namespace

bool decodeUtf8(const QByteArray &bytes, QString *out, qint64 *invalid)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    size_t n = size_t(bytes.size());
    int skip = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        skip = 3; // a byte order mark is no part of the first heading
    const qint64 bad = utf8Invalid(p + skip, n - skip, nullptr);
    if (invalid)
        *invalid = bad;
    if (bad && !invalid)
        return false;
    *out = QString::fromUtf8(bytes.constData() + skip, int(n) - skip);
    return bad == 0;
}

bool decodeCp949(const QByteArray &bytes, QString *out, qint64 *invalid)
{
    return decodeDoubleByte<false>(bytes, out, invalid);
}

// KS X 1001 only. Every EUC-KR byte sequence is also CP949, so this only ever runs after CP949
// has failed; it is kept for the order the merge tab promises.
bool decodeEucKr(const QByteArray &bytes, QString *out, qint64 *invalid)
{
    return decodeDoubleByte<true>(bytes, out, invalid);
}

EncodingGuess detectAndDecode(const QByteArray &data, QString *text)
{
    EncodingGuess g;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data.constData());
    const size_t n = size_t(data.size());
    if (isAscii(p, n)) {
        g.found = true;
        g.name = n ? QStringLiteral("ascii") : QStringLiteral("utf-8");
        *text = QString::fromLatin1(data);
        return g;
    }
    // uchardet sees the lines that hold non-ASCII bytes (up to 256 KiB of them), so that a long
    // ASCII start does not hide the Korean further down and a huge file costs no more than a big one.
    std::string sample;
    constexpr size_t kSample = 256 << 10;
    size_t i = 0;
    while (i < n && sample.size() < kSample) {
        const uint8_t *nl = static_cast<const uint8_t *>(std::memchr(p + i, '\n', n - i));
        const size_t e = nl ? size_t(nl - p) + 1 : n;
        if (!isAscii(p + i, e - i))
            sample.append(reinterpret_cast<const char *>(p + i), e - i);
        i = e;
    }
    uchardet_t ud = uchardet_new();
    if (data.startsWith("\xEF\xBB\xBF"))
        uchardet_handle_data(ud, "\xEF\xBB\xBF", 3);
    uchardet_handle_data(ud, sample.data(), sample.size());
    uchardet_data_end(ud);
    QString detected = guessName(uchardet_get_charset(ud));
    uchardet_delete(ud);

    // Our own decoding measures the garbled share, on the whole file.
    if (isValidUtf8(p, n)) {
        g.found = true;
        g.name = QStringLiteral("utf-8");
        decodeUtf8(data, text);
        return g;
    }
    // A few short Korean names are too little text for uchardet: they come back as a Western,
    // Greek, Thai or Chinese code page, or as nothing; Hanja beside Hangul, or lists mostly in
    // Hanja, come back as Chinese, and short Chinese lists as anything. Between CP949 and the
    // Chinese double-byte encodings, the reading whose text keeps to the characters its language
    // writes most wins.
    if (!isJapanese(detected)) {
        QString korean;
        const bool clean = decodeCp949(data, &korean);
        const Readings r = compareReadings(QByteArray::fromRawData(sample.data(), int(sample.size())), clean);
        const bool chinese = isChinese(detected);
        bool takeKorean = false;
        if (clean) {
            if (detected == QLatin1String("cp949"))
                takeKorean = !r.chineseWins();
            else if (chinese)
                takeKorean = r.koreanWins();
            else // a single syllable or two are Korean enough when no Chinese reading does better
                takeKorean = r.koreanWins() || (readsAsKorean(korean) && r.korean >= r.bestChinese());
        }
        if (takeKorean) {
            g.found = true;
            g.name = QStringLiteral("cp949");
            *text = std::move(korean);
            return g;
        }
        // The better Chinese reading, also when the detector named the other one.
        if (r.chineseWins() && (!chinese || r.shareOf(detected) < r.bestChinese()))
            detected = r.bestChineseName();
    }
    if (detected.isEmpty())
        return g;
    g.found = true;
    g.name = detected;
    qint64 bad = 0;
    QString decoded;
    if (detected == QLatin1String("utf-8")) {
        decodeUtf8(data, &decoded, &bad);
    } else if (detected == QLatin1String("cp949")) {
        decodeCp949(data, &decoded, &bad);
    } else if (QTextCodec *codec = QTextCodec::codecForName(detected.toLatin1())) {
        QTextCodec::ConverterState state;
        decoded = codec->toUnicode(data.constData(), data.size(), &state);
        bad = state.invalidChars + state.remainingChars;
    } else {
        bad = qint64(n);
    }
    if (bad) {
        // A guess that garbles the text while CP949 reads it cleanly is a short Korean sample
        // mistaken for another double-byte encoding.
        QString korean;
        if (decodeCp949(data, &korean)) {
            g.name = QStringLiteral("cp949");
            *text = std::move(korean);
            return g;
        }
    }
    const qint64 chars = decoded.isEmpty() ? qint64(n) : decoded.size();
    g.garbledPercent = chars ? std::min(100.0, 100.0 * double(bad) / double(chars)) : 0.0;
    if (bad == 0)
        *text = std::move(decoded);
    return g;
}

} // namespace core::sheet::detail

namespace core::sheet::detail {

QVector<QStringList> parseCsv(const QString &text, const ReadLimits &limits, int keepColumns, int *width,
                              QVector<int> *records)
{
    QVector<QStringList> rows;
    int w = 0;
    int record = 0;
    forEachCsvRow(
        text, limits,
        [&](const CsvField *f, int n, std::vector<QString> &owned) {
            const int keep = keepColumns < 0 ? n : std::min(n, keepColumns);
            QStringList r;
            r.reserve(keep);
            for (int i = 0; i < keep; ++i) {
                if (f[i].owned >= 0)
                    r.append(std::move(owned[size_t(f[i].owned)]));
                else if (f[i].n)
                    r.append(QString(f[i].p, f[i].n));
                else
                    r.append(QString());
            }
            w = std::max(w, n);
            rows.append(std::move(r));
            if (records)
                records->append(record);
        },
        &record);
    const int kept = keepColumns < 0 ? w : std::min(w, keepColumns);
    checkTableCells(rows.size(), kept, limits);
    for (QStringList &r : rows)
        while (r.size() < kept)
            r.append(QString());
    *width = w;
    return rows;
}

} // namespace core::sheet::detail
