// A paste too long for the paste box: kept as text beside it, shown by its first lines.
#pragma once

#include <QString>

namespace core::sheet {

// From this many lines, or this many UTF-16 units (1 MB), a paste is held beside the box: Qt's
// box takes seconds to lay out a million lines, and holds the window all that time.
constexpr qint64 kHeldPasteLines = 20000;
constexpr qint64 kHeldPasteChars = qint64(512) * 1024;

// The lines shown of a held paste, and how much of each.
constexpr int kHeldPreviewLines = 1000;
constexpr int kHeldPreviewLineChars = 200;

// `typed` as a plain-text box gives it back once it was inserted: every CR LF, lone CR, line and
// paragraph separator and frame mark becomes one LF, a no-break space a blank.
QString asBoxText(QString typed);

// Lines of a box's text: its line feeds, and one more for text after the last of them.
qint64 boxLineCount(const QString &boxText);

// True when the text is long enough to be held beside the box.
bool isHeldPaste(const QString &boxText);

// The read-only face of a held paste: its first `lines` lines, each longer one cut to `lineChars`
// and marked with "…", then, when lines remain, the line "… 외 {rest}줄" (with separators).
QString heldPreview(const QString &boxText, int lines = kHeldPreviewLines,
                    int lineChars = kHeldPreviewLineChars);

} // namespace core::sheet
