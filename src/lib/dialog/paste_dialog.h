// Text copied from a spreadsheet: a name and a number, or a number, on each line.
#pragma once

#include <QDialog>
#include <QString>

class KoreanPlainTextEdit;
class QPushButton;

class PasteDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasteDialog)

public:
    explicit PasteDialog(QWidget *parent = nullptr);

    QString get_pasted_text() const;

    KoreanPlainTextEdit *text_edit = nullptr;
    QPushButton *btn_apply = nullptr;  // "적용하기"
    QPushButton *btn_cancel = nullptr; // "취소"
};
