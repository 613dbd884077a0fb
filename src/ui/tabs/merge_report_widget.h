// The merge tab's report line: kept up to date after every load, every change of the content, of
// the ticked columns and of the rows. Large tables are counted on a pool thread; one count runs at
// a time, and changes made meanwhile are counted together once it is done.
#pragma once

#include "core/sheet/merge_report.h"

#include <atomic>
#include <memory>

#include <QPointer>
#include <QWidget>

Q_DECLARE_METATYPE(core::sheet::MergeReport)

class ExcelMergeTableModel;
class MergeReportLine;
class QPlainTextEdit;
class QTimer;

// Carries a finished count back to the interface thread; shared with the pool job, which may
// outlive the widget.
class MergeReportRelay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeReportRelay)

public:
    MergeReportRelay() = default;

signals:
    // `failed`: the count ended in an error (logged); `report` is then empty.
    void finished(quint64 generation, bool failed, const core::sheet::MergeReport &report);
};

class MergeReportWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeReportWidget)

public:
    explicit MergeReportWidget(QWidget *parent = nullptr);
    ~MergeReportWidget() override;

    void setEditor(QPlainTextEdit *editor);
    // The table to report on; none hides the line.
    void setModel(ExcelMergeTableModel *model);

    // The merge as it stands now.
    core::sheet::MergeInput input() const;
    // The report of the merge as it stands now: the last one when nothing changed since, else
    // counted here and now.
    core::sheet::MergeReport current();
    bool isUpToDate() const { return m_shownGeneration == m_generation && m_model; }

    MergeReportLine *line = nullptr;

    // Tables of at most this many cells are counted on the interface thread.
    static constexpr qint64 kInlineCells = 20000;

signals:
    void reportShown(); // tests and benchmarks wait on it

public slots:
    void schedule();
    void open_rows();

private:
    void start();
    void show(quint64 generation, const core::sheet::MergeReport &report);
    void onFinished(quint64 generation, bool failed, const core::sheet::MergeReport &report);

    QPointer<QPlainTextEdit> m_editor;
    QPointer<ExcelMergeTableModel> m_model;
    QTimer *m_timer = nullptr;
    std::shared_ptr<MergeReportRelay> m_relay;
    std::shared_ptr<std::atomic<bool>> m_cancel; // of the count in flight
    quint64 m_generation = 0;                    // bumped by every change
    quint64 m_shownGeneration = 0;               // of the report shown
    bool m_inFlight = false;
    core::sheet::MergeInput m_countedInput; // of the count last started
    core::sheet::MergeInput m_shownInput;   // of the report shown
    core::sheet::MergeReport m_shown;
};
