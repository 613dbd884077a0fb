// What a drop on a recipient list means: one spreadsheet file to read, text to read as a paste, or
// something the list does not take.
#pragma once

#include <QString>
#include <QVector>

class QMimeData;

namespace core::sheet {

enum class DropChoice
{
    File,   // one .xlsx, .xls or .csv file
    Text,   // text, where the list takes text
    Refuse, // more than one file, a folder, another kind of file, nothing usable
};

struct DroppedItem
{
    QString path;
    bool folder = false;
};

// A spreadsheet by its name: ".xlsx", ".xls" or ".csv" in any case.
bool isSpreadsheetName(const QString &path);
// Files (local ones) win over text: a file dragged from a file manager carries its name as text too.
DropChoice classifyDrop(const QVector<DroppedItem> &files, bool hasText, bool takesText);

// What a drag carries, read once for both lists: its files (a folder marked) and what the list
// makes of them (text of blanks only counts as none where the list takes text).
struct DropContents
{
    QVector<DroppedItem> files;
    DropChoice choice = DropChoice::Refuse;
};
DropContents dropContents(const QMimeData *mime, bool takesText);

// The notice for a refused drop.
QString refusedDropText(bool takesText);

} // namespace core::sheet
