// The `total` of a paged list answer (the address book, the saved-message box) and the pages it fills.
#pragma once

#include <optional>
#include <string_view>

#include <QtGlobal>

namespace core {

// The most entries a list answer may count. Ten times the largest list the program ever asks for
// whole (1,000,000 rows), so no real account comes near it; at 15 a page that is 666,667 pages,
// which a counted page list opens without delay. A total beyond it is a failed answer.
inline constexpr qint64 kMaxListTotal = 10000000;

// A total read as a whole number: nothing when it is below 0 or above kMaxListTotal.
std::optional<qint64> listTotal(qint64 value);
// A JSON number: nothing unless it is finite, whole and within 0 … kMaxListTotal.
std::optional<qint64> listTotalFromNumber(double value);
// A text of ASCII digits only (leading zeros allowed, any length): nothing when it holds anything
// else, is empty or counts more than kMaxListTotal.
std::optional<qint64> listTotalFromDigits(std::string_view digits);

// Pages of `perPage` entries that `total` fills, rounded up: 0 for no entries (or no page size),
// the largest int at most; no total overflows.
int listPageCount(qint64 total, int perPage);

} // namespace core
