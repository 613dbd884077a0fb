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
    SpecialCharDialog(QPlainTextEdit *editor, QWidget *parent = nullptr);

    QPlainTextEdit *editor;
    QStringList special_chars;

public slots:
    void insert_char(const QString &symbol);
};
