// A pull scanner for the XML parts of a workbook. It knows the few constructs those parts use
// (tags, attributes, text, CDATA, comments, processing instructions), refuses DOCTYPE, expands only
// the predefined entities and character references, and never reads past its buffer.
#pragma once

#include "core/sheet/detail.h"

#include <cstring>
#include <string>
#include <string_view>

#include <QString>

namespace core::sheet::detail {

class XmlScanner
{
public:
    enum Token
    {
        Start,
        End,
        Text,
        CData,
        Eof,
    };

    explicit XmlScanner(std::string_view doc)
        : m_p(doc.data())
        , m_end(doc.data() + doc.size())
    {}

    Token next();

    // For Start and End: the name without its namespace prefix.
    std::string_view name() const { return m_name; }
    bool selfClosing() const { return m_selfClosing; }
    // Where the scanner stands in its document.
    const char *position() const { return m_p; }
    // For Text and CData: the raw characters (entities not expanded in Text).
    std::string_view text() const { return m_text; }

    // Attributes of the current Start tag; value is raw (entities not expanded).
    class Attributes
    {
    public:
        Attributes(const char *b, const char *e)
            : m_p(b)
            , m_end(e)
        {}
        bool next(std::string_view *name, std::string_view *value);

    private:
        const char *m_p, *m_end;
    };
    Attributes attributes() const { return Attributes(m_attrB, m_attrE); }
    // The raw value of the attribute with this local name, if present.
    bool attribute(std::string_view local, std::string_view *value) const;

    // After a Start that is not self-closing: skips to its matching End.
    void skipElement();
    // After a Start that is not self-closing: appends the text inside it (all nested text too),
    // skipping nested elements named skipName (phonetic runs). With textName, only the text inside
    // elements of that name counts: the white space that indents a pretty-printed string item
    // around its runs is no part of the string.
    void collectText(std::string *out, std::string_view skipName = {}, std::string_view textName = {});

private:
    [[noreturn]] void malformed() const;
    const char *m_p, *m_end;
    std::string_view m_name, m_text;
    const char *m_attrB = nullptr, *m_attrE = nullptr;
    bool m_selfClosing = false;
};

inline bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline std::string_view trimXml(std::string_view s)
{
    while (!s.empty() && isXmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

inline std::string_view localName(std::string_view n)
{
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Text of an element or attribute: entities and character references expanded, CR LF as LF,
// and, with ooxmlEscapes, the "_xHHHH_" escapes of spreadsheet strings decoded.
QString xmlText(std::string_view raw, bool ooxmlEscapes, int maxChars);
// Expanded, as UTF-8 (for attribute values such as format codes and targets).
std::string xmlTextUtf8(std::string_view raw);

} // namespace core::sheet::detail
