/*
 * Finds the first character of a message that EUC-KR cannot encode and words a notice with the
 * character and its place. unsendableNotice tries the title and then the content through
 * noticeFor, which turns the encoder's UTF-16 position into a count of characters.
 */
#include "core/text/unsendable.h"

#include "core/text/euckr.h"

namespace core {

namespace {

// The character count before UTF-16 index `units`.
int charactersBefore(const QString &text, int units)
{
    // A surrogate pair counts once and a lone surrogate also counts as one. In "A😀B" the B is at
    // index 3 with two characters before it, so the notice calls it the 3rd.
    int n = 0;
    for (int i = 0; i < units && i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return n;
}

std::optional<QString> noticeFor(const QString &text, const QString &where)
{
    const std::optional<euckr::Unencodable> bad = euckr::firstUnencodable(text);
    if (!bad)
        return std::nullopt;
    return QStringLiteral("%1%2 (%3번째 글자)는 문자로 보낼 수 없습니다")
        .arg(where, visibleCharacter(bad->character))
        .arg(charactersBefore(text, bad->position) + 1);
}

} // namespace

QString visibleCharacter(char32_t c)
{
    // Values that are not Unicode characters are settled first, so category is asked only about
    // real ones.
    bool hidden = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
    if (!hidden) {
        switch (QChar::category(uint(c))) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            hidden = true;
            break;
        default:
            break;
        }
    }
    // Padding sets a minimum of four digits and cuts nothing: 0xA0 gives U+00A0, while a
    // five-digit value keeps all five.
    if (hidden)
        return QStringLiteral("U+") +
               QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QString::fromUcs4(&c, 1);
}

std::optional<QString> unsendableNotice(const QString &title, const QString &content)
{
    if (auto n = noticeFor(title, QStringLiteral("제목의 ")))
        return n;
    return noticeFor(content, QString());
}

} // namespace core
