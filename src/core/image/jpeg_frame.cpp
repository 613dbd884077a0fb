/*
 * Walks a JPEG's segments up to the first scan header and reports the frame's size and scan
 * layout. Failures return a fresh JpegFrame, so half-read values never reach the caller. The
 * device is left just past the scan's component count, so decoding from the same device needs a
 * seek back first.
 */
#include "core/image/jpeg_frame.h"

#include <QIODevice>

namespace core {

namespace {

bool readBytes(QIODevice *device, uchar *out, qint64 n)
{
    return device->read(reinterpret_cast<char *>(out), n) == n;
}

} // namespace

JpegFrame readJpegFrame(QIODevice *device)
{
    JpegFrame frame;
    uchar soi[2];
    if (!device || !readBytes(device, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return frame;
    bool sawFrame = false;
    // Each segment costs one read of its header and one skip: a file of many small segments is
    // read once, never held.
    for (;;) {
        uchar b = 0;
        if (!readBytes(device, &b, 1))
            return JpegFrame{};
        if (b != 0xFF)
            return JpegFrame{}; // markers only between segments
        uchar marker = 0xFF;
        // Starting at 0xFF enters the loop, which ends at the first byte that is not fill.
        while (marker == 0xFF) // fill bytes
            if (!readBytes(device, &marker, 1))
                return JpegFrame{};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
            return JpegFrame{};
        uchar len[2];
        if (!readBytes(device, len, 2))
            return JpegFrame{};
        // Big-endian, and it counts its own two bytes: 00 11 means 17, with 15 still to skip.
        const int length = (len[0] << 8) | len[1];
        if (length < 2)
            return JpegFrame{};
        // C4, C8 and CC lie in the range but are not frame headers: C4 holds Huffman tables and CC
        // arithmetic coding conditions.
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !sawFrame) {
            uchar head[6];
            if (length < 8 || !readBytes(device, head, 6))
                return JpegFrame{};
            // head[0] is the sample precision. A height of 02 D0 reads as 720.
            frame.height = (head[1] << 8) | head[2];
            frame.width = (head[3] << 8) | head[4];
            frame.components = head[5];
            frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            sawFrame = true;
            if (device->skip(length - 8) != length - 8)
                return JpegFrame{};
            continue;
        }
        if (marker == 0xDA) { // the first scan: how many components it holds
            uchar ns = 0;
            if (!sawFrame || length < 3 || !readBytes(device, &ns, 1))
                return JpegFrame{};
            // A sequential frame of 3 components whose first scan holds 1 is multi-scan.
            frame.multiScan = !frame.progressive && ns < frame.components;
            frame.found = true;
            return frame;
        }
        if (device->skip(length - 2) != length - 2)
            return JpegFrame{};
    }
}

} // namespace core
