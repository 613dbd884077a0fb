// The paste rules written out plainly over isMobile and get_unique_numbers, one character at a
// time: what the fast paste reader must agree with, in the tests and in the fuzz target.
#pragma once

#include "core/sheet/sheet.h"

#include <QString>
#include <QStringList>

namespace paste_reference {

// The white space Python's str.strip removes.
inline bool pySpace(ushort c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

inline bool lineBreak(ushort c)
{
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

inline core::sheet::RecipientBatch referencePaste(const QString &text)
{
    core::sheet::RecipientBatch b;
    QVector<core::RecipientPair> found;
    QString line;
    auto flush = [&] {
        int s = 0, e = line.size();
        while (s < e && pySpace(line[s].unicode()))
            ++s;
        while (e > s && pySpace(line[e - 1].unicode()))
            --e;
        const QString t = line.mid(s, e - s);
        line.clear();
        if (t.isEmpty())
            return;
        ++b.total;
        const QStringList cells = t.split(QLatin1Char('\t'));
        const QString a = core::isMobile(cells[0]);
        if (cells.size() >= 2) {
            const QString m = core::isMobile(cells[1]);
            if (a != QLatin1String("not_mobile"))
                found.append({cells[1], a});
            else if (m != QLatin1String("not_mobile"))
                found.append({cells[0], m});
        } else if (a != QLatin1String("not_mobile")) {
            found.append({QString(), a});
        }
    };
    for (QChar c : text) {
        if (lineBreak(c.unicode()))
            flush();
        else
            line.append(c);
    }
    flush();
    b.valid = found.size();
    b.pairs = core::get_unique_numbers(found);
    return b;
}

} // namespace paste_reference
