// What every reader target does with one input: read it both ways; only SheetError may end a read.
#pragma once

#include "core/sheet/sheet.h"

#include <QByteArray>

namespace fuzz {

// The default limits, but a table of at most 4M cells: a padded table up to the default ceiling is
// a legitimate read, only slow under the sanitizers.
inline core::sheet::ReadLimits fuzzLimits()
{
    core::sheet::ReadLimits l;
    l.maxTableCells = 4 << 20;
    return l;
}

inline void readBothWays(const QByteArray &data, core::sheet::FileKind kind)
{
    using namespace core::sheet;
    const ReadLimits limits = fuzzLimits();
    try {
        const Table t = readTableData(data, kind, limits);
        for (const QStringList &row : t.rows)
            if (row.size() != t.headings.size())
                __builtin_trap(); // every row as long as the headings
    } catch (const SheetError &) {
    }
    try {
        const RecipientBatch b = importRecipientsData(data, kind, {}, limits);
        if (b.valid < b.pairs.size() || b.total < b.valid)
            __builtin_trap();
    } catch (const SheetError &) {
    }
}

} // namespace fuzz
