// A JSON text read as a stream of events, from pieces as they come, without a tree: the address
// book's whole list is a million rows, over a hundred megabytes, and is read as it arrives.
#pragma once

#include <cstdint>
#include <string>

namespace core::json {

// The text of one JSON document in pieces, in order.
class Pieces
{
public:
    virtual ~Pieces() = default;
    // The next piece [begin, end), not empty; false when there is no more.
    virtual bool next(const char *&begin, const char *&end) = 0;
};

// What the reader hears, in the text's order; an answer of false stops the reading.
class Events
{
public:
    virtual ~Events() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    // A number without fraction or exponent: negative ones that fit 64 bits as `integer`, the
    // others that fit 64 bits unsigned as `unsignedInteger`; every other number as `floating`.
    virtual bool integer(int64_t value) = 0;
    virtual bool unsignedInteger(uint64_t value) = 0;
    virtual bool floating(double value) = 0;
    // UTF-8; the handler may take the text (swap it out).
    virtual bool string(std::string &value) = 0;
    virtual bool key(std::string &name) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
    // The text is not one JSON value: `what` says where and why, and quotes what was read last.
    virtual void syntaxError(const std::string &what) = 0;
};

// Reads one JSON value (RFC 8259; strings must be valid UTF-8, escapes of surrogates come in
// pairs) followed by nothing but blanks. True when the whole text was read; false when it is not
// such a text (syntaxError was heard) or a handler said stop. Nesting takes no stack of the thread.
bool read(Pieces &text, Events &events);

} // namespace core::json
