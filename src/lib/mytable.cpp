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

ExcelMergeTableModel::ExcelMergeTableModel(QVector<QStringList> rows, QStringList headings, QObject *parent)
    : QAbstractTableModel(parent)
{
    m_table.headings = std::move(headings);
    m_table.rows = std::move(rows);
    m_checked = QVector<bool>(m_table.headings.size(), false);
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
    if (!index.isValid() || index.row() >= m_table.rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_table.rows.at(index.row()).value(index.column());
    return {};
}

QVariant ExcelMergeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_table.headings.size())
        return m_table.headings.at(section);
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
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_table.rows.size())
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

QVector<int> ExcelMergeTableModel::checkedColumns() const
{
    QVector<int> out;
    for (int i = 0; i < m_checked.size(); ++i)
        if (m_checked.at(i))
            out << i;
    return out;
}

PaddingDelegate::PaddingDelegate(int padding_, QObject *parent)
    : QStyledItemDelegate(parent)
    , padding(padding_)
{}

void PaddingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

BetterElideDelegate::BetterElideDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void BetterElideDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}
