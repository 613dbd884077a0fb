// The JSON event reader beside the reference reader: both write their events one a line in the
// same words, so that a test or the fuzz target compares two texts; and a text handed over in
// pieces of any size.
#pragma once

#include "core/text/json_events.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace json_reference {

inline std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct Log
{
    std::string log;
    bool add(const std::string &event)
    {
        log += event;
        log += '\n';
        return true;
    }
};

// Our reader's events; `error` holds its last syntax error.
class Recorder final : public core::json::Events, public Log
{
public:
    std::string error;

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
    void syntaxError(const std::string &what) override { error = what; }
};

// The reference reader's events, through its SAX interface.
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

// The text in pieces of `size` bytes (0: one piece).
class Sliced final : public core::json::Pieces
{
public:
    Sliced(const std::string &text, size_t size)
        : m_text(text)
        , m_size(size ? size : std::max<size_t>(text.size(), 1))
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

} // namespace json_reference
