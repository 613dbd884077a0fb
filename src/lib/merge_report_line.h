// One line of the merge report: a small stacked bar of the rows by size, and the counts beside it
// in the bar's colours. Clickable where it opens the rows.
#pragma once

#include "core/sheet/merge_report.h"

#include <QWidget>

class QLabel;

class MergeReportBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeReportBar)

public:
    explicit MergeReportBar(QWidget *parent = nullptr);
    void setCounts(int sms, int lms, int over, int unsendable);
    QSize sizeHint() const override { return {60, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_counts[4] = {0, 0, 0, 0};
};

class MergeReportLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeReportLine)

public:
    explicit MergeReportLine(QWidget *parent = nullptr);

    void setReport(const core::sheet::MergeReport &report);
    void setClickable(bool clickable);
    // The counts as shown, plain text (mergeReportSummary).
    QString summary() const { return m_summary; }

    MergeReportBar *bar = nullptr;
    QLabel *label = nullptr;

    // The colours of SMS, LMS, over 2000, unsendable and empty cells.
    static const char *const kColours[5];

signals:
    void clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_summary;
    bool m_clickable = false;
};
