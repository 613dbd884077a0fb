// What every reader target does with one input: read it both ways; only SheetError may end a read.
#pragma once

#include "core/sheet/sheet.h"

#include <QByteArray>

namespace fuzz {

inline void readBothWays(const QByteArray &data, core::sheet::FileKind kind)
{
    using namespace core::sheet;
    try {
        const Table t = readTableData(data, kind);
        for (const QStringList &row : t.rows)
            if (row.size() != t.headings.size())
                __builtin_trap(); // every row as long as the headings
    } catch (const SheetError &) {
    }
    try {
        const RecipientBatch b = importRecipientsData(data, kind);
        if (b.valid < b.pairs.size() || b.total < b.valid)
            __builtin_trap();
    } catch (const SheetError &) {
    }
}

} // namespace fuzz
