// Pasted text: the fast recipient path must agree with isMobile and get_unique_numbers.
#include "paste_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const core::sheet::RecipientBatch got = core::sheet::parsePaste(text);
    const core::sheet::RecipientBatch want = paste_reference::referencePaste(text);
    if (got.valid != want.valid || got.total != want.total || got.pairs != want.pairs)
        __builtin_trap();
    core::sheet::parsePaste(core::sheet::pasteDialogText(text));
    return 0;
}
