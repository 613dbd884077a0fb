// The last question before a send: what is sent, to how many, from which number, when.
#pragma once

#include "lib/editor_panel.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;

// The rich-text lines "[발송유형]", "[발송건수]", "[발신번호]", for MMS "[발송이미지]" (when
// `withImages`), "[예약발송]" and "[분할발송]" of the editor's settings.
QStringList sendInfoLines(const SendSummary &summary, int count, bool withImages);

class SendConfirmDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SendConfirmDialog)

public:
    // `left_panel` is the editor whose settings are shown; without one no setting lines are shown.
    SendConfirmDialog(const EditorPanel *left_panel, int count, QWidget *parent = nullptr);

    // Warning lines (plain text) shown in red above the question; they stop nothing.
    void addWarnings(const QStringList &lines);

    QList<QLabel *> info_labels; // one per line of sendInfoLines
    QList<QLabel *> warning_labels;
    QLabel *notice_label = nullptr;
    QPushButton *btn_send = nullptr;   // "발송하기": accepts
    QPushButton *btn_cancel = nullptr; // "취소하기": rejects
};
