// The palette of 100 special characters that a click inserts into the message text.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

class SpecialCharDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpecialCharDialog)

public:
    // `editor` is the message text the symbols go into.
    SpecialCharDialog(QPlainTextEdit *editor, QWidget *parent = nullptr);

    // The palette in the order shown, ten a row; four symbols stand in it twice.
    static const QStringList &palette();

    QPlainTextEdit *editor;
    QStringList special_chars;

public slots:
    // Puts the symbol at the editor's caret (over a selection) and gives the editor the focus, then
    // closes the palette.
    void insert_char(const QString &symbol);
};
