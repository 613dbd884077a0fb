// Table models and cell delegates of the recipient tabs.
#pragma once

#include "core/sheet/sheet.h"

#include <array>
#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>

// ---- The general list ---------------------------------------------------------------------------

// A copy of a general list's rows that another thread may read while the list goes on changing
// (the draft and the send record are made from one). Taking it costs the rows' own memory, about
// 32 bytes a row, and no text per row; copies of it share the rows.
class MyTableSnapshot
{
public:
    int rowCount() const;
    // As MyTableModel::cellText gave it when the copy was taken.
    QString cellText(int row, int column) const;

private:
    friend class MyTableModel;
    struct Data;
    std::shared_ptr<const Data> d;
};

// Rows of three texts: name, phone (display form), note. A list may hold a million rows, so a row
// is kept small: the names one after another in one buffer, the phone packed into one integer when
// it reads as eleven digits, with or without the 3-4-4 hyphens (every other text is kept aside as
// it is), the note as it came. No row holds a text of its own: a million of them would cost tens
// of megabytes, and freeing a batch's numbers between them would leave as much again that the
// system cannot be given back.
class MyTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyTableModel)

public:
    explicit MyTableModel(QObject *parent = nullptr);
    ~MyTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display, tool tip and edit: the cell's text (an editor opens with it); alignment: centred.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Edit role only: the value replaces the cell as typed, with no check or recount.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // One row at `position`, its cells filled up to three with "".
    void insertRows(int position, const QStringList &row);
    // Removes the row, then emits rowDeleted.
    void removeRow(int position);
    // All rows gone in one reset; no rowDeleted.
    void clear();

    // Appends one row per pair as one insertion: the name ("" for the text "nan"), the number as
    // format_phone_number writes it, an empty note. A batch prepared with prepareRecipients is
    // only spliced in.
    void appendRecipients(const QVector<core::RecipientPair> &pairs);
    // Makes the rows appendRecipients will add for `pairs`, on the calling thread (any thread), and
    // keeps them beside the batch: appending that same batch (a copy sharing its data, as a
    // queued signal hands it on) then takes them instead of making them on the interface thread.
    // Rows of a batch nobody holds any more are let go of at the next preparation or append.
    static void prepareRecipients(const QVector<core::RecipientPair> &pairs);
    // A cell's text as the display role gives it ("" outside the rows).
    QString cellText(int row, int column) const;
    // Every row as it is now, for another thread.
    MyTableSnapshot snapshot() const;

private:
    friend class MyTableSnapshot;
    struct Row
    {
        quint64 phone = 0;  // packed number, or the key of its text in m_phoneTexts (0: "")
        quint64 nameAt = 0; // the name's first character in m_names
        quint32 nameSize = 0;
        QString note;
    };

    struct Prepared;
    static std::shared_ptr<Prepared> prepare(const QVector<core::RecipientPair> &pairs);
    static std::shared_ptr<Prepared> takePrepared(const QVector<core::RecipientPair> &pairs);
    // Takes the prepared batches nobody but the shelf holds off it (the shelf's lock held).
    static std::vector<std::shared_ptr<void>> takeUnheld(std::vector<std::shared_ptr<void>> &items);
    static void purgeUnheld();
    static void schedulePurge();
    void splice(Prepared &prepared);

public:
    using Snapshot = MyTableSnapshot;

signals:
    void rowDeleted();

private:
    quint64 phoneCode(const QString &text); // the cell holding exactly `text`
    QString phoneText(quint64 code) const;
    static QString phoneTextOf(quint64 code, const QHash<quint64, QString> &texts);
    void releasePhone(quint64 code);
    // Puts `name` at the end of m_names for `row`.
    void setName(Row &row, const QString &name);
    QString nameText(const Row &row) const;

    std::vector<Row> m_rows;
    // Every name added since the last clear, edited and deleted ones included, back to back.
    std::vector<QChar> m_names;
    QHash<quint64, QString> m_phoneTexts;
    quint64 m_nextTextKey = 1;
};

// ---- The merge list -----------------------------------------------------------------------------

class QFont;

// What choosing a receiver column did to the rows.
struct ReceiverCheck
{
    int total = 0;     // rows before the pass
    int invalid = 0;   // rows removed for a number that is not a mobile number
    int duplicate = 0; // rows removed for repeating an earlier number
    int entered() const { return total - invalid - duplicate; }
};

// The spreadsheet as the merge tab shows it, with one check flag per column.
class ExcelMergeTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExcelMergeTableModel)

public:
    // Rows shorter than the headings are filled up with "".
    // sourceRows: each row's number in its spreadsheet (Table::sourceRows); empty for i + 2.
    explicit ExcelMergeTableModel(QVector<QStringList> rows = {}, QStringList headings = {},
                                  QObject *parent = nullptr, QVector<int> sourceRows = {});

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display, tool tip and edit: the cell's text (an editor opens with it); alignment: centred;
    // nothing else.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Horizontal only: the heading, and the column's flag as the check state.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Edit role only: the value replaces the cell unchanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void toggleHeaderCheck(int section);
    bool isChecked(int section) const { return m_checked.value(section, false); }
    QStringList getCheckedHeaders() const;
    // The first column with that heading, or -1.
    int get_column_index(const QString &heading) const;
    void removeRow(int row);

    // Validates `column` as the receivers' numbers: every row whose trimmed cell is not a mobile
    // number goes, and unless `allowRepeats` every row repeating an earlier number; the rows left
    // get the number in its 3-4-4 form. The rows left are the same as removing the marked rows one
    // by one from the last, but in one reset of the model.
    ReceiverCheck applyReceiverColumn(int column, bool allowRepeats);

    // The headings and rows as they stand now, and the checked columns in column order.
    const core::sheet::Table &table() const { return m_table; }
    QVector<int> checkedColumns() const;
    // Each row's number in the spreadsheet it was read from (the heading row is row 1).
    const QVector<int> &sheetRows() const { return m_sheetRows; }

private:
    core::sheet::Table m_table;
    QVector<int> m_sheetRows;
    QVector<bool> m_checked;
};

// Widths of the merge list's columns in `font`: at least 100 for the first column and 80 for the
// others, else the widest text of the column plus 30, at most 400. The same widths as laying out
// every cell, at a fraction of the cost: texts of plain characters are added up from advances
// measured once per character (and checked once per neighbouring pair), any other text is laid
// out once per distinct text.
QVector<int> mergeColumnWidths(const core::sheet::Table &table, const QFont &font);

// Paints the cell the standard way inside its rectangle shrunk by `padding` on every side.
class PaddingDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaddingDelegate)

public:
    explicit PaddingDelegate(int padding = 4, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The rectangle the cell is painted in: `rect` shrunk by `padding`, never below 0 wide or high.
    static QRect paddedRect(const QRect &rect, int padding);

    int padding;
};

// Only the text, left-aligned and cut with an ellipsis to the column's width minus 10.
class BetterElideDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BetterElideDelegate)

public:
    explicit BetterElideDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The text as drawn in a cell `width` wide.
    static QString elided(const QString &text, const QFontMetrics &metrics, int width);
};
