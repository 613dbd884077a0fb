// The folder a file dialog opens in: the one of the file last chosen in that dialog, kept in the
// settings store; "" (the dialog's own choice) the first time or when that folder is gone.
#pragma once

#include <QString>

namespace dialog_folder {

// Keys of the dialogs that remember their folder.
inline const char *const kGeneralExcel = "general_excel";
inline const char *const kMergeExcel = "merge_excel";
inline const char *const kImage = "image";

QString lastFolder(const char *dialog);
// Remembers the folder of `chosenPath`; an empty path (a cancelled dialog) changes nothing.
void remember(const char *dialog, const QString &chosenPath);

} // namespace dialog_folder
