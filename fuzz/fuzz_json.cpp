// The JSON event reader of the list answers against the reference reader: the same verdict and,
// for texts both accept, the same events, whether the text comes whole or a byte at a time.
#include "core/text/json_events.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct Log
{
    std::string text;
    bool add(const std::string &event)
    {
        text += event;
        text += '\n';
        return true;
    }
};

class Mine final : public core::json::Events, public Log
{
public:
    bool null() override { return add("null"); }
    bool boolean(bool v) override { return add(v ? "true" : "false"); }
    bool integer(int64_t v) override { return add("i " + std::to_string(v)); }
    bool unsignedInteger(uint64_t v) override { return add("u " + std::to_string(v)); }
    bool floating(double v) override { return add("f " + number(v)); }
    bool string(std::string &v) override { return add("s " + v); }
    bool key(std::string &v) override { return add("k " + v); }
    bool startObject() override { return add("{"); }
    bool endObject() override { return add("}"); }
    bool startArray() override { return add("["); }
    bool endArray() override { return add("]"); }
    void syntaxError(const std::string &) override {}
};

struct Reference : Log
{
    using json = nlohmann::json;
    bool null() { return add("null"); }
    bool boolean(bool v) { return add(v ? "true" : "false"); }
    bool number_integer(json::number_integer_t v) { return add("i " + std::to_string(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return add("u " + std::to_string(v)); }
    bool number_float(json::number_float_t v, const std::string &) { return add("f " + number(v)); }
    bool string(std::string &v) { return add("s " + v); }
    bool binary(json::binary_t &) { return add("binary"); }
    bool key(std::string &v) { return add("k " + v); }
    bool start_object(std::size_t) { return add("{"); }
    bool end_object() { return add("}"); }
    bool start_array(std::size_t) { return add("["); }
    bool end_array() { return add("]"); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }
};

class Sliced final : public core::json::Pieces
{
public:
    Sliced(const std::string &text, size_t size)
        : m_text(text)
        , m_size(size)
    {}
    bool next(const char *&begin, const char *&end) override
    {
        if (m_at >= m_text.size())
            return false;
        begin = m_text.data() + m_at;
        m_at = std::min(m_text.size(), m_at + m_size);
        end = m_text.data() + m_at;
        return true;
    }

private:
    const std::string &m_text;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    Reference reference;
    const bool accepted = nlohmann::json::sax_parse(text, &reference);
    // The reference takes a NUL byte for the end of the text, and with it whatever follows a
    // whole value: ours refuses that. With a NUL, ours may only be stricter.
    const bool nul = text.find('\0') != std::string::npos;
    for (const size_t piece : {std::max<size_t>(size, 1), size_t(1)}) {
        Sliced pieces(text, piece);
        Mine mine;
        const bool read = core::json::read(pieces, mine);
        if (nul ? read && (!accepted || mine.text != reference.text)
                : read != accepted || (accepted && mine.text != reference.text))
            __builtin_trap();
    }
    return 0;
}
