// Table models and cell delegates of the recipient tabs.
#pragma once

#include "core/sheet/sheet.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>

// ---- The general list ---------------------------------------------------------------------------

// Rows of three texts: name, phone (display form), note.
class MyTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyTableModel)

public:
    explicit MyTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // One row at `position`, its cells filled up to three with "".
    void insertRows(int position, const QStringList &row);
    // Removes the row, then emits rowDeleted.
    void removeRow(int position);
    // All rows gone in one reset; no rowDeleted.
    void clear();

signals:
    void rowDeleted();

private:
    QVector<QStringList> m_rows;
};

// ---- The merge list -----------------------------------------------------------------------------

// The spreadsheet as the merge tab shows it, with one check flag per column.
class ExcelMergeTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExcelMergeTableModel)

public:
    explicit ExcelMergeTableModel(QVector<QStringList> rows = {}, QStringList headings = {},
                                  QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void toggleHeaderCheck(int section);
    QStringList getCheckedHeaders() const;
    int get_column_index(const QString &heading) const;
    void removeRow(int row);

    // The headings and rows as they stand now, and the checked columns in column order.
    const core::sheet::Table &table() const { return m_table; }
    QVector<int> checkedColumns() const;

private:
    core::sheet::Table m_table;
    QVector<bool> m_checked;
};

// Paints the cell the standard way inside its rectangle shrunk by `padding` on every side.
class PaddingDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaddingDelegate)

public:
    explicit PaddingDelegate(int padding = 4, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int padding;
};

// Only the text, left-aligned and cut with an ellipsis to the column's width minus 10.
class BetterElideDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BetterElideDelegate)

public:
    explicit BetterElideDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
