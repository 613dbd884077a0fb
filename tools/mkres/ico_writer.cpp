/*
 * Packs square images into one icon file held in memory. encodeIco encodes all images first, small
 * ones with dib and larger ones with png, because the directory at the front has to state the size
 * and position of each. Directory entries and image data then follow in the same order. Bad
 * dimensions or a failed PNG encoding throw, so no partial file is returned.
 */
#include "ico_writer.h"

#include <stdexcept>

#include <QBuffer>

namespace mkres {
namespace {

void le16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void le32(QByteArray &out, quint32 v)
{
    le16(out, v & 0xffff);
    le16(out, v >> 16);
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode an icon image as PNG");
    return bytes;
}

// BITMAPINFOHEADER, bottom-up BGRA rows, then the 1-bit AND mask (set where fully transparent).
QByteArray dib(const QImage &source)
{
    // The rows are read as QRgb below, which needs 32 bits per pixel with colours not
    // premultiplied by alpha.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Mask rows are padded to 32 bits: 48 pixels need 6 bytes and take 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    le32(out, 40);
    le32(out, quint32(w));
    le32(out, quint32(h * 2)); // colour rows plus mask rows
    le16(out, 1);
    le16(out, 32);
    le32(out, 0);
    le32(out, quint32(w * h * 4 + maskStride * h));
    le32(out, 0);
    le32(out, 0);
    le32(out, 0);
    le32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
            out.append(char(qAlpha(line[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            // The top bit is the leftmost pixel: x = 10 sets 0x20 in byte 1. Partly transparent
            // pixels stay clear and rely on their alpha.
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

} // namespace

QByteArray encodeIco(const QVector<QImage> &images)
{
    if (images.isEmpty() || images.size() > 0xffff)
        throw std::runtime_error("an icon needs at least one image");
    QVector<QByteArray> data;
    for (const QImage &image : images) {
        if (image.width() != image.height() || image.width() < 1 || image.width() > 256)
            throw std::runtime_error("icon images must be square, 1 to 256 pixels");
        data.push_back(image.width() <= 48 ? dib(image) : png(image));
    }
    QByteArray out;
    le16(out, 0);
    le16(out, 1); // icon, not cursor
    le16(out, quint32(images.size()));
    // The data starts after the 6-byte header and 16 bytes per entry. Two images of 16 and 32
    // pixels start at 38 and, as the first takes 40 + 1024 + 64 bytes, at 1166.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int side = images[i].width();
        out.append(char(side == 256 ? 0 : side)); // 0 stands for 256
        out.append(char(side == 256 ? 0 : side));
        out.append('\0'); // no palette
        out.append('\0');
        le16(out, 1);  // planes
        le16(out, 32); // bits per pixel
        le32(out, quint32(data[i].size()));
        le32(out, offset);
        offset += quint32(data[i].size());
    }
    for (const auto &d : data)
        out.append(d);
    return out;
}

} // namespace mkres
