// The merge report. Merging every row only to measure it would cost a text per row; instead the
// template is cut once into literal pieces and placeholder slots, and a row's size is the pieces'
// bytes plus its cells' bytes. That equals measuring mergeRow's text whenever no replacement can
// make or break another placeholder: every angle bracket of the template stands in a "<<h>>"
// group with no angle bracket inside, no checked heading holds one, and the row's cells in the
// slots hold none either. Any other row, or any other template, is merged by mergeRow and measured.
#include "core/sheet/merge_report.h"

#include "core/text/send_counts.h"
#include "core/text/unsendable.h"

#include <algorithm>
#include <climits>

#include <QHash>

namespace core::sheet {

namespace {

bool hasAngle(const QString &s)
{
    for (const QChar c : s)
        if (c == QLatin1Char('<') || c == QLatin1Char('>'))
            return true;
    return false;
}

// The template cut at its placeholder slots; `fast` says the cut is exact (see the file's head).
struct Plan
{
    QVector<MergeKey> keys;
    bool fast = false;
    qint64 literalBytes = 0;
    bool literalUnsendable = false;
    QVector<int> slotKeys; // the key of each slot, in text order (repeats included)
    QVector<int> usedKeys; // each key with a slot, once
};

Plan makePlan(const QString &templ, const QVector<MergeKey> &keys)
{
    Plan p;
    p.keys = keys;
    QHash<QString, int> keyOf;
    for (int k = 0; k < keys.size(); ++k) {
        const QString heading = keys[k].placeholder.mid(2, keys[k].placeholder.size() - 4);
        if (heading.isEmpty() || hasAngle(heading))
            return p;
        keyOf.insert(keys[k].placeholder, k);
    }
    QString literals;
    QVector<bool> used(keys.size(), false);
    const int n = templ.size();
    for (int i = 0; i < n;) {
        const QChar c = templ[i];
        if (c != QLatin1Char('<') && c != QLatin1Char('>')) {
            literals.append(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('>') || i + 1 >= n || templ[i + 1] != QLatin1Char('<'))
            return p;
        const int end = templ.indexOf(QLatin1String(">>"), i + 2);
        if (end < 0)
            return p;
        const QString group = templ.mid(i, end + 2 - i);
        if (hasAngle(group.mid(2, group.size() - 4)))
            return p;
        const auto it = keyOf.constFind(group);
        if (it != keyOf.constEnd()) {
            p.slotKeys.append(it.value());
            if (!used[it.value()]) {
                used[it.value()] = true;
                p.usedKeys.append(it.value());
            }
        } else {
            literals.append(group); // a placeholder of an unchecked column stays as written
        }
        i = end + 2;
    }
    const std::optional<qint64> bytes = euckr::byteCount(literals);
    p.literalUnsendable = !bytes;
    p.literalBytes = bytes.value_or(0);
    p.fast = true;
    return p;
}

quint8 sizeFlags(std::optional<qint64> bytes)
{
    if (!bytes)
        return RowUnsendable;
    if (*bytes > kLongBytes)
        return RowOverLimit;
    if (*bytes > kSmsBytes)
        return RowLong;
    return 0;
}

void count(MergeReport &r, int row, std::optional<qint64> bytes, bool emptyField)
{
    quint8 flags = sizeFlags(bytes);
    ++r.rows;
    if (flags & RowUnsendable)
        ++r.unsendable;
    else if (flags & RowOverLimit)
        ++r.over;
    else if (flags & RowLong)
        ++r.lms;
    else
        ++r.sms;
    if (emptyField) {
        ++r.emptyField;
        flags |= RowEmptyField;
    }
    if (flags)
        r.issues.append({row, bytes ? int(std::min<qint64>(*bytes, INT_MAX)) : -1, flags});
}

// mergeRow, noting whether a placeholder that is still in the text takes an empty cell.
QString mergeNoting(const QString &templ, const QVector<MergeKey> &keys, const QStringList &row,
                    QStringList *emptyHeadings, bool *emptyField)
{
    QString text = templ;
    for (const MergeKey &k : keys) {
        const QString cell = row.value(k.column);
        if (cell.isEmpty() && text.contains(k.placeholder)) {
            *emptyField = true;
            if (emptyHeadings)
                emptyHeadings->append(k.placeholder.mid(2, k.placeholder.size() - 4));
        }
        text.replace(k.placeholder, cell);
    }
    return text;
}

} // namespace

MergeReport mergeReport(const Table &table, const QString &templ, const QVector<int> &checkedColumns,
                        const std::atomic<bool> *cancel)
{
    MergeReport r;
    const QVector<MergeKey> keys = mergeKeys(table, checkedColumns);
    const Plan plan = makePlan(templ, keys);
    const std::optional<qint64> templBytes = euckr::byteCount(templ);
    QVector<std::optional<qint64>> cellBytes(keys.size());
    for (int i = 0; i < table.rows.size(); ++i) {
        if ((i & 4095) == 4095 && cancel && cancel->load(std::memory_order_relaxed)) {
            r.cancelled = true;
            return r;
        }
        const QStringList &row = table.rows[i];
        if (!isMergeRow(row))
            continue;
        if (keys.isEmpty()) {
            count(r, i, templBytes, false);
            continue;
        }
        bool fast = plan.fast;
        for (int k = 0; fast && k < plan.usedKeys.size(); ++k)
            fast = !hasAngle(row.value(keys[plan.usedKeys[k]].column));
        if (!fast) {
            bool empty = false;
            const QString text = mergeNoting(templ, keys, row, nullptr, &empty);
            count(r, i, euckr::byteCount(text), empty);
            continue;
        }
        bool empty = false;
        for (const int k : plan.usedKeys) {
            const QString cell = row.value(keys[k].column); // rows may be shorter than the headings
            empty = empty || cell.isEmpty();
            cellBytes[k] = euckr::byteCount(cell);
        }
        std::optional<qint64> bytes;
        if (!plan.literalUnsendable) {
            qint64 total = plan.literalBytes;
            bool ok = true;
            for (const int k : plan.slotKeys) {
                ok = ok && cellBytes[k].has_value();
                total += cellBytes[k].value_or(0);
            }
            if (ok)
                bytes = total;
        }
        count(r, i, bytes, empty);
    }
    return r;
}

MergeRowDetail mergeRowDetail(const Table &table, const QString &templ, const QVector<int> &checkedColumns,
                              int row)
{
    MergeRowDetail d;
    if (row < 0 || row >= table.rows.size())
        return d;
    const QVector<MergeKey> keys = mergeKeys(table, checkedColumns);
    bool empty = false;
    d.text = keys.isEmpty() ? templ : mergeNoting(templ, keys, table.rows[row], &d.emptyHeadings, &empty);
    d.bytes = euckr::byteCount(d.text);
    if (!d.bytes)
        d.unsendable = euckr::firstUnencodable(d.text);
    return d;
}

QStringList mergeRowsHeadings()
{
    return {QStringLiteral("행"), QStringLiteral("바이트"), QStringLiteral("사유"), QStringLiteral("내용")};
}

QVariantList mergeRowsCells(const MergeInput &input, const MergeReport &report, int listed)
{
    const MergeRowIssue &issue = report.issues.at(listed);
    const MergeRowDetail d = mergeRowDetail(input.table, input.templ, input.checkedColumns, issue.row);
    return {input.sheetRow(issue.row), d.bytes ? QVariant(*d.bytes) : QVariant(), mergeRowReasons(d), d.text};
}

QString mergeReportSummary(const MergeReport &r)
{
    return QStringLiteral("SMS %1 · LMS %2 · 2000바이트 초과 %3 · 보낼 수 없는 글자 %4 · 빈 칸 %5")
        .arg(withThousands(r.sms), withThousands(r.lms), withThousands(r.over), withThousands(r.unsendable),
             withThousands(r.emptyField));
}

QString mergeRowReasons(const MergeRowDetail &d)
{
    QStringList reasons;
    if (!d.bytes)
        reasons << QStringLiteral("보낼 수 없는 글자 %1")
                       .arg(d.unsendable ? core::visibleCharacter(d.unsendable->character) : QString());
    else if (*d.bytes > kLongBytes)
        reasons << QStringLiteral("2000바이트 초과");
    else if (*d.bytes > kSmsBytes)
        reasons << QStringLiteral("LMS");
    if (!d.emptyHeadings.isEmpty())
        reasons << QStringLiteral("빈 칸: %1").arg(d.emptyHeadings.join(QStringLiteral(", ")));
    return reasons.join(QStringLiteral(", "));
}

} // namespace core::sheet
