// The rows list's workbook through the shared one-sheet writer: written beside the target, checked
// row by row and moved over it once whole.
#include "core/sheet/detail.h"

#include <cmath>
#include <vector>

namespace core::sheet {

namespace {

bool isNumber(const QVariant &v)
{
    const int type = v.userType();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
           type == QMetaType::UInt || type == QMetaType::ULongLong;
}

} // namespace

void writeRowsWorkbook(const QString &path, const QStringList &headings, int rows,
                       const std::function<QVariantList(int)> &cellsOf, int *cutCells)
{
    // A column's kind comes from its first row: a number, or nothing, makes a column of numbers.
    std::vector<bool> numbers(size_t(headings.size()), false);
    QVariantList first = rows > 0 ? cellsOf(0) : QVariantList();
    for (int c = 0; c < headings.size() && c < first.size(); ++c)
        numbers[size_t(c)] = isNumber(first[c]) || first[c].isNull();
    const int cut = detail::writeSheetBeside(
        path, headings, numbers, rows, [&](qint64 r, QString *texts, double *values) {
            const QVariantList cells = r == 0 ? first : cellsOf(int(r));
            for (int c = 0; c < headings.size() && c < cells.size(); ++c) {
                const QVariant &v = cells[c];
                if (!numbers[size_t(c)]) {
                    texts[c] = v.toString();
                    continue;
                }
                bool ok = false;
                const double d = v.isNull() ? 0 : v.toDouble(&ok);
                values[c] = ok ? d : std::nan("");
            }
        });
    if (cutCells)
        *cutCells = cut;
}

} // namespace core::sheet
