/*
 * Turns equally sized images into one animated GIF held in memory. encodeGif first flattens all
 * frames to opaque colours or a transparent mark and counts the colours, because the single
 * palette has to be chosen before a frame can be written. buildPalette reduces the counted
 * colours, nearest maps each of them to an index once, and the frames are then written as indices
 * packed by lzw. Index 255 stays outside the palette throughout, as it marks transparent pixels.
 * Unsuitable frames throw before any output is built.
 */
#include "gif_writer.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <unordered_map>

#include <QHash>

namespace mkres {
namespace {

constexpr int kTransparent = 255; // palette index of the transparent colour
constexpr int kMaxColours = 255;

void putLe16(QByteArray &out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Median cut over the distinct opaque colours, each weighted by how often it occurs.
QVector<QRgb> buildPalette(const QHash<QRgb, int> &counts)
{
    struct Entry
    {
        QRgb rgb;
        int count;
    };
    QVector<Entry> all;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        all.push_back({it.key(), it.value()});
    // Few enough colours are kept exactly. When every pixel is transparent there are none, and the
    // palette is empty.
    if (all.size() <= kMaxColours) {
        QVector<QRgb> palette;
        for (const auto &e : all)
            palette.push_back(e.rgb);
        return palette;
    }
    using Box = QVector<Entry>;
    const auto channel = [](QRgb c, int ch) { return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c); };
    // Returns the channel with the largest gap between its lowest and highest value, and the gap
    // itself through range. On a tie the earlier channel wins, red before green before blue.
    const auto widest = [&](const Box &b, int &range) {
        int best = 0;
        range = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (const auto &e : b) {
                lo = std::min(lo, channel(e.rgb, ch));
                hi = std::max(hi, channel(e.rgb, ch));
            }
            if (hi - lo > range) {
                range = hi - lo;
                best = ch;
            }
        }
        return best;
    };
    QVector<Box> boxes{all};
    while (boxes.size() < kMaxColours) {
        // Split the box with the widest spread; boxes of one colour cannot be split.
        int pick = -1, pickRange = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            int range = 0;
            widest(boxes[i], range);
            if (boxes[i].size() > 1 && range > pickRange) {
                pick = i;
                pickRange = range;
            }
        }
        if (pick < 0)
            break;
        Box box = boxes.takeAt(pick);
        int range = 0;
        const int ch = widest(box, range);
        std::sort(box.begin(), box.end(),
                  [&](const Entry &a, const Entry &b) { return channel(a.rgb, ch) < channel(b.rgb, ch); });
        qint64 total = 0;
        for (const auto &e : box)
            total += e.count;
        qint64 running = 0;
        int cut = 1;
        // The cut falls where the running count reaches half of the pixels. The loop stops one
        // entry short of the end, so both halves keep at least one: counts 10, 1, 1 give total 12
        // and cut 1, while 1, 1, 10 do not reach half in time and give cut 2.
        for (int i = 0; i < box.size() - 1; ++i) {
            running += box[i].count;
            cut = i + 1;
            if (running * 2 >= total)
                break;
        }
        boxes.push_back(box.mid(0, cut));
        boxes.push_back(box.mid(cut));
    }
    QVector<QRgb> palette;
    for (const auto &b : boxes) {
        // The average is weighted by pixel count: 3 pixels of red 100 and 1 of red 200 give 500 /
        // 4 = 125.
        qint64 r = 0, g = 0, bl = 0, n = 0;
        for (const auto &e : b) {
            r += qint64(qRed(e.rgb)) * e.count;
            g += qint64(qGreen(e.rgb)) * e.count;
            bl += qint64(qBlue(e.rgb)) * e.count;
            n += e.count;
        }
        palette.push_back(qRgb(int(r / n), int(g / n), int(bl / n)));
    }
    return palette;
}

// Compares squared RGB distances, as only their order matters. A tie goes to the lower index, and
// an exact match has distance 0, so a palette that was not reduced keeps its colours unchanged.
int nearest(const QVector<QRgb> &palette, QRgb c)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(c), dg = qGreen(palette[i]) - qGreen(c),
                  db = qBlue(palette[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Variable-width LZW as GIF decoders expect it: codes start at 9 bits for 8-bit indices, grow
// once the dictionary's newest entry needs another bit, and a clear code restarts the dictionary
// when it is full at 4096 entries.
QByteArray lzw(const QVector<uchar> &indices)
{
    constexpr int minCodeSize = 8;
    constexpr int clearCode = 1 << minCodeSize;
    constexpr int endCode = clearCode + 1;
    QByteArray bytes;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    int codeSize = minCodeSize + 1;
    const auto putCode = [&](int code) {
        // Codes are packed from the low bit up. Fewer than 8 bits are left over after each call,
        // so even with a 12-bit code at most 19 bits are in use.
        bitBuffer |= quint32(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            bytes.append(char(bitBuffer & 0xff));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    // The key joins the code of a known run with the next index, at most 12 + 8 bits; the value is
    // the code of the longer run.
    std::unordered_map<quint32, int> dictionary;
    int nextCode = endCode + 1;
    putCode(clearCode);
    if (!indices.isEmpty()) {
        int prefix = indices[0];
        for (int i = 1; i < indices.size(); ++i) {
            const quint32 key = quint32(prefix) << 8 | indices[i];
            const auto found = dictionary.find(key);
            if (found != dictionary.end()) {
                prefix = found->second;
                continue;
            }
            // The longest known run ends here: its code goes out, the run plus the new index
            // becomes an entry, and that index starts the next run.
            putCode(prefix);
            const int added = nextCode++;
            dictionary.emplace(key, added);
            // The decoder adds each entry one code later than this side, so the width grows when
            // entry 512 is added, not 511: the next code is then the first with 10 bits.
            if (added >= (1 << codeSize) && codeSize < 12)
                ++codeSize;
            if (added == 4095) {
                // Still written with 12 bits; the width goes back to 9 only after it.
                putCode(clearCode);
                dictionary.clear();
                nextCode = endCode + 1;
                codeSize = minCodeSize + 1;
            }
            prefix = indices[i];
        }
        putCode(prefix);
    }
    putCode(endCode);
    if (bitCount > 0)
        bytes.append(char(bitBuffer & 0xff));

    QByteArray out;
    out.append(char(minCodeSize));
    for (int at = 0; at < bytes.size(); at += 255) {
        // GIF carries the data in blocks of up to 255 bytes, each led by its length, and a length
        // of 0 ends them. 600 bytes become blocks of 255, 255 and 90.
        const int n = std::min(255, int(bytes.size()) - at);
        out.append(char(n));
        out.append(bytes.constData() + at, n);
    }
    out.append('\0');
    return out;
}

} // namespace

QByteArray encodeGif(const QVector<QImage> &frames, int delayMs, QColor matte)
{
    if (frames.isEmpty())
        throw std::runtime_error("an animation needs at least one frame");
    const QSize size = frames.first().size();
    if (size.width() > 0xffff || size.height() > 0xffff || size.isEmpty())
        throw std::runtime_error("unsuitable animation size");

    // Flatten every frame to opaque colours or "transparent" (-1), counting the colours.
    QVector<QVector<qint64>> flat;
    QHash<QRgb, int> counts;
    const int mr = matte.red(), mg = matte.green(), mb = matte.blue();
    for (const QImage &frame : frames) {
        if (frame.size() != size)
            throw std::runtime_error("animation frames differ in size");
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        // 64-bit, so that -1 cannot clash with opaque white, which is 0xFFFFFFFF.
        QVector<qint64> pixels;
        pixels.reserve(size.width() * size.height());
        for (int y = 0; y < size.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = line[x];
                const int a = qAlpha(p);
                if (a < 128) {
                    pixels.push_back(-1);
                    continue;
                }
                // Adding 127 rounds to the nearest value: black at alpha 200 on white gives (255 *
                // 55 + 127) / 255 = 55.
                const auto blend = [a](int c, int m) { return (c * a + m * (255 - a) + 127) / 255; };
                const QRgb c = qRgb(blend(qRed(p), mr), blend(qGreen(p), mg), blend(qBlue(p), mb));
                pixels.push_back(c);
                ++counts[c];
            }
        }
        flat.push_back(pixels);
    }
    const QVector<QRgb> palette = buildPalette(counts);
    QHash<QRgb, uchar> lookup;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        lookup.insert(it.key(), uchar(nearest(palette, it.key())));

    QByteArray out("GIF89a");
    putLe16(out, size.width());
    putLe16(out, size.height());
    out.append(char(0xf7));         // global table of 256 entries, 8 bits per primary
    out.append(char(kTransparent)); // background: cleared frames become transparent
    out.append('\0');
    for (int i = 0; i < 256; ++i) {
        // The table must have all 256 entries, so the unused ones and the transparent one get the
        // matte colour.
        const QRgb c = i < palette.size() ? palette[i] : qRgb(mr, mg, mb);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop forever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    putLe16(out, 0);
    out.append('\0');

    const int delay = std::max(2, (delayMs + 5) / 10); // hundredths; players treat 0 and 1 as "fast"
    for (const auto &pixels : flat) {
        // Graphic control: restore to background after each frame, so nothing shows through the
        // transparent pixels of the next one; transparent index in use.
        out.append("\x21\xf9\x04", 3);
        out.append(char((2 << 2) | 1));
        putLe16(out, delay);
        out.append(char(kTransparent));
        out.append('\0');
        out.append(char(0x2c));
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, size.width());
        putLe16(out, size.height());
        out.append('\0'); // no local table, not interlaced
        QVector<uchar> indices;
        indices.reserve(pixels.size());
        for (const qint64 p : pixels)
            indices.push_back(p < 0 ? uchar(kTransparent) : lookup.value(QRgb(p)));
        out.append(lzw(indices));
    }
    out.append(char(0x3b));
    return out;
}

} // namespace mkres
