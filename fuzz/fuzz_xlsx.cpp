// .xlsx: a whole zip (stored entries let mutations reach the XML), or the XML parts themselves,
// separated by "\n--part--\n" in the order workbook, workbook rels, styles, shared strings, sheet; of
// the parts, the import's rows are also held against the grid's first two columns.
#include "core/sheet/detail.h"
#include "core/sheet/xlsx_rows.h"
#include "fuzz_common.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace core::sheet;
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    if (in.substr(0, 2) == "PK") {
        fuzz::readBothWays(QByteArray::fromRawData(in.data(), int(size)), FileKind::Xlsx);
        return 0;
    }
    std::string_view parts[5];
    std::string_view rest = in;
    for (int i = 0; i < 5; ++i) {
        const size_t at = rest.find("\n--part--\n");
        parts[i] = rest.substr(0, at);
        if (at == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(at + 10);
    }
    const detail::XlsxParts p{parts[0], parts[1], parts[2], parts[3], parts[4]};
    const ReadLimits limits = fuzz::fuzzLimits();
    for (detail::TextMode mode : {detail::TextMode::Display, detail::TextMode::Plain}) {
        try {
            int width = 0;
            std::vector<uint8_t> noNumber;
            const QVector<QStringList> grid = detail::readXlsxParts(p, mode, limits, -1, &width, &noNumber);
            if (noNumber.size() != size_t(grid.size()))
                __builtin_trap(); // a mark for every row
            for (const QStringList &row : grid)
                if (row.size() != width)
                    __builtin_trap();
        } catch (const SheetError &) {
        }
    }
    // The import's rows are the grid's first two columns, failure for failure.
    QString gridError, rowsError;
    int gridWidth = 0;
    QVector<QStringList> grid;
    std::vector<uint8_t> marks;
    detail::XlsxRows rows;
    try {
        grid = detail::readXlsxParts(p, detail::TextMode::Plain, limits, 2, &gridWidth, &marks);
    } catch (const SheetError &e) {
        gridError = e.description();
    }
    try {
        rows = detail::readXlsxPartsRows(p, limits);
    } catch (const SheetError &e) {
        rowsError = e.description();
    }
    if (gridError != rowsError)
        __builtin_trap();
    if (!gridError.isEmpty())
        return 0;
    if (rows.width != gridWidth || rows.height() != grid.size())
        __builtin_trap();
    int next = 0; // rows between segments hold nothing
    for (const detail::XlsxRows::Segment &segment : rows.segments) {
        for (; next < std::min(segment.base, grid.size()); ++next)
            if (marks[size_t(next)] != 0 || !grid[next].value(0).isEmpty() || !grid[next].value(1).isEmpty())
                __builtin_trap();
        for (size_t r = 0; r < segment.rows.size(); ++r, ++next) {
            if (next != segment.base + int(r) || next >= grid.size())
                __builtin_trap();
            const detail::XlsxRows::Row &row = segment.rows[r];
            if (row.marks != marks[size_t(next)])
                __builtin_trap();
            for (int c = 0; c < 2; ++c) {
                const detail::XlsxRows::Span t = rows.text(segment, row.cell[c]);
                if (QString(t.p, t.n) != grid[next].value(c))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
