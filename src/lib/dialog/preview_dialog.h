// The first texts of a send as the recipients will read them, with what is sent from which number.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class EditorPanel;
class KoreanPlainTextEdit;
class QLabel;
class QPushButton;

class PreviewDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewDialog)

public:
    PreviewDialog(QWidget *parent, const QStringList &samples, int count, const EditorPanel *left_panel);

    QList<KoreanPlainTextEdit *> sample_edits; // one per sample, left to right
    QList<QLabel *> info_labels;
    QPushButton *btn_close = nullptr; // "닫기"
};
