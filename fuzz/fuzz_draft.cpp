// The draft reader: any bytes are read whole or refused with a DraftError, and what is read
// writes back to a file that reads as the same draft.
#include "core/draft/draft.h"

#include <cstddef>
#include <cstdint>

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    core::draft::Draft draft;
    try {
        draft = core::draft::read(bytes);
    } catch (const core::draft::DraftError &) {
        return 0;
    }
    if (draft.names.size() != draft.phones.size())
        __builtin_trap();
    const core::draft::Draft again = core::draft::read(core::draft::write(draft));
    if (again.content != draft.content || again.phones != draft.phones || again.names != draft.names ||
        again.merge.has_value() != draft.merge.has_value() || again.tab != draft.tab)
        __builtin_trap();
    return 0;
}
