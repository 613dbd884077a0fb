// Text copied from a spreadsheet: a name and a number, or a number, on each line.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>
#include <QTextDocument>

class KoreanPlainTextEdit;
class QPushButton;

class PasteDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasteDialog)

public:
    explicit PasteDialog(QWidget *parent = nullptr);

    QString get_pasted_text() const;
    // The box's document as it stands, handed over whole, and an empty one left in the box. A
    // million pasted lines take a tenth of a second to read out and as long again to free: the
    // import does both on its worker instead of the interface thread.
    std::unique_ptr<QTextDocument> takeDocument();

    KoreanPlainTextEdit *text_edit = nullptr;
    QPushButton *btn_apply = nullptr;  // "적용하기"
    QPushButton *btn_cancel = nullptr; // "취소"
};
