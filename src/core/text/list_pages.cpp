/*
 * Checks entry counts given as an integer, a double or digits against one common range, and turns
 * a count into pages. A refused count is an empty optional, distinct from a valid 0.
 */
#include "core/text/list_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core {

std::optional<qint64> listTotal(qint64 value)
{
    if (value < 0 || value > kMaxListTotal)
        return std::nullopt;
    return value;
}

std::optional<qint64> listTotalFromNumber(double value)
{
    // The range is tested before the conversion, because converting a double that qint64 cannot
    // hold is undefined.
    if (!std::isfinite(value) || value != std::trunc(value) || value < 0 || value > double(kMaxListTotal))
        return std::nullopt;
    return qint64(value);
}

std::optional<qint64> listTotalFromDigits(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    qint64 v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > kMaxListTotal)
            return std::nullopt; // stops long before the count could overflow
    }
    return v;
}

int listPageCount(qint64 total, int perPage)
{
    if (total <= 0 || perPage <= 0)
        return 0;
    // Division first: no total can overflow.
    const qint64 pages = total / perPage + (total % perPage != 0 ? 1 : 0);
    // 31 entries at 15 a page give 2 full pages and 1 for the rest.
    return int(std::min<qint64>(pages, std::numeric_limits<int>::max()));
}

} // namespace core
