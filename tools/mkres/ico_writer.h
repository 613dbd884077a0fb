// Writes Windows icon files holding several sizes of one picture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

namespace mkres {

// One icon file with an entry per image (square, 1 to 256 pixels). Sizes up to 48 are stored as
// 32-bit bitmaps with an AND mask, which every Windows version reads; larger ones as PNG.
QByteArray encodeIco(const QVector<QImage> &images);

} // namespace mkres
