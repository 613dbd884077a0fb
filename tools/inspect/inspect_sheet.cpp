// Commands over the spreadsheet, CSV and paste readers and the address-book workbook writer.
#include "inspect.h"

namespace inspect {

void registerSheetCommands(CommandTable &)
{
}

} // namespace inspect
