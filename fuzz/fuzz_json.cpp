// The JSON event reader of the list answers against the reference reader: the same verdict and,
// for texts both accept, the same events, whether the text comes whole or a byte at a time.
#include "json_reference.h"

#include <cstdint>
#include <string>

using json_reference::Recorder;
using json_reference::Reference;
using json_reference::Sliced;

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
        Recorder mine;
        const bool read = core::json::read(pieces, mine);
        if (nul ? read && (!accepted || mine.log != reference.log)
                : read != accepted || (accepted && mine.log != reference.log))
            __builtin_trap();
    }
    return 0;
}
