// What the widgets hold at "발송하기", copied on the interface thread in a few milliseconds so that
// later clicks cannot change it; the send worker makes the send record out of it.
#pragma once

#include "core/sheet/sheet.h"
#include "core/text/send_record.h"
#include "lib/mytable.h"

#include <algorithm>

#include <QPair>
#include <QStringList>
#include <QVector>

// Names and numbers of the general list's rows 0..limit-1 (all rows when limit < 0): each trimmed,
// a row without a number left out. `Rows` is the model or a snapshot of it.
template<typename Rows>
QPair<QStringList, QStringList> generalNamesAndPhones(const Rows &rows, int limit = -1)
{
    QStringList names, phones;
    const int count = limit >= 0 ? std::min(limit, rows.rowCount()) : rows.rowCount();
    names.reserve(count);
    phones.reserve(count);
    for (int row = 0; row < count; ++row) {
        QString phone = rows.cellText(row, 1).trimmed();
        if (phone.isEmpty())
            continue;
        names << rows.cellText(row, 0).trimmed();
        phones << std::move(phone);
    }
    return {names, phones};
}

// The merge list's receiver column (-1: none), trimmed, one entry per row.
QStringList mergeReceivers(const core::sheet::Table &table, int column);

struct SendSnapshot
{
    // Every key but phone, name and msgcontents as the record carries it.
    core::SendRecord record;
    bool fromMerge = false;
    MyTableModel::Snapshot general; // the general tab's rows
    core::sheet::Table merge;       // the merge tab's rows, with the receiver column and the
    int receiverColumn = -1;        // checked columns merged into the template
    QVector<int> checkedColumns;

    // The whole record; the snapshot's rows are spent.
    core::SendRecord build();
};
