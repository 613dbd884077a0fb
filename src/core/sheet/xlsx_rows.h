// The first two cells of every row of an .xlsx sheet, as the recipient import looks at them: the
// grid the table reader makes with two columns kept, without a Qt string for each cell. The texts
// are views into a few large buffers that the rows own.
#pragma once

#include "core/sheet/detail.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <QString>

namespace core::sheet::detail {

class XlsxRows
{
public:
    // A cell: 0 holds nothing, kOwnText | i its segment's own text i, otherwise shared string
    // number - 1.
    static constexpr uint32_t kOwnText = 0x80000000u;
    struct Row
    {
        uint32_t cell[2] = {0, 0};
        uint8_t marks = 0;   // GridBuilder's marks of the row (bit 0 and 1, kValueNotKept)
        uint8_t filled = 0;  // cells the row would hold in the grid (for its cell limit)
        uint8_t charged = 0; // cells charged against the limit for the row
    };
    struct Span
    {
        const QChar *p;
        int n;
    };
    // Consecutive rows from `base` on, as one piece of the sheet read them, with that piece's own
    // texts and width. Rows between segments hold nothing.
    struct Segment
    {
        int base = 0;
        int width = 0;
        std::vector<Row> rows;
        QString ownText;
        std::vector<Span> own;
    };

    int width = 0; // as the grid counts it: every column, kept or not
    std::vector<Segment> segments;

    // The grid's height: up to the last row of the last segment with rows.
    int height() const
    {
        for (auto s = segments.rbegin(); s != segments.rend(); ++s)
            if (!s->rows.empty())
                return s->base + int(s->rows.size());
        return 0;
    }

    // The text of a segment's cell; a cell without text gives the text of a null QString (empty,
    // not null).
    Span text(const Segment &segment, uint32_t cell) const
    {
        if (cell == 0)
            return {QString().constData(), 0};
        if (cell & kOwnText)
            return segment.own[cell & ~kOwnText];
        const uint32_t i = cell - 1;
        return {sharedText.constData() + sharedAt[i], int(sharedAt[i + 1] - sharedAt[i])};
    }

    // The shared strings laid end to end (sharedAt has one more entry than there are strings).
    QString sharedText;
    std::vector<uint32_t> sharedAt;
};

// Told of each piece as soon as it is read, on the piece's own thread: begin(count) before the
// pieces of one reading start (a reading in pieces that fails is followed by one in one piece,
// which begins again), then piece(k, rows) for each piece read in pieces side by side. The shared
// strings and segment k are complete then; the other segments are not to be looked at.
class XlsxRowsVisitor
{
public:
    virtual ~XlsxRowsVisitor() = default;
    virtual void begin(size_t count) = 0;
    virtual void piece(size_t k, const XlsxRows &rows) = 0;
};

// How many shared-string tables of this process the rows' reading read in pieces side by side.
int stringsReadInPieces();

// Refuses a table of rows × columns cells, empty ones included, as too large for the limits.
[[noreturn]] void failTableCells(qint64 rows, qint64 columns);

// The sheet read as readXlsxGrid(…, TextMode::Plain, limits, 2, …) reads it, with its failures.
XlsxRows readXlsxRows(const uint8_t *data, size_t size, const ReadLimits &limits,
                      XlsxRowsVisitor *visitor = nullptr);
// The same from the inflated parts (the fuzz target and the tests compare it with the grid).
XlsxRows readXlsxPartsRows(const XlsxParts &parts, const ReadLimits &limits);

} // namespace core::sheet::detail
