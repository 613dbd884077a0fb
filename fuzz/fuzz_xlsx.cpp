// .xlsx: a whole zip (stored entries let mutations reach the XML), or the XML parts themselves,
// separated by "\n--part--\n" in the order workbook, workbook rels, styles, shared strings, sheet.
#include "core/sheet/detail.h"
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
    return 0;
}
