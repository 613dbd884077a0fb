// The RFC 4180 reader over decoded text, shared by the merge table and the import.
#pragma once

#include "core/progress.h"
#include "core/sheet/detail.h"

#include <vector>

#include <QString>

namespace core::sheet::detail {

// Best guess for the whole data; text holds the decoded text when the guess decodes cleanly.
EncodingGuess detectAndDecode(const QByteArray &data, QString *text);

// One field of a row: a view into the text, or owned when quotes had to be undone.
struct CsvField
{
    const QChar *p = nullptr;
    int n = 0;
    int owned = -1; // index into the row's owned texts, or -1
};

// Calls row(fields, count, owned) for every line that is not blank. Quoted fields may hold
// commas, doubled quotes and line breaks; text after a closing quote is kept as written; an
// unclosed quote runs to the end of the text. Lines end at CR LF, LF or CR.
// `record`, when given, holds the number (from 1) of the row being handed over, blank lines
// counted as a spreadsheet program shows them.
template<typename RowFn>
void forEachCsvRow(const QString &text, const ReadLimits &limits, RowFn row, int *record = nullptr)
{
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    std::vector<CsvField> fields;
    std::vector<QString> owned;
    int rows = 0;
    auto tooLong = [&] {
        failLimit(QStringLiteral("셀 하나의 글자 수가 %1자를 넘습니다").arg(limits.maxCellChars));
    };
    while (p < end) {
        if ((rows & 0xFFF) == 0) // decoding the text counts as the first tenth
            core::reportShare(0.1 + 0.9 * double(p - text.constData()) / double(text.size() + 1));
        fields.clear();
        owned.clear();
        const QChar *lineStart = p;
        // Adds a field; true when a comma follows (another field of this line).
        auto pushField = [&](const CsvField &f) {
            fields.push_back(f);
            if (int(fields.size()) > limits.maxColumns)
                failLimit(QStringLiteral("열이 %1개를 넘습니다").arg(limits.maxColumns));
            if (p < end && *p == QLatin1Char(',')) {
                ++p;
                return true;
            }
            return false;
        };
        for (;;) {
            CsvField f;
            if (p < end && *p == QLatin1Char('"')) {
                ++p;
                // Most quoted fields hold no doubled quote and end at their closing quote: a view.
                const QChar *close = p;
                while (close < end && *close != QLatin1Char('"'))
                    ++close;
                const QChar *after = close + 1;
                if (close < end && (after == end || *after == QLatin1Char(',') ||
                                    *after == QLatin1Char('\n') || *after == QLatin1Char('\r'))) {
                    f.p = p;
                    f.n = int(close - p);
                    if (f.n > limits.maxCellChars)
                        tooLong();
                    p = after;
                    if (pushField(f))
                        continue;
                    break;
                }
                QString buf;
                const QChar *seg = p;
                for (;;) {
                    if (p >= end) {
                        buf.append(seg, int(p - seg));
                        break;
                    }
                    if (*p == QLatin1Char('"')) {
                        buf.append(seg, int(p - seg));
                        ++p;
                        if (p < end && *p == QLatin1Char('"')) {
                            buf.append(QLatin1Char('"'));
                            ++p;
                            seg = p;
                            continue;
                        }
                        // After the closing quote, anything up to the delimiter is kept.
                        seg = p;
                        while (p < end && *p != QLatin1Char(',') && *p != QLatin1Char('\n') &&
                               *p != QLatin1Char('\r'))
                            ++p;
                        buf.append(seg, int(p - seg));
                        break;
                    }
                    ++p;
                    if (p - seg > limits.maxCellChars)
                        tooLong();
                }
                if (buf.size() > limits.maxCellChars)
                    tooLong();
                f.owned = int(owned.size());
                owned.push_back(std::move(buf));
            } else {
                f.p = p;
                while (p < end) {
                    const ushort c = p->unicode();
                    if (c == ',' || c == '\n' || c == '\r')
                        break;
                    ++p;
                }
                f.n = int(p - f.p);
                if (f.n > limits.maxCellChars)
                    tooLong();
            }
            if (pushField(f))
                continue;
            break;
        }
        const bool blank = p == lineStart;
        if (record)
            ++*record;
        if (p < end && *p == QLatin1Char('\r'))
            ++p;
        if (p < end && *p == QLatin1Char('\n'))
            ++p;
        if (blank)
            continue;
        if (++rows > limits.maxRows)
            failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(limits.maxRows));
        for (CsvField &f : fields) {
            if (f.owned >= 0) {
                f.p = owned[size_t(f.owned)].constData();
                f.n = owned[size_t(f.owned)].size();
            }
        }
        row(fields.data(), int(fields.size()), owned);
    }
    core::reportShare(1.0);
}

} // namespace core::sheet::detail
