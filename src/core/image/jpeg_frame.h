// What a JPEG's markers say before any pixel is decoded: its frame and how its scans are laid out.
#pragma once

#include <QtGlobal>

class QIODevice;

namespace core {

struct JpegFrame
{
    bool found = false; // a frame header (SOFn) before the first scan
    int width = 0, height = 0;
    int components = 0;
    bool progressive = false; // SOF2, SOF6, SOF10, SOF14
    bool multiScan = false;   // sequential, but its first scan holds fewer components than the frame
    // The decoder keeps every coefficient of the whole picture in memory for these, whatever size
    // it is asked to decode at.
    bool buffersWholePicture() const { return progressive || multiScan; }
};

// Reads the markers from the device's current position up to the first scan header, skipping
// each segment by its length. Nothing found (found false) for anything that is not a JPEG.
JpegFrame readJpegFrame(QIODevice *device);

// Pixels a buffered (progressive or multi-scan) JPEG may declare: its coefficients cost about
// 3 to 6 bytes a pixel, so the picture stays near what a baseline one of kMaxPixels costs.
inline constexpr qint64 kMaxBufferedJpegPixels = 16'000'000;

} // namespace core
