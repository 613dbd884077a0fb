// Recipients out of address-book entries, one entry at a time as a list answer is read: the
// entry's number tested with isMobile, repeated numbers dropped as get_unique_numbers does.
#pragma once

#include "core/sheet/sheet.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace core::sheet {

class BookRecipients
{
public:
    explicit BookRecipients(int expectedEntries = 0);

    // One entry: its name (UTF-8; null or empty when it has none) and its number (UTF-8).
    void add(std::string_view name, bool nameIsNull, std::string_view phone);
    // The pairs in entry order (the first entry of each number, numbers as eleven digits), the
    // entries with a mobile number and all entries added.
    RecipientBatch take();

private:
    bool firstTime(uint64_t number);
    void grow();

    RecipientBatch m_batch;
    std::vector<uint64_t> m_slots; // number + 1 of each number seen, 0 for a free slot
    size_t m_used = 0;
};

} // namespace core::sheet
