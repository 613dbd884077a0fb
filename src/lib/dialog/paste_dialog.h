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

    // The box's text; for a held paste the held text, as the box would have given it.
    QString get_pasted_text() const;

    // A long paste is held here instead of in the box, which shows its first lines read-only;
    // "지우기" lets it go and gives the box back empty.
    bool isHolding() const { return m_holding; }
    void holdText(const QString &boxText);
    // The same with its face already made (core::sheet::heldPreview of it), as a worker may.
    void holdText(const QString &boxText, const QString &preview);
    void clearHeld();

    // A paste from another program's clipboard is read on a worker: meanwhile the box is
    // read-only and "적용하기" waits for it.
    bool isReading() const;
    void setReading(bool reading);

    KoreanPlainTextEdit *text_edit = nullptr;
    QPushButton *btn_apply = nullptr;  // "적용하기"
    QPushButton *btn_cancel = nullptr; // "취소"
    QPushButton *btn_clear = nullptr;  // "지우기", shown while a paste is held

private:
    QString m_held;
    bool m_holding = false;
};
