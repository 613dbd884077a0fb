#include "lib/mytable.h"

#include <QPainter>

// ---- The general list ---------------------------------------------------------------------------

MyTableModel::MyTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int MyTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int MyTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant MyTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= 3)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_rows.at(index.row()).value(index.column());
    return {};
}

QVariant MyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers = {QStringLiteral("이름"), QStringLiteral("전화"), QStringLiteral("비고")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return headers.at(section);
    return {};
}

Qt::ItemFlags MyTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool MyTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_rows.size())
        return false;
    m_rows[index.row()][index.column()] = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void MyTableModel::insertRows(int position, const QStringList &row)
{
    QStringList cells = row;
    while (cells.size() < 3)
        cells << QString();
    beginInsertRows(QModelIndex(), position, position);
    m_rows.insert(position, cells);
    endInsertRows();
}

void MyTableModel::removeRow(int position)
{
    if (position < 0 || position >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), position, position);
    m_rows.remove(position);
    endRemoveRows();
    emit rowDeleted();
}

void MyTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// ---- The merge list -----------------------------------------------------------------------------

#include "core/text/phone.h"

#include <algorithm>
#include <vector>

#include <QFontMetricsF>
#include <QHash>
#include <QSet>

ExcelMergeTableModel::ExcelMergeTableModel(QVector<QStringList> rows, QStringList headings, QObject *parent)
    : QAbstractTableModel(parent)
{
    m_table.headings = std::move(headings);
    m_table.rows = std::move(rows);
    const int width = m_table.headings.size();
    for (QStringList &row : m_table.rows)
        while (row.size() < width)
            row.append(QString());
    m_checked = QVector<bool>(width, false);
}

int ExcelMergeTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.rows.size();
}

int ExcelMergeTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.headings.size();
}

QVariant ExcelMergeTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_table.rows.size() || index.column() >= m_table.headings.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_table.rows.at(index.row()).value(index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant ExcelMergeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_table.headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_table.headings.at(section);
    if (role == Qt::CheckStateRole)
        return m_checked.at(section) ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags ExcelMergeTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool ExcelMergeTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_table.rows.size() ||
        index.column() >= m_table.headings.size())
        return false;
    m_table.rows[index.row()][index.column()] = value.toString();
    emit dataChanged(index, index);
    return true;
}

void ExcelMergeTableModel::toggleHeaderCheck(int section)
{
    if (section < 0 || section >= m_checked.size())
        return;
    m_checked[section] = !m_checked[section];
    emit headerDataChanged(Qt::Horizontal, section, section);
}

QStringList ExcelMergeTableModel::getCheckedHeaders() const
{
    QStringList out;
    for (int i = 0; i < m_checked.size(); ++i)
        if (m_checked.at(i))
            out << m_table.headings.at(i);
    return out;
}

int ExcelMergeTableModel::get_column_index(const QString &heading) const
{
    return m_table.headings.indexOf(heading);
}

void ExcelMergeTableModel::removeRow(int row)
{
    if (row < 0 || row >= m_table.rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_table.rows.remove(row);
    endRemoveRows();
}

ReceiverCheck ExcelMergeTableModel::applyReceiverColumn(int column, bool allowRepeats)
{
    ReceiverCheck check;
    check.total = m_table.rows.size();
    if (column < 0 || column >= m_table.headings.size())
        return check;
    QSet<QString> seen;
    if (!allowRepeats)
        seen.reserve(m_table.rows.size());
    QVector<QStringList> kept;
    kept.reserve(m_table.rows.size());
    for (const QStringList &row : m_table.rows) {
        const QString number = core::isMobile(row.at(column).trimmed());
        if (number == QLatin1String("not_mobile")) {
            ++check.invalid;
            continue;
        }
        if (!allowRepeats) {
            const int before = seen.size();
            seen.insert(number);
            if (seen.size() == before) {
                ++check.duplicate;
                continue;
            }
        }
        QStringList normalised = row; // shares the row until the cell is written
        normalised[column] = number;
        kept.append(std::move(normalised));
    }
    if (kept.size() == m_table.rows.size()) {
        m_table.rows.swap(kept);
        if (!m_table.rows.isEmpty())
            emit dataChanged(index(0, column), index(m_table.rows.size() - 1, column));
        return check;
    }
    // One reset instead of a removal signal per row: on a long list those cost minutes. The
    // column count stays, so the header keeps its section widths.
    beginResetModel();
    m_table.rows.swap(kept);
    endResetModel();
    return check;
}

QVector<int> ExcelMergeTableModel::checkedColumns() const
{
    QVector<int> out;
    for (int i = 0; i < m_checked.size(); ++i)
        if (m_checked.at(i))
            out << i;
    return out;
}

namespace {

// Laying a text out costs microseconds, and a long list holds hundreds of thousands of distinct
// texts. For characters that take part in no shaping the laid-out width is the sum of their
// advances, unless a neighbouring pair kerns or joins: each pair is checked once against the
// layout, and a text with such a pair is laid out whole like any other text.
class TextWidthMeter
{
public:
    explicit TextWidthMeter(const QFont &font)
        : m_metrics(font)
        , m_metricsF(font)
        , m_advance(0x10000, kUnknown)
        , m_asciiPairs(128 * 128, 0)
    {}

    int width(const QString &text)
    {
        qint64 sum = 0;
        if (addsUp(text, &sum))
            return int((sum + 32) >> 6); // rounded as the layout rounds its width
        const auto it = m_laidOut.constFind(text);
        if (it != m_laidOut.constEnd())
            return it.value();
        const int w = m_metrics.horizontalAdvance(text);
        m_laidOut.insert(text, w);
        return w;
    }

private:
    static bool isPlain(QChar c)
    {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate())
            return false;
        // Conjoining jamo build syllables when laid out.
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0xA960 && u <= 0xA97F) || (u >= 0xD7B0 && u <= 0xD7FF))
            return false;
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
        switch (c.script()) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Hangul:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
            return true;
        default:
            return false;
        }
    }

    // The advance in 1/64 pixel, the unit the layout adds up in, or kNotPlain.
    qint64 advance(QChar c)
    {
        qint64 &a = m_advance[c.unicode()];
        if (a == kUnknown)
            a = isPlain(c) ? qRound64(m_metricsF.horizontalAdvance(c) * 64) : kNotPlain;
        return a;
    }

    bool pairAdds(QChar a, QChar b)
    {
        const ushort ua = a.unicode(), ub = b.unicode();
        if (ua < 128 && ub < 128) {
            char &known = m_asciiPairs[size_t(ua) * 128 + ub];
            if (known == 0)
                known = checkPair(a, b) ? 1 : 2;
            return known == 1;
        }
        const quint32 key = (quint32(ua) << 16) | ub;
        const auto it = m_pairs.constFind(key);
        if (it != m_pairs.constEnd())
            return it.value();
        const bool adds = checkPair(a, b);
        m_pairs.insert(key, adds);
        return adds;
    }

    bool checkPair(QChar a, QChar b)
    {
        const qint64 laidOut = qRound64(m_metricsF.horizontalAdvance(QString(a) + b) * 64);
        return laidOut == advance(a) + advance(b);
    }

    // The width in 1/64 pixel as the sum of the characters' advances, when that is what the
    // layout gives.
    bool addsUp(const QString &text, qint64 *sum)
    {
        const int n = text.size();
        const QChar *p = text.constData();
        for (int i = 0; i < n; ++i) {
            const qint64 a = advance(p[i]);
            if (a == kNotPlain || (i > 0 && !pairAdds(p[i - 1], p[i])))
                return false;
            *sum += a;
        }
        return true;
    }

    static constexpr qint64 kUnknown = -1;
    static constexpr qint64 kNotPlain = -2;

    QFontMetrics m_metrics;
    QFontMetricsF m_metricsF;
    std::vector<qint64> m_advance;
    std::vector<char> m_asciiPairs; // 0 unknown, 1 adds up, 2 does not
    QHash<quint32, bool> m_pairs;
    QHash<QString, int> m_laidOut; // texts laid out whole, each once
};

} // namespace

QVector<int> mergeColumnWidths(const core::sheet::Table &table, const QFont &font)
{
    constexpr int kCap = 400;
    TextWidthMeter meter(font);
    QVector<int> widths;
    widths.reserve(table.headings.size());
    for (int c = 0; c < table.headings.size(); ++c) {
        int w = c == 0 ? 100 : 80;
        for (const QStringList &row : table.rows) {
            if (w >= kCap)
                break; // capped: no text can change it any more
            const QString &text = c < row.size() ? row.at(c) : QString();
            w = std::max(w, meter.width(text) + 30);
        }
        widths.append(std::min(w, kCap));
    }
    return widths;
}

PaddingDelegate::PaddingDelegate(int padding_, QObject *parent)
    : QStyledItemDelegate(parent)
    , padding(padding_)
{}

QRect PaddingDelegate::paddedRect(const QRect &rect, int padding)
{
    return QRect(rect.x() + padding, rect.y() + padding, std::max(0, rect.width() - 2 * padding),
                 std::max(0, rect.height() - 2 * padding));
}

void PaddingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    QStyleOptionViewItem padded(option);
    padded.rect = paddedRect(option.rect, padding);
    QStyledItemDelegate::paint(painter, padded, index);
}

BetterElideDelegate::BetterElideDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QString BetterElideDelegate::elided(const QString &text, const QFontMetrics &metrics, int width)
{
    return metrics.elidedText(text, Qt::ElideRight, std::max(0, width - 10));
}

void BetterElideDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter,
                      elided(text, QFontMetrics(option.font), option.rect.width()));
    painter->restore();
}
