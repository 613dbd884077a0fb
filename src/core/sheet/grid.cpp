// Errors and the grid the readers fill.
#include "core/sheet/detail.h"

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

namespace {
// A sparse sheet must not blow up into a dense table: padded cells are allowed up to a fixed
// budget or a multiple of the cells that really hold a value, whichever is larger.
constexpr qint64 kFreeCells = qint64(8) << 20;
constexpr qint64 kCellsPerValue = 32;
constexpr qint64 kMaxCells = qint64(48) << 20;
} // namespace

GridBuilder::GridBuilder(const ReadLimits &limits, int keepColumns)
    : m_limits(limits)
    , m_keep(keepColumns)
{}

QStringList &GridBuilder::grow(int row, int col)
{
    if (row >= m_rows.size()) {
        if (row >= m_limits.maxRows)
            failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(m_limits.maxRows));
        m_rows.resize(row + 1);
    }
    QStringList &r = m_rows[row];
    if (col >= r.size()) {
        const int need = col + 1 - r.size();
        m_materialised += need;
        if (m_materialised > kMaxCells ||
            (m_materialised > kFreeCells && m_materialised > kCellsPerValue * (m_valueCells + 1)))
            failLimit(QStringLiteral("빈 칸이 너무 많은 시트입니다"));
        // Most rows are as wide as the widest so far: one allocation per row, not per cell.
        if (r.isEmpty())
            r.reserve(std::max(col + 1, m_keep < 0 ? m_width : std::min(m_width, m_keep)));
        for (int i = 0; i < need; ++i)
            r.append(QString());
    }
    return r;
}

void GridBuilder::set(int row, int col, QString text)
{
    ++m_valueCells;
    m_width = std::max(m_width, col + 1);
    m_height = std::max(m_height, row + 1);
    QStringList &r = grow(row, col);
    r[col] = std::move(text);
}

void GridBuilder::touch(int row, int col)
{
    ++m_valueCells;
    m_width = std::max(m_width, col + 1);
    m_height = std::max(m_height, row + 1);
    if (row >= m_rows.size()) {
        if (row >= m_limits.maxRows)
            failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(m_limits.maxRows));
        m_rows.resize(row + 1);
    }
}

QVector<QStringList> GridBuilder::finish(int *width)
{
    m_rows.resize(m_height);
    const int kept = m_keep < 0 ? m_width : std::min(m_width, m_keep);
    const qint64 padded = qint64(m_height) * kept;
    if (padded > kMaxCells || (padded > kFreeCells && padded > kCellsPerValue * (m_valueCells + 1)))
        failLimit(QStringLiteral("빈 칸이 너무 많은 시트입니다"));
    for (QStringList &r : m_rows) {
        if (r.size() > kept)
            r.erase(r.begin() + kept, r.end());
        r.reserve(kept);
        while (r.size() < kept)
            r.append(QString());
    }
    *width = m_width;
    return std::move(m_rows);
}

} // namespace detail
} // namespace core::sheet
