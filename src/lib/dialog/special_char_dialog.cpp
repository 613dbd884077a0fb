/*
 * Puts a chosen symbol at the editor's cursor, replacing a selection, then accepts the dialog.
 */
#include "lib/dialog/special_char_dialog.h"

#include <QPlainTextEdit>

SpecialCharDialog::SpecialCharDialog(QPlainTextEdit *editor_, QWidget *parent)
    : QDialog(parent)
    , editor(editor_)
{}

void SpecialCharDialog::insert_char(const QString &symbol)
{
    if (editor)
        editor->insertPlainText(symbol);
    accept();
}
