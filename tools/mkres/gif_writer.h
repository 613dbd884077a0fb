// A small GIF89a writer for looping animations with one transparent colour.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QVector>

namespace mkres {

// Encodes `frames` (all of one size) as an endlessly looping GIF89a, each frame shown `delayMs`
// milliseconds. GIF transparency is one bit: pixels below half opacity become transparent, the
// others are blended onto `matte`, the colour the animation is expected to play over. One global
// palette of at most 255 colours (median cut) serves all frames; the 256th entry is transparent.
QByteArray encodeGif(const QVector<QImage> &frames, int delayMs, QColor matte = Qt::white);

} // namespace mkres
