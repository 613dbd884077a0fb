/*
 * Turns the copied rows into the record to send, from the merge table or the general list as
 * fromMerge says.
 */
#include "lib/send_snapshot.h"

QStringList mergeReceivers(const core::sheet::Table &table, int column)
{
    // A short row or a negative column adds an empty string instead of being skipped, so that
    // numbers and texts stay paired by index.
    QStringList phones;
    phones.reserve(table.rows.size());
    for (const QStringList &row : table.rows)
        if (core::sheet::isMergeRow(row)) // the rows mergeMessages makes texts of
            phones << (column >= 0 ? row.value(column).trimmed() : QString());
    return phones;
}

core::SendRecord SendSnapshot::build()
{
    // Moved out, not copied: build() is good for one call.
    core::SendRecord r = std::move(record);
    if (fromMerge) {
        r.phone = mergeReceivers(merge, receiverColumn);
        r.msgcontents = core::sheet::mergeMessages(merge, r.msgcontent, checkedColumns);
    } else {
        QPair<QStringList, QStringList> lists = generalNamesAndPhones(general);
        r.name = std::move(lists.first);
        r.phone = std::move(lists.second);
    }
    general = MyTableModel::Snapshot();
    merge = core::sheet::Table();
    return r;
}
