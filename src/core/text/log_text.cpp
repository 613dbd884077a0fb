#include "core/text/log_text.h"

#include <algorithm>

#include <QRegularExpression>

namespace core::logtext {

QString maskedUsercode(const QString &usercode)
{
    if (usercode.size() <= 4)
        return usercode;
    return usercode.left(4) + QStringLiteral("…(%1)").arg(usercode.size());
}

QString maskUsercodeInQueries(const QString &text)
{
    // A query value ends at the next field, the fragment, a blank, or what closes the address in
    // the surrounding text; the program writes its own values percent-encoded.
    static const QRegularExpression field(QStringLiteral("([?&;]usercode=)([^&#;\\s)\"'<>]*)"));
    QString out;
    int from = 0;
    auto it = field.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(from, m.capturedStart(2) - from);
        out += maskedUsercode(m.captured(2));
        from = m.capturedEnd(2);
    }
    if (from == 0)
        return text;
    out += text.midRef(from);
    return out;
}

QString cutForLog(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    if (limit <= 0)
        return QString();
    int end = limit - 1; // room for the mark
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("…");
}

} // namespace core::logtext
