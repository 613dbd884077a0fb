// Commands over the text rules: EUC-KR measure and trim, phone numbers, versions, the send record.
#include "inspect.h"

namespace inspect {

void registerTextCommands(CommandTable &)
{
}

} // namespace inspect
