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

    // One entry: its name (UTF-8; null or empty when it has none) and its number (UTF-8); `row` is
    // the number the dialog shows beside it, its place in the list (from 1) when 0. An entry
    // without a mobile number or with a number met before goes to the batch's rejected rows.
    void add(std::string_view name, bool nameIsNull, std::string_view phone, quint32 row = 0);
    // The pairs in entry order (the first entry of each number, numbers as eleven digits), the
    // entries with a mobile number and all entries added.
    RecipientBatch take();

private:
    // 0 when the number is new (it is remembered with its row), else the row it came with first.
    quint32 firstTime(uint64_t number, quint32 row);
    void grow();

    RecipientBatch m_batch;
    // number + 1 of each number seen (below 2^37) with its first row in the bits above; 0 is free
    std::vector<uint64_t> m_slots;
    size_t m_used = 0;
    int m_source = -1;
};

} // namespace core::sheet
