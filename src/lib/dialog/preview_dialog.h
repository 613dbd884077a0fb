// The first texts of a send as the recipients will read them, with what is sent from which number.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

namespace core::sheet {
struct MergeReport;
}

class EditorPanel;
class KoreanPlainTextEdit;
class MergeReportLine;
class QLabel;
class QPushButton;

class PreviewDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewDialog)

public:
    PreviewDialog(QWidget *parent, const QStringList &samples, int count, const EditorPanel *left_panel);

    // The merge report's line under the samples (merge tab).
    void addMergeReport(const core::sheet::MergeReport &report);

    QList<KoreanPlainTextEdit *> sample_edits; // one per sample, left to right
    MergeReportLine *merge_report_line = nullptr;
    QList<QLabel *> info_labels;
    QPushButton *btn_close = nullptr; // "닫기"
};
