// Commands over the spreadsheet, CSV and paste readers and the address-book workbook writer.
#include "cli.h"
#include "core/sheet/sheet.h"
#include "json_out.h"

#include <cmath>
#include <cstdio>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace inspect {

namespace {

using namespace core::sheet;

// Objects are written by hand so that their keys keep the documented order.
QByteArray arrayJson(const QJsonArray &a)
{
    // Callers that need a single JSON string wrap it in a one-element array and cut the brackets
    // off, which leaves the escaping to Qt.
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// A million pairs stream out as they are written: building the whole document first would
// cost several times the batch itself in memory and most of the run in time.
void writeBatch(JsonOut &out, const RecipientBatch &b)
{
    out.raw("{\"pairs\":[");
    for (int i = 0; i < b.pairs.size(); ++i) {
        const core::RecipientPair &p = b.pairs[i];
        // The comma goes before each pair but the first, so two pairs become [["a","1"],["b","2"]]
        // and an empty batch becomes [].
        out.raw(i ? ",[" : "[").string(p.name).raw(',').string(p.number).raw(']');
    }
    out.raw("],\"valid\":").number(b.valid).raw(",\"total\":").number(b.total).raw("}\n");
}

// Writes no newline, because writeTable() puts these lists inside a larger object; mergeCmd() adds
// its own at the end.
void writeTexts(JsonOut &out, const QStringList &list)
{
    out.raw('[');
    for (int i = 0; i < list.size(); ++i) {
        if (i)
            out.raw(',');
        out.string(list[i]);
    }
    out.raw(']');
}

// Each row is written with the cells it has; nothing here pads or cuts it to the number of
// headings.
void writeTable(JsonOut &out, const Table &t)
{
    out.raw("{\"headings\":");
    writeTexts(out, t.headings);
    out.raw(",\"rows\":[");
    for (int i = 0; i < t.rows.size(); ++i) {
        if (i)
            out.raw(',');
        writeTexts(out, t.rows[i]);
    }
    out.raw("]}\n");
}

// The answer's end: a write that failed (a full disk) must not look like a complete answer.
int finishOut(JsonOut &out)
{
    if (out.finish())
        return 0;
    // The message goes to stderr, since stdout is the stream that has just failed.
    writeErr(QStringLiteral("답을 쓸 수 없습니다"));
    return 1;
}

// Runs a command body; a reader's error becomes {"error": description} with exit code 1.
template<typename F>
int guardedRun(F body)
{
    // The SheetError handler stands first so that a reader's own description() is reported, not a
    // general what(). Bodies that stream through JsonOut create it only after their reader has
    // returned, so an error thrown while reading is not preceded by half an answer on stdout.
    try {
        return body();
    } catch (const SheetError &e) {
        return failJson(e.description());
    } catch (const std::exception &e) {
        return failJson(QString::fromLocal8Bit(e.what()));
    }
}

// Log lines go to stderr so that stdout carries nothing but the JSON answer. Every level other
// than Info is marked [ERROR].
LogSink stderrLog()
{
    return [](LogLevel level, const QString &line) {
        writeErr((level == LogLevel::Info ? QStringLiteral("[INFO] ") : QStringLiteral("[ERROR] ")) + line);
    };
}

int importCmd(const QStringList &args)
{
    if (args.size() != 1)
        return failJson(QStringLiteral("usage: import FILE"));
    return guardedRun([&] {
        // The reference stays valid after this statement because keepUntilExit() moves the batch
        // to the heap and never frees it.
        const RecipientBatch &batch = keepUntilExit(importRecipients(args[0], stderrLog()));
        JsonOut out;
        writeBatch(out, batch);
        return finishOut(out);
    });
}

int pasteCmd(const QStringList &args)
{
    if (args.size() != 1)
        return failJson(QStringLiteral("usage: paste FILE"));
    QString text;
    {
        QFile f(args[0]);
        if (!f.open(QIODevice::ReadOnly))
            return failJson(QStringLiteral("파일을 열 수 없습니다: %1").arg(f.errorString()));
        // The file's bytes and the raw text go before the batch is made: only the dialog's text stays.
        text = pasteDialogText(QString::fromUtf8(f.readAll()));
    }
    const RecipientBatch &batch = keepUntilExit(parsePaste(text));
    // The batch is made by now, so the pasted text is let go before the output is written.
    text.clear();
    JsonOut out;
    writeBatch(out, batch);
    return finishOut(out);
}

int sheetCmd(const QStringList &args)
{
    if (args.size() != 1)
        return failJson(QStringLiteral("usage: sheet FILE"));
    return guardedRun([&] {
        const Table &table = keepUntilExit(readTable(args[0]));
        JsonOut out;
        writeTable(out, table);
        return finishOut(out);
    });
}

int detectCmd(const QStringList &args)
{
    if (args.size() != 1)
        return failJson(QStringLiteral("usage: detect FILE"));
    QFile f(args[0]);
    if (!f.open(QIODevice::ReadOnly))
        return failJson(QStringLiteral("파일을 열 수 없습니다: %1").arg(f.errorString()));
    return guardedRun([&] {
        const EncodingGuess g = detectEncoding(f.readAll());
        // For the name "UTF-8" the array prints as ["UTF-8"]; dropping the first and last byte
        // leaves the quoted, escaped string. With no encoding found, the bare word null is written
        // instead.
        const QByteArray name =
            g.found ? arrayJson(QJsonArray{g.name}).mid(1).chopped(1) : QByteArray("null");
        // Rounds to two decimals: 0.98765 becomes 98.765, then 99, then 0.99. Format 'g' drops
        // trailing zeros, so full confidence prints as 1.
        writeOut("{\"encoding\":" + name + ",\"confidence\":" +
                 QByteArray::number(std::round(g.confidence() * 100.0) / 100.0, 'g', 3) + "}\n");
        return 0;
    });
}

int mergeCmd(const QStringList &args)
{
    QString file, templ;
    QVector<int> checked;
    // -1 means that --count was not given. A negative value from the user is refused below, so the
    // two cases cannot be confused.
    int count = -1;
    bool haveTemplate = false, haveChecked = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option is recognised only when a value follows it; as the last word it is handled
        // like any other plain argument.
        if (a == QLatin1String("--template") && i + 1 < args.size()) {
            templ = args[++i];
            // A flag rather than a test of `templ`, because an empty template is a legal value.
            haveTemplate = true;
        } else if (a == QLatin1String("--checked") && i + 1 < args.size()) {
            haveChecked = true;
            // Empty parts are skipped and spaces trimmed, so "0, 2,,1" gives 0, 2, 1. Order and
            // duplicates are kept, and a second --checked adds to the list instead of replacing
            // it.
            for (const QString &part : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int c = part.trimmed().toInt(&ok);
                if (!ok || c < 0)
                    return failJson(QStringLiteral("--checked takes column numbers from 0"));
                checked.append(c);
            }
        } else if (a == QLatin1String("--count") && i + 1 < args.size()) {
            bool ok = false;
            count = args[++i].toInt(&ok);
            if (!ok || count < 0)
                return failJson(QStringLiteral("--count takes a number from 0"));
        } else if (file.isEmpty()) {
            file = a;
        } else {
            return failJson(QStringLiteral("unexpected argument: %1").arg(a));
        }
    }
    if (file.isEmpty() || !haveTemplate || !haveChecked)
        return failJson(QStringLiteral("usage: merge FILE --template TEXT --checked I,J[,...] [--count N]"));
    return guardedRun([&] {
        const QStringList &messages = keepUntilExit(mergeMessages(readTable(file), templ, checked, count));
        JsonOut out;
        writeTexts(out, messages);
        out.raw('\n');
        return finishOut(out);
    });
}

// Turns a string or a number into cell text, so a phone given as 1012345678 comes out with the
// same digits. Seventeen digits are enough to tell any two doubles apart, but 0.1 then reads
// 0.10000000000000001. A missing key, null, a boolean, an array or an object gives an empty
// string.
QString field(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return QString();
}

int exportCmd(const QStringList &args)
{
    QString out;
    qint64 total = 0;
    // Kept apart from `total` because 0 is a valid total and so cannot stand for "not given". The
    // value is passed on as typed, without being compared with the number of rows.
    bool haveTotal = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--total") && i + 1 < args.size()) {
            bool ok = false;
            total = args[++i].toLongLong(&ok);
            if (!ok)
                return failJson(QStringLiteral("--total takes a number"));
            haveTotal = true;
        } else if (out.isEmpty()) {
            out = args[i];
        } else {
            return failJson(QStringLiteral("unexpected argument: %1").arg(args[i]));
        }
    }
    if (out.isEmpty() || !haveTotal)
        return failJson(QStringLiteral("usage: export-address OUT.xlsx --total N < rows.json"));
    QFile in;
    // Standard input is opened only after the arguments have passed, so a usage error is answered
    // at once instead of waiting for input.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return failJson(QStringLiteral("cannot read standard input"));
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isArray())
        return failJson(QStringLiteral("standard input must hold one JSON array of objects"));
    QVector<AddressRow> rows;
    for (const QJsonValue &v : doc.array()) {
        // One item that is not an object rejects the whole input, and this happens before the
        // workbook is written.
        if (!v.isObject())
            return failJson(QStringLiteral("standard input must hold one JSON array of objects"));
        const QJsonObject o = v.toObject();
        // The values fill AddressRow by position, so this order must follow the order of its
        // members.
        rows.append({field(o, "parentname"), field(o, "midname"), field(o, "name"), field(o, "phone"),
                     field(o, "memo1"), field(o, "memo2")});
    }
    return guardedRun([&] {
        writeAddressBook(out, rows, total);
        // Reached only when writeAddressBook() did not throw, so "written" is not reported for a
        // failed export. The path is quoted by the same bracket trick as in detectCmd().
        writeOut("{\"written\":" + arrayJson(QJsonArray{out}).mid(1).chopped(1) +
                 ",\"rows\":" + QByteArray::number(rows.size()) + "}\n");
        return 0;
    });
}

} // namespace

// Each entry pairs the command word with its usage line and function. The table is a QMap, so
// walking it goes in the order of the names and not of these lines, and inserting a name twice
// would replace the first entry.
void registerSheetCommands(CommandTable &table)
{
    table.insert(QStringLiteral("import"), {QStringLiteral("import FILE"), importCmd});
    table.insert(QStringLiteral("paste"), {QStringLiteral("paste FILE"), pasteCmd});
    table.insert(QStringLiteral("sheet"), {QStringLiteral("sheet FILE"), sheetCmd});
    table.insert(QStringLiteral("detect"), {QStringLiteral("detect FILE"), detectCmd});
    table.insert(QStringLiteral("merge"),
                 {QStringLiteral("merge FILE --template TEXT --checked I,J[,...] [--count N]"), mergeCmd});
    table.insert(
        QStringLiteral("export-address"),
        {QStringLiteral("export-address OUT.xlsx --total N  (rows as a JSON array on stdin)"), exportCmd});
}

} // namespace inspect
