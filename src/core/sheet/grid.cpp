// Errors and the grid the readers fill.
#include "core/sheet/detail.h"
#include "core/sheet/xlsx_rows.h"

#include <algorithm>

namespace core::sheet {

SheetError::SheetError(ErrorKind kind, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_description(description)
{}

namespace detail {

void fail(ErrorKind kind, const QString &description)
{
    throw SheetError(kind, description);
}

void failDamaged(const char *what)
{
    throw SheetError(ErrorKind::Damaged,
                     QStringLiteral("파일이 손상되었습니다 (%1).").arg(QLatin1String(what)));
}

void failLimit(const QString &what)
{
    throw SheetError(ErrorKind::Limit, QStringLiteral("파일이 읽을 수 있는 크기를 넘습니다: %1.").arg(what));
}

// Rows and columns tell the user where to look: usually one stray value far down or right.
void failTableCells(qint64 rows, qint64 columns)
{
    failLimit(QStringLiteral("빈 칸을 포함해 %1행 × %2열의 표가 됩니다")
                  .arg(groupedNumber(double(rows)), groupedNumber(double(columns))));
}

void checkTableCells(qint64 rows, qint64 columns, const ReadLimits &limits)
{
    if (rows * columns > limits.maxTableCells)
        failTableCells(rows, columns);
}

GridBuilder::GridBuilder(const ReadLimits &limits, int keepColumns, std::vector<uint8_t> *noNumber)
    : m_limits(limits)
    , m_keep(keepColumns)
    , m_noNumber(noNumber)
{}

void GridBuilder::growRows(int row)
{
    if (row < m_rows.size())
        return;
    if (row >= m_limits.maxRows)
        failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(m_limits.maxRows));
    m_rows.resize(row + 1);
    m_charged.resize(size_t(row) + 1, 0);
}

// Empty cells are cheap (a pointer each) but not free: what the rows have reserved counts
// against the table's cell limit as it grows, so a hostile sheet is refused before it is built.
void GridBuilder::charge(qint64 cells, int rows)
{
    m_materialised += cells;
    if (m_materialised > m_limits.maxTableCells)
        failTableCells(std::max(rows, m_height), keptWidth());
}

QStringList &GridBuilder::grow(int row, int col)
{
    growRows(row);
    QStringList &r = m_rows[row];
    if (col >= r.size()) {
        int &charged = m_charged[size_t(row)];
        // Most rows are as wide as the widest so far: one allocation per row, not per cell.
        const int want = r.isEmpty() ? std::max(col + 1, keptWidth()) : col + 1;
        if (want > charged) {
            charge(want - charged, row + 1);
            charged = want;
        }
        if (r.isEmpty())
            r.reserve(want);
        const int need = col + 1 - r.size();
        for (int i = 0; i < need; ++i)
            r.append(QString());
    }
    return r;
}

void GridBuilder::set(int row, int col, QString text, bool number)
{
    m_width = std::max(m_width, col + 1);
    m_height = std::max(m_height, row + 1);
    QStringList &r = grow(row, col);
    r[col] = std::move(text);
    if (m_noNumber && col < 7) {
        if (size_t(row) >= m_noNumber->size())
            m_noNumber->resize(size_t(row) + 1, 0);
        const uint8_t bit = uint8_t(1u << col);
        (*m_noNumber)[size_t(row)] =
            number ? uint8_t((*m_noNumber)[size_t(row)] & ~bit) : uint8_t((*m_noNumber)[size_t(row)] | bit);
    }
}

void GridBuilder::touch(int row, int col)
{
    m_width = std::max(m_width, col + 1);
    m_height = std::max(m_height, row + 1);
    growRows(row);
    if (m_noNumber) {
        if (size_t(row) >= m_noNumber->size())
            m_noNumber->resize(size_t(row) + 1, 0);
        (*m_noNumber)[size_t(row)] |= kValueNotKept;
    }
}

QVector<QStringList> GridBuilder::finish(int *width)
{
    m_rows.resize(m_height);
    const int kept = keptWidth();
    checkTableCells(m_height, kept, m_limits);
    // Rows of a sheet mostly lack the same number of cells: their padding is appended as one list,
    // which copies empty cells in bulk rather than one append at a time.
    QStringList tail;
    for (QStringList &r : m_rows) {
        if (r.size() > kept)
            r.erase(r.begin() + kept, r.end());
        const int need = kept - r.size();
        if (need <= 0)
            continue;
        if (tail.size() != need) {
            tail = QStringList();
            tail.reserve(need);
            for (int i = 0; i < need; ++i)
                tail.append(QString());
        }
        if (!r.isEmpty())
            r.reserve(kept);
        r.append(tail); // an empty row shares the tail until it is written
    }
    if (m_noNumber)
        m_noNumber->resize(size_t(m_height), 0);
    m_charged = {};
    *width = m_width;
    return std::move(m_rows);
}

} // namespace detail
} // namespace core::sheet
