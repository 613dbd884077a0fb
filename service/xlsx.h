// A one-sheet .xlsx workbook of text cells (libxlsxwriter), for the service pages' downloads.
#pragma once

#include <string>
#include <vector>

namespace svc {

// Builds the workbook in a scratch file under tmpDir and returns its bytes; throws on failure.
std::string makeXlsx(const std::string &tmpDir, const std::string &sheetName,
                     const std::vector<std::string> &headings,
                     const std::vector<std::vector<std::string>> &rows);

} // namespace svc
