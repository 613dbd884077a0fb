#include "core/sheet/held_paste.h"

#include "core/text/send_counts.h"

namespace core::sheet {

namespace {

bool changedInBox(char16_t c)
{
    return c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1 || c == 0x00a0;
}

} // namespace

QString asBoxText(QString typed)
{
    // Most text needs nothing: then it is not copied at all.
    const QChar *const first = typed.constData();
    const QChar *from = first;
    const QChar *const stop = first + typed.size();
    while (from != stop && !changedInBox(from->unicode()))
        ++from;
    if (from == stop)
        return typed;
    // One pass in place from there; CR LF shrinks the text, so reading runs ahead of writing.
    const qsizetype skipped = from - first;
    QChar *const begin = typed.data();
    const QChar *in = begin + skipped;
    const QChar *const end = begin + typed.size();
    QChar *out = begin + skipped;
    while (in != end) {
        const char16_t c = in->unicode();
        ++in;
        switch (c) {
        case u'\r':
            if (in != end && in->unicode() == u'\n')
                ++in;
            *out++ = QLatin1Char('\n');
            break;
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
        case 0xfdd0: // beginning of a frame
        case 0xfdd1: // end of a frame
            *out++ = QLatin1Char('\n');
            break;
        case 0x00a0:
            *out++ = QLatin1Char(' ');
            break;
        default:
            *out++ = QChar(c);
        }
    }
    typed.truncate(int(out - begin));
    return typed;
}

qint64 boxLineCount(const QString &boxText)
{
    if (boxText.isEmpty())
        return 0;
    const qint64 breaks = boxText.count(QLatin1Char('\n'));
    return boxText.endsWith(QLatin1Char('\n')) ? breaks : breaks + 1;
}

bool isHeldPaste(const QString &boxText)
{
    if (boxText.size() >= kHeldPasteChars)
        return true;
    // Fewer units than the line limit cannot hold that many lines.
    return boxText.size() >= kHeldPasteLines && boxLineCount(boxText) >= kHeldPasteLines;
}

QString heldPreview(const QString &boxText, int lines, int lineChars)
{
    QString shown;
    int taken = 0, from = 0;
    const int size = boxText.size();
    while (taken < lines && from < size) {
        int to = boxText.indexOf(QLatin1Char('\n'), from);
        if (to < 0)
            to = size;
        if (taken > 0)
            shown += QLatin1Char('\n');
        if (to - from > lineChars)
            shown.append(boxText.midRef(from, lineChars)).append(QStringLiteral("…"));
        else
            shown.append(boxText.midRef(from, to - from));
        ++taken;
        from = to + 1;
    }
    const qint64 rest = boxLineCount(boxText) - taken;
    if (rest > 0)
        shown += QStringLiteral("\n… 외 %1줄").arg(withThousands(rest));
    return shown;
}

} // namespace core::sheet
