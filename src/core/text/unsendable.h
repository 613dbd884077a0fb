// Naming what a message cannot carry: the first character without an EUC-KR form, and where it is.
#pragma once

#include <optional>

#include <QString>

namespace core {

// How a character is named to the user: itself, or U+XXXX when it would not be seen (a mark, a
// format or control character, a variation selector, blank space, a lone surrogate).
QString visibleCharacter(char32_t c);

// "😀 (12번째 글자)는 문자로 보낼 수 없습니다" for the first such character of the content,
// "제목의 …" in front when it stands in the title, which is looked at first; positions count
// characters from 1 (a pair of UTF-16 units is one). Nothing when both can be sent.
std::optional<QString> unsendableNotice(const QString &title, const QString &content);

} // namespace core
