// The entry points: the merge tab's table, the file and paste imports, the merge of texts.
#include "core/sheet/sheet.h"

#include "core/sheet/csv.h"
#include "core/sheet/detail.h"
#include "core/sheet/xlsx_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace core::sheet {

using namespace detail;

namespace {

const uint8_t kOle[4] = {0xD0, 0xCF, 0x11, 0xE0};

QVector<QStringList> readWorkbookGrid(const uint8_t *p, size_t n, FileKind kind, TextMode mode,
                                      const ReadLimits &limits, int keep, int *width,
                                      std::vector<uint8_t> *noNumber = nullptr)
{
    // The content decides, not the name: a workbook saved under the other extension still reads.
    if (n >= 4 && std::memcmp(p, kOle, 4) == 0)
        return readXlsGrid(p, n, mode, limits, keep, width, noNumber);
    if (n >= 4 && p[0] == 'P' && p[1] == 'K')
        return readXlsxGrid(p, n, mode, limits, keep, width, noNumber);
    Q_UNUSED(kind);
    fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
}

// The system's own words (English on most systems) only follow ours, as the detail.
QString withDetail(const QString &words, const QString &detail)
{
    return detail.isEmpty() ? words + QLatin1Char('.') : QStringLiteral("%1 (%2).").arg(words, detail);
}

QByteArray readFile(const QString &path, const ReadLimits &limits)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const QFileInfo info(path);
        QString words;
        if (!info.exists())
            words = QStringLiteral("파일이 없습니다");
        else if (info.isDir())
            words = QStringLiteral("파일이 아니라 폴더입니다");
        else if (f.error() == QFileDevice::PermissionsError || !info.isReadable())
            words = QStringLiteral("파일을 열 권한이 없습니다");
        else
            words = QStringLiteral("파일을 열 수 없습니다");
        fail(ErrorKind::Open, withDetail(words, f.errorString()));
    }
    if (f.size() > limits.maxFileBytes)
        failLimit(QStringLiteral("파일이 %1 MiB를 넘습니다").arg(limits.maxFileBytes >> 20));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        fail(ErrorKind::Open, withDetail(QStringLiteral("파일을 읽을 수 없습니다"), f.errorString()));
    return data;
}

template<typename F>
auto guarded(F f) -> decltype(f())
{
    try {
        return f();
    } catch (const SheetError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw SheetError(ErrorKind::Limit, QStringLiteral("파일을 읽을 메모리가 부족합니다."));
    } catch (const std::exception &e) {
        // Nothing of ours throws these; should a library do so, the user still reads our words.
        throw SheetError(ErrorKind::Damaged, withDetail(QStringLiteral("파일을 읽지 못했습니다"),
                                                        QString::fromLocal8Bit(e.what())));
    }
}

// pandas' way of making repeated headings distinct: "a", "a.1", "a.2", also past existing names.
void distinctHeadings(QStringList *names)
{
    QHash<QString, int> counts;
    for (QString &col : *names) {
        int cur = counts.value(col, 0);
        QString name = col;
        while (cur > 0) {
            counts[name] = cur + 1;
            name = name + QLatin1Char('.') + QString::number(cur);
            cur = counts.value(name, 0);
        }
        col = name;
        counts[name] = cur + 1;
    }
}

Table tableFromGrid(QVector<QStringList> grid, bool emptyTextIsUnnamed, bool distinct)
{
    Table t;
    if (grid.isEmpty())
        return t;
    QStringList first = std::move(grid.first());
    for (int i = 0; i < first.size(); ++i) {
        const bool unnamed = emptyTextIsUnnamed ? first[i].isEmpty() : first[i].isNull();
        if (unnamed)
            first[i] = QStringLiteral("Unnamed: %1").arg(i);
    }
    if (distinct)
        distinctHeadings(&first);
    for (QString &h : first)
        h.replace(QLatin1String("Unnamed"), QStringLiteral("제목없음"));
    t.headings = std::move(first);
    grid.removeFirst();
    t.rows = std::move(grid);
    return t;
}

Table readCsvTable(const QByteArray &data, const ReadLimits &limits)
{
    QString text;
    if (!decodeUtf8(data, &text) && !decodeCp949(data, &text) && !decodeEucKr(data, &text))
        fail(ErrorKind::Encoding,
             QStringLiteral("CSV 파일을 utf-8, cp949, euc-kr 어느 인코딩으로도 읽을 수 없습니다."));
    int width = 0;
    QVector<int> records;
    Table t = tableFromGrid(parseCsv(text, limits, -1, &width, &records), false, true);
    if (!records.isEmpty()) {
        records.removeFirst(); // the heading's
        t.sourceRows = std::move(records);
    }
    return t;
}

bool isPySpace(ushort c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isLineBreak(ushort c)
{
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// noNumber: GridBuilder's marks of the row, bit 0 and 1 for the first two cells.
void addRow(RecipientCollector &c, quint32 row, const QChar *const *cells, const int *lens, int n,
            uint8_t noNumber = 0)
{
    c.countEntry(row);
    const bool a = !(noNumber & 1), b = !(noNumber & 2);
    if (n >= 2)
        c.add(cells[0], lens[0], cells[1], lens[1], true, a, b);
    else if (n == 1)
        c.add(cells[0], lens[0], nullptr, 0, false, a, false);
}

// The entries of rows [from, to) of a segment.
void collectRows(const XlsxRows &sheet, const XlsxRows::Segment &segment, size_t from, size_t to, int width,
                 RecipientCollector &part)
{
    part.expect(int(to - from));
    for (size_t i = from; i < to; ++i) {
        const XlsxRows::Row &row = segment.rows[i];
        const XlsxRows::Span a = sheet.text(segment, row.cell[0]), b = sheet.text(segment, row.cell[1]);
        // A row with nothing in it is no entry: neither a recipient nor a wrong number.
        if (a.n == 0 && b.n == 0 && !(row.marks & kValueNotKept))
            continue;
        const QChar *cells[2] = {a.p, width >= 2 ? b.p : nullptr};
        const int lens[2] = {a.n, width >= 2 ? b.n : 0};
        addRow(part, quint32(segment.base + int(i) + 1), cells, lens, width >= 2 ? 2 : 1, row.marks);
    }
}

// The collectors of an .xlsx sheet's segments, in row order. A piece that holds a second column
// is looked at while the other pieces are still read: the sheet then has two columns, whatever the
// others hold. The rest waits for the sheet's width and is looked at in pieces side by side.
class SheetCollectors final : public XlsxRowsVisitor
{
public:
    void begin(size_t count) override
    {
        m_early.clear();
        m_early.resize(count);
        m_done.assign(count, 0);
    }
    void piece(size_t k, const XlsxRows &sheet) override
    {
        const XlsxRows::Segment &segment = sheet.segments[k];
        if (segment.width < 2)
            return;
        collectRows(sheet, segment, 0, segment.rows.size(), 2, m_early[k]);
        m_done[k] = 1;
    }
    std::vector<RecipientCollector> finish(const XlsxRows &sheet)
    {
        struct Task
        {
            size_t segment, from, to;
        };
        std::vector<Task> tasks;
        std::vector<size_t> first(sheet.segments.size(), 0); // each segment's first task
        for (size_t k = 0; k < sheet.segments.size(); ++k) {
            first[k] = tasks.size();
            if (k < m_done.size() && m_done[k])
                continue;
            const size_t rows = sheet.segments[k].rows.size();
            const size_t pieces = rows >= (1u << 16) ? size_t(workerThreads()) : 1;
            for (size_t p = 0; p < pieces; ++p)
                tasks.push_back({k, rows * p / pieces, rows * (p + 1) / pieces});
        }
        std::vector<RecipientCollector> late(tasks.size());
        runParallel(int(tasks.size()), [&](int t) {
            const Task &task = tasks[size_t(t)];
            collectRows(sheet, sheet.segments[task.segment], task.from, task.to, sheet.width,
                        late[size_t(t)]);
        });
        std::vector<RecipientCollector> parts;
        parts.reserve(late.size() + m_early.size());
        for (size_t k = 0; k < sheet.segments.size(); ++k) {
            if (k < m_done.size() && m_done[k]) {
                parts.push_back(std::move(m_early[k]));
                continue;
            }
            const size_t end = k + 1 < sheet.segments.size() ? first[k + 1] : tasks.size();
            for (size_t t = first[k]; t < end; ++t)
                parts.push_back(std::move(late[t]));
        }
        return parts;
    }

private:
    std::vector<RecipientCollector> m_early;
    std::vector<char> m_done;
};

} // namespace

FileKind fileKindForPath(const QString &path)
{
    if (path.endsWith(QLatin1String(".csv")))
        return FileKind::Csv;
    if (path.toLower().endsWith(QLatin1String(".xls")))
        return FileKind::Xls;
    return FileKind::Xlsx;
}

Table readTableData(const QByteArray &data, FileKind kind, const ReadLimits &limits)
{
    return guarded([&] {
        if (kind == FileKind::Csv)
            return readCsvTable(data, limits);
        const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
        int width = 0;
        QVector<QStringList> grid =
            readWorkbookGrid(p, size_t(data.size()), kind, TextMode::Display, limits, -1, &width);
        // .xls headings count empty text as no heading; .xlsx only a cell without value.
        const bool binary = data.size() >= 4 && std::memcmp(p, kOle, 4) == 0;
        return tableFromGrid(std::move(grid), binary, false);
    });
}

Table readTable(const QString &path, const ReadLimits &limits)
{
    return readTableData(readFile(path, limits), fileKindForPath(path), limits);
}

RecipientBatch importRecipientsData(const QByteArray &data, FileKind kind, const LogSink &log,
                                    const ReadLimits &limits)
{
    return guarded([&] {
        // Declared before the collector: its entries point into these texts.
        QString text;
        QVector<QStringList> grid;
        XlsxRows sheet;
        RecipientCollector collector;
        if (kind == FileKind::Csv) {
            collector.expect(data.size() / 32); // lines of a name and a number, and maybe a note
            const EncodingGuess g = detectAndDecode(data, &text);
            if (log)
                log(LogLevel::Info, detectionLogLine(g));
            if (!g.found)
                fail(ErrorKind::Encoding, QStringLiteral("파일의 문자 인코딩을 알 수 없습니다."));
            if (g.garbledPercent > 0) {
                if (log)
                    log(LogLevel::Error, QStringLiteral("엑셀 불러오기 %1 실패").arg(g.name));
                fail(ErrorKind::Encoding,
                     QStringLiteral("%1 인코딩으로 읽을 수 없는 글자가 있습니다.").arg(g.name));
            }
            int record = 0;
            forEachCsvRow(
                text, limits,
                [&](const CsvField *f, int n, std::vector<QString> &owned) {
                    const QChar *cells[2] = {f[0].p, n > 1 ? f[1].p : nullptr};
                    const int lens[2] = {f[0].n, n > 1 ? f[1].n : 0};
                    addRow(collector, quint32(record), cells, lens, std::min(n, 2));
                    // Unquoted fields are views into text; quoted ones live in owned, renewed per row.
                    for (int i = 0; i < std::min(n, 2); ++i)
                        if (f[i].owned >= 0)
                            collector.retain(std::move(owned[size_t(f[i].owned)]));
                },
                &record);
        } else if (data.size() >= 4 && data[0] == 'P' && data[1] == 'K') {
            // An .xlsx sheet's first two cells of each row, without the grid's Qt strings; each piece
            // of a long sheet is looked at on its own thread as soon as it is read.
            SheetCollectors collectors;
            sheet = readXlsxRows(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()),
                                 limits, &collectors);
            if (sheet.height() == 0 || sheet.width == 0)
                fail(ErrorKind::Empty, QStringLiteral("파일에 데이터가 없습니다."));
            std::vector<RecipientCollector> parts = collectors.finish(sheet);
            RecipientBatch batch = makeBatch(parts);
            if (batch.total == 0)
                fail(ErrorKind::Empty, QStringLiteral("파일에 데이터가 없습니다."));
            return batch;
        } else {
            int width = 0;
            const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
            // Only text cells and whole numbers may be numbers: the digits of a date or an amount
            // would otherwise pass for a mobile number.
            std::vector<uint8_t> noNumber;
            grid =
                readWorkbookGrid(p, size_t(data.size()), kind, TextMode::Plain, limits, 2, &width, &noNumber);
            if (grid.isEmpty() || width == 0)
                fail(ErrorKind::Empty, QStringLiteral("파일에 데이터가 없습니다."));
            // Long sheets are looked at in consecutive pieces side by side, then joined in order.
            const int rows = grid.size();
            const int pieces = rows >= (1 << 16) ? workerThreads() : 1;
            std::vector<RecipientCollector> parts(static_cast<size_t>(pieces));
            runParallel(pieces, [&](int k) {
                const int from = int(qint64(rows) * k / pieces), to = int(qint64(rows) * (k + 1) / pieces);
                RecipientCollector &part = parts[size_t(k)];
                part.expect(to - from);
                for (int i = from; i < to; ++i) {
                    const QStringList &row = grid.at(i);
                    // A row with nothing in it is no entry: neither a recipient nor a wrong number.
                    if (row.value(0).isEmpty() && row.value(1).isEmpty() &&
                        !(noNumber[size_t(i)] & kValueNotKept))
                        continue;
                    const QChar *cells[2] = {row.value(0).constData(),
                                             row.size() > 1 ? row.at(1).constData() : nullptr};
                    const int lens[2] = {row.value(0).size(), row.size() > 1 ? row.at(1).size() : 0};
                    addRow(part, quint32(i + 1), cells, lens, width >= 2 ? 2 : 1, noNumber[size_t(i)]);
                }
            });
            RecipientBatch batch = makeBatch(parts);
            if (batch.total == 0)
                fail(ErrorKind::Empty, QStringLiteral("파일에 데이터가 없습니다."));
            return batch;
        }
        RecipientBatch batch = collector.take();
        if (batch.total == 0)
            fail(ErrorKind::Empty, QStringLiteral("파일에 데이터가 없습니다."));
        return batch;
    });
}

RecipientBatch importRecipients(const QString &path, const LogSink &log, const ReadLimits &limits)
{
    RecipientBatch batch = importRecipientsData(readFile(path, limits), fileKindForPath(path), log, limits);
    batch.rejected.renameSource(0, QFileInfo(path).fileName());
    return batch;
}

namespace {

// The lines of [p, end): trimmed, blank ones dropped, each one's first two tab-separated cells.
// Returns how many lines there were, blank ones included.
quint32 pasteLines(const QChar *p, const QChar *const end, RecipientCollector &collector)
{
    collector.expect(int((end - p) / 20)); // a name, a tab and a number make a line of about 20
    quint32 line = 0;
    while (p < end) {
        ++line;
        // One pass per line: its end and its first two tabs.
        const QChar *b = p;
        const QChar *t1 = nullptr, *t2 = nullptr;
        for (; p < end; ++p) {
            const ushort c = p->unicode();
            if ((c > 0x20 && c < 0x85) || c > 0x2029)
                continue; // neither a break nor a tab: nearly every character
            if (c == '\t') {
                if (!t1)
                    t1 = p;
                else if (!t2)
                    t2 = p;
                continue;
            }
            if (isLineBreak(c))
                break;
        }
        const QChar *e = p;
        if (p < end)
            ++p;
        while (b < e && isPySpace(b->unicode()))
            ++b;
        while (e > b && isPySpace(e[-1].unicode()))
            --e;
        if (b == e)
            continue;
        collector.countEntry(line);
        // Tabs trimmed away at either end do not split the line: look again inside it.
        if (t1 && (t1 < b || t1 >= e)) {
            t1 = b;
            while (t1 < e && t1->unicode() != '\t')
                ++t1;
            if (t1 == e)
                t1 = nullptr;
            t2 = nullptr;
        }
        if (!t1) {
            collector.add(b, int(e - b), nullptr, 0, false);
            continue;
        }
        if (!t2 || t2 >= e) {
            t2 = t1 + 1;
            while (t2 < e && t2->unicode() != '\t')
                ++t2;
        }
        const QChar *c1 = t1 + 1;
        collector.add(b, int(t1 - b), c1, int(t2 - c1), true);
    }
    return line;
}

} // namespace

RecipientBatch parsePaste(const QString &text, int firstLine)
{
    return guarded([&] {
        // A long paste is cut at line breaks into pieces read side by side; the batch is then
        // made from the pieces in order, as if read in one go.
        const QChar *const p = text.constData();
        const int n = text.size();
        const int pieces = n >= (1 << 20) ? workerThreads() : 1;
        std::vector<int> at(size_t(pieces) + 1, 0);
        at[size_t(pieces)] = n;
        for (int k = 1; k < pieces; ++k) {
            int pos = std::max(int(qint64(n) * k / pieces), at[size_t(k) - 1]);
            while (pos < n && !isLineBreak(p[pos].unicode()))
                ++pos;
            at[size_t(k)] = pos < n ? pos + 1 : n;
        }
        std::vector<RecipientCollector> parts(static_cast<size_t>(pieces));
        std::vector<quint32> lines(size_t(pieces), 0);
        runParallel(pieces, [&](int k) {
            lines[size_t(k)] = pasteLines(p + at[size_t(k)], p + at[size_t(k) + 1], parts[size_t(k)]);
        });
        quint32 before = quint32(std::max(firstLine, 1) - 1);
        for (int k = 0; k < pieces; ++k) {
            parts[size_t(k)].setRowOffset(before);
            before += lines[size_t(k)];
        }
        RecipientBatch batch = makeBatch(parts);
        batch.rejected.renameSource(0, QStringLiteral("붙여넣기"));
        return batch;
    });
}

int pasteFirstLine(const QString &raw)
{
    int line = 1;
    for (const QChar c : raw) {
        const ushort u = c.unicode();
        if (u == '\r')
            continue; // dropped before the lines are read
        if (!isPySpace(u))
            break;
        line += isLineBreak(u);
    }
    return line;
}

QString pasteDialogText(const QString &raw)
{
    QString s = raw;
    s.remove(QLatin1Char('\r'));
    int b = 0, e = s.size();
    while (b < e && isPySpace(s[b].unicode()))
        ++b;
    while (e > b && isPySpace(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b);
}

QString detectionLogLine(const EncodingGuess &guess)
{
    return QStringLiteral("[인코딩 감지] %1 (신뢰도: %2)")
        .arg(guess.found ? guess.name : QStringLiteral("알 수 없음"))
        .arg(guess.confidence(), 0, 'f', 2);
}

EncodingGuess detectEncoding(const QByteArray &data)
{
    QString text;
    return guarded([&] { return detectAndDecode(data, &text); });
}

bool isMergeRow(const QStringList &row)
{
    return std::any_of(row.cbegin(), row.cend(), [](const QString &cell) { return !cell.isEmpty(); });
}

QVector<MergeKey> mergeKeys(const Table &table, const QVector<int> &checkedColumns)
{
    QVector<int> cols = checkedColumns;
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    QVector<MergeKey> keys;
    QHash<QString, int> where; // placeholder → its place in keys
    for (int c : cols) {
        if (c < 0 || c >= table.headings.size())
            continue;
        const QString placeholder = QStringLiteral("<<") + table.headings[c] + QStringLiteral(">>");
        const auto it = where.constFind(placeholder);
        if (it != where.constEnd()) {
            keys[it.value()].column = c;
        } else {
            where.insert(placeholder, keys.size());
            keys.append({placeholder, c});
        }
    }
    return keys;
}

QString mergeRow(const QString &templ, const QVector<MergeKey> &keys, const QStringList &row)
{
    QString text = templ;
    for (const MergeKey &k : keys)
        text.replace(k.placeholder, row.value(k.column));
    return text;
}

QStringList mergeMessages(const Table &table, const QString &templ, const QVector<int> &checkedColumns,
                          int count)
{
    QStringList out;
    const QVector<MergeKey> keys = mergeKeys(table, checkedColumns);
    if (keys.isEmpty())
        return out;
    for (const QStringList &row : table.rows) {
        if (count >= 0 && out.size() >= count)
            break;
        if (!isMergeRow(row))
            continue;
        out.append(mergeRow(templ, keys, row));
    }
    return out;
}

} // namespace core::sheet
