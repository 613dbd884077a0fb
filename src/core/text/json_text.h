// JSON texts as the service reads them: UTF-8, non-ASCII written as itself, and only the quotation
// mark, the backslash and the control characters escaped.
#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace core::json {

class EncodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Bytes of the quoted, escaped UTF-8 form of `text`. Throws EncodeError for a lone surrogate,
// which has no UTF-8 form.
qint64 quotedSize(const QString &text);

// Writes the quoted form at `out` (quotedSize(text) bytes) and returns the end.
char *writeQuoted(char *out, const QString &text);

// The quoted form as bytes.
QByteArray quoted(const QString &text);

} // namespace core::json
