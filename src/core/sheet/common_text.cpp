// Text read with the wrong double-byte table still decodes, but into characters drawn at random
// from the whole table; real text keeps to a few hundred of them. The lists are short on purpose:
// they only need to cover what lists of people, companies and addresses hold.
#include "core/sheet/common_text.h"

#include <bitset>
#include <memory>

namespace core::sheet::detail {

namespace {

#include "core/sheet/common_chars.inc"

using CharSet = std::bitset<0x10000>;

template<size_t N>
void addAll(CharSet &set, const char16_t (&chars)[N])
{
    for (size_t i = 0; i + 1 < N; ++i)
        set.set(chars[i]);
}

const CharSet &koreanSet()
{
    static const std::unique_ptr<CharSet> set = [] {
        auto s = std::make_unique<CharSet>();
        addAll(*s, kKoreanSyllables);
        addAll(*s, kKoreanHanja);
        return s;
    }();
    return *set;
}

const CharSet &chineseSet()
{
    static const std::unique_ptr<CharSet> set = [] {
        auto s = std::make_unique<CharSet>();
        addAll(*s, kSimplifiedHanzi);
        addAll(*s, kTraditionalHanzi);
        return s;
    }();
    return *set;
}

bool isLetter(ushort u)
{
    return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x3131 && u <= 0x318E) || // syllables, jamo
           (u >= 0x3040 && u <= 0x30FF) ||                                 // kana
           (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || // Han, compatibility Han
           (u >= 0xE000 && u <= 0xF8FF);                                   // private use
}

LetterShare share(const QString &text, const CharSet &set)
{
    LetterShare out;
    for (const QChar c : text) {
        ushort u = c.unicode();
        if (u < 0x3000 || !isLetter(u))
            continue;
        ++out.letters;
        // KS X 1001 lists a Hanja once per reading; the second reading decodes to a compatibility
        // form of the same character.
        if (u >= 0xF900 && u <= 0xFAFF) {
            const QString d = c.decomposition();
            if (d.size() == 1)
                u = d[0].unicode();
        }
        if (set.test(u))
            ++out.common;
    }
    return out;
}

} // namespace

LetterShare koreanShare(const QString &text)
{
    return share(text, koreanSet());
}

LetterShare chineseShare(const QString &text)
{
    return share(text, chineseSet());
}

} // namespace core::sheet::detail
