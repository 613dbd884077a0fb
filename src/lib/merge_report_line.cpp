/*
 * Shows a merge report as a small stacked bar with a coloured text beside it. setReport is the way
 * in: it keeps the summary text, hands the four row counts to the bar and rebuilds the label. Bar
 * and label both take their colours from kColours by position, so the order of the counts in
 * setCounts must match the order of the parts in the summary. Clicks and keys become clicked()
 * only after setClickable(true).
 */
#include "lib/merge_report_line.h"

#include "core/text/send_counts.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

const char *const MergeReportLine::kColours[5] = {"#2e7d32", "#1565c0", "#e65100", "#c62828", "#6a1b9a"};

MergeReportBar::MergeReportBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(60, 10);
}

void MergeReportBar::setCounts(int sms, int lms, int over, int unsendable)
{
    const int counts[4] = {sms, lms, over, unsendable};
    std::copy(counts, counts + 4, m_counts);
    update();
}

void MergeReportBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // One pixel is taken off because drawRect with a one-pixel pen covers a pixel more than the
    // rectangle's width and height.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(QStringLiteral("#e0e0e0")));
    qint64 total = 0;
    for (const int c : m_counts)
        total += c;
    if (total > 0) {
        // Every part that has rows keeps at least a pixel, so that three rows in a million show.
        const int width = r.width() + 1;
        int x = 0;
        qint64 before = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_counts[i] == 0)
                continue;
            // Ends are taken from the running sum, so rounding does not add up: counts 50, 30, 20,
            // 0 over 60 pixels end at 30, 48 and 60.
            before += m_counts[i];
            int end = int(before * width / total);
            end = std::max(end, x + 1);
            if (before == total)
                end = width;
            p.fillRect(QRect(x, r.top(), end - x, r.height() + 1), QColor(MergeReportLine::kColours[i]));
            x = std::min(end, width);
        }
    }
    p.setPen(QColor(QStringLiteral("#9e9e9e")));
    p.drawRect(r);
}

MergeReportLine::MergeReportLine(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(5, 2, 5, 2);
    row->setSpacing(6);
    bar = new MergeReportBar(this);
    label = new QLabel(this);
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; font-size: 12px; }"));
    row->addWidget(bar, 0, Qt::AlignVCenter);
    row->addWidget(label, 1);
    setReport({});
}

void MergeReportLine::setReport(const core::sheet::MergeReport &r)
{
    m_summary = core::sheet::mergeReportSummary(r);
    setAccessibleName(QStringLiteral("머지 보고: ") + m_summary);
    bar->setCounts(r.sms, r.lms, r.over, r.unsendable);
    const QStringList parts = m_summary.split(QStringLiteral(" · "));
    QStringList html;
    // The parts are escaped because the label reads rich text. Parts beyond the fifth share its
    // colour: index 5 takes entry 4 too.
    for (int i = 0; i < parts.size(); ++i)
        html << QStringLiteral("<span style='color:%1'>%2</span>")
                    .arg(QLatin1String(kColours[std::min(i, 4)]), parts[i].toHtmlEscaped());
    label->setText(html.join(QStringLiteral(" · ")));
}

void MergeReportLine::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus); // Enter or Space opens it as a click does
    setToolTip(clickable ? QStringLiteral("SMS 크기를 넘거나 확인이 필요한 행 보기") : QString());
}

void MergeReportLine::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // When this does not apply, the base handler ignores the key and it goes on to the parent.
    if (m_clickable && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MergeReportLine::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}
