/*
 * Writes headings and rows as text cells to a scratch workbook on disk, reads the finished file
 * back into memory and deletes it.
 */
#include "xlsx.h"

#include "util.h"

#include <cstdio>
#include <stdexcept>
#include <xlsxwriter.h>

namespace svc {

std::string makeXlsx(const std::string &tmpDir, const std::string &sheetName,
                     const std::vector<std::string> &headings,
                     const std::vector<std::vector<std::string>> &rows)
{
    if (!makeDirs(tmpDir))
        throw std::runtime_error("cannot create " + tmpDir);
    // The random part keeps simultaneous exports in the same folder apart.
    const std::string path = tmpDir + "/export_" + randomCode(12) + ".xlsx";
    lxw_workbook *book = workbook_new(path.c_str());
    if (!book)
        throw std::runtime_error("cannot start a workbook");
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName.c_str());
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    for (size_t c = 0; c < headings.size(); ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), headings[c].c_str(), bold);
    // Row 0 holds the headings, so data row r goes to sheet row r + 1.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c),
                                   rows[r][c].c_str(), nullptr);
    // Closing is what writes the file, and it also frees book, sheet and bold, so none may be used
    // afterwards.
    const lxw_error err = workbook_close(book);
    std::string data;
    const bool ok = err == LXW_NO_ERROR && readFile(path, data);
    // Removed before the check so that a failed export leaves no scratch file either.
    std::remove(path.c_str());
    if (!ok)
        throw std::runtime_error("cannot write a workbook");
    return data;
}

} // namespace svc
