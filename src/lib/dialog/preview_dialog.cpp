/*
 * Lays the sample texts side by side in read-only boxes, puts the editor's send settings under
 * them as text lines, and ends with one closing button. The constructor builds all of this from
 * its arguments; only the merge report line comes later, through addMergeReport, which relies on
 * the samples being the layout's first item. The setting lines come from sendInfoLines, shared
 * with SendConfirmDialog, so both dialogs word them alike.
 */
#include "lib/dialog/preview_dialog.h"

#include "config/kor.h"
#include "lib/accessibility.h"
#include "lib/dialog/send_confirm_dialog.h"
#include "lib/merge_report_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PreviewDialog::PreviewDialog(QWidget *parent, const QStringList &samples, int count,
                             const EditorPanel *left_panel)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Plumora 미리보기"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setObjectName(QStringLiteral("PreviewDialog"));
    setStyleSheet(QStringLiteral("#PreviewDialog { background-color: #edf2f8; }"));
    resize(600, 600);

    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    for (const QString &sample : samples) {
        auto *edit = new KoreanPlainTextEdit(this);
        edit->setReadOnly(true);
        edit->setFixedWidth(230);
        edit->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background-color: white; border: 1px solid #d9e0e9; border-radius: 3px; }"));
        edit->setPlainText(sample);
        // The number is taken before the box joins the list: the first box finds it empty and is
        // named 1.
        a11y::setAccessible(edit, QStringLiteral("미리보기 %1").arg(sample_edits.size() + 1));
        a11y::tabMovesFocus(edit);
        row->addWidget(edit);
        sample_edits << edit;
    }
    layout->addLayout(row);

    // False leaves out the image count, which SendConfirmDialog does show for MMS; without an
    // editor there are no setting lines.
    const QStringList lines =
        left_panel ? sendInfoLines(left_panel->sendSummary(), count, false) : QStringList();
    for (const QString &line : lines) {
        auto *label = new QLabel(line, this);
        label->setTextFormat(Qt::RichText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(label, 0, Qt::AlignTop);
        info_labels << label;
    }

    btn_close = new QPushButton(QStringLiteral("닫기"), this);
    btn_close->setFixedSize(300, 30);
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setAutoDefault(false);
    btn_close->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #424b5d; color: white; border: none; }"
                       "QPushButton:hover { background-color: #000000; }"));
    layout->addWidget(btn_close, 0, Qt::AlignHCenter);
    a11y::setAccessible(btn_close, QStringLiteral("닫기"));
    btn_close->setDefault(true); // Enter closes, as Escape does
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

// Adds the line once: a second call returns at the check and the first report stays.
void PreviewDialog::addMergeReport(const core::sheet::MergeReport &report)
{
    auto *box = qobject_cast<QVBoxLayout *>(layout());
    if (!box || merge_report_line)
        return;
    merge_report_line = new MergeReportLine(this);
    merge_report_line->setReport(report);
    // Index 0 is the row of samples, present even when there are none, so index 1 pushes the
    // setting lines down by one.
    box->insertWidget(1, merge_report_line); // right under the samples
}
