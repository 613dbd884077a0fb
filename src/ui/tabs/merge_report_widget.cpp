/*
 * Counts a merge report for the table, template and ticked columns as they stand and puts it in
 * the report line. A change calls schedule(), which raises m_generation and arms a zero-interval
 * timer; start() then counts a small table at once and hands a larger one to the thread pool. A
 * pool result returns through the relay to onFinished(), which shows it only if its generation is
 * still the current one. m_inFlight keeps a second pool count from starting before the first has
 * reported.
 */
#include "ui/tabs/merge_report_widget.h"

#include "config/logger.h"
#include "lib/dialog/merge_rows_dialog.h"
#include "lib/merge_report_line.h"
#include "lib/mytable.h"
#include "lib/prompts.h"

#include <exception>

#include <QPlainTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The last owner of the relay may be the pool job, and a QObject must not be destroyed from a
// thread other than its own. deleteLater() leaves the deletion to the event loop of the relay's
// thread.
void deleteOnItsThread(MergeReportRelay *relay)
{
    relay->deleteLater();
}

} // namespace

MergeReportWidget::MergeReportWidget(QWidget *parent)
    : QWidget(parent)
    , m_relay(new MergeReportRelay, deleteOnItsThread)
{
    // The report crosses threads in a queued signal, which needs its type registered.
    qRegisterMetaType<core::sheet::MergeReport>("core::sheet::MergeReport");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    line = new MergeReportLine(this);
    line->setClickable(true);
    layout->addWidget(line);
    setVisible(false);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0); // every change of one turn of the event loop counted once
    connect(m_timer, &QTimer::timeout, this, &MergeReportWidget::start);
    connect(m_relay.get(), &MergeReportRelay::finished, this, &MergeReportWidget::onFinished,
            Qt::QueuedConnection);
    connect(line, &MergeReportLine::clicked, this, &MergeReportWidget::open_rows);
}

MergeReportWidget::~MergeReportWidget()
{
    // Asks a running count to stop but does not wait for it. The job holds the relay, the flag and
    // its own input, and touches nothing of this widget.
    if (m_cancel)
        m_cancel->store(true);
}

void MergeReportWidget::setEditor(QPlainTextEdit *editor)
{
    if (m_editor == editor)
        return;
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (m_editor)
        connect(m_editor, &QPlainTextEdit::textChanged, this, &MergeReportWidget::schedule);
    schedule();
}

void MergeReportWidget::setModel(ExcelMergeTableModel *model)
{
    // Also makes a second call with the same model harmless: the old connections go before new
    // ones are made, so a change is not scheduled twice.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        // Ticks (header changes), cell edits, the receiver check's removals and resets.
        connect(m_model, &QAbstractItemModel::headerDataChanged, this, &MergeReportWidget::schedule);
        connect(m_model, &QAbstractItemModel::dataChanged, this, &MergeReportWidget::schedule);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MergeReportWidget::schedule);
        connect(m_model, &QAbstractItemModel::modelReset, this, &MergeReportWidget::schedule);
    }
    if (!m_model) {
        // The table's memory goes with its model, not with the last report of it.
        m_countedInput = {};
        m_shownInput = {};
        m_shown = {};
        line->setReport({});
    }
    setVisible(m_model != nullptr);
    schedule();
}

core::sheet::MergeInput MergeReportWidget::input() const
{
    core::sheet::MergeInput in;
    if (m_model) {
        in.table = m_model->table(); // shared until either side changes
        in.checkedColumns = m_model->checkedColumns();
        in.sheetRows = m_model->sheetRows();
    }
    if (m_editor)
        in.templ = m_editor->toPlainText();
    return in;
}

void MergeReportWidget::schedule()
{
    // Nothing here can fail but memory: the count itself is started from the timer.
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true); // what it counts is out of date already
    // While a count is in flight the timer stays still; onFinished() sees the newer generation and
    // starts it then.
    if (m_model && !m_inFlight)
        m_timer->start();
}

void MergeReportWidget::start()
{
    try {
        if (!m_model || m_inFlight)
            return;
        const quint64 generation = m_generation;
        core::sheet::MergeInput in = input();
        // The product is taken in 64 bits, and a table without headings still weighs its rows.
        // 1,000 rows of 20 columns make 20,000 cells and are counted here; one more row makes
        // 20,020 and goes to the pool.
        const qint64 cells = qint64(in.table.rows.size()) * std::max(1, int(in.table.headings.size()));
        if (cells <= kInlineCells) {
            const core::sheet::MergeReport r =
                core::sheet::mergeReport(in.table, in.templ, in.checkedColumns);
            m_countedInput = std::move(in);
            show(generation, r);
            return;
        }
        m_inFlight = true;
        m_cancel = std::make_shared<std::atomic<bool>>(false);
        // Copied before the lambda moves `in` away; show() later files this copy as the input of
        // the report.
        m_countedInput = in;
        std::shared_ptr<MergeReportRelay> relay = m_relay;
        std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
        QThreadPool::globalInstance()->start([relay, cancel, generation, in = std::move(in)]() {
            core::sheet::MergeReport r;
            bool failed = false;
            try {
                r = core::sheet::mergeReport(in.table, in.templ, in.checkedColumns, cancel.get());
            } catch (const std::exception &e) {
                logger().error(QStringLiteral("머지 보고 계산 실패 : ") + QString::fromLocal8Bit(e.what()));
                failed = true;
            }
            emit relay->finished(generation, failed, r);
        });
    } catch (const std::exception &e) {
        // Left set, this flag would keep schedule() from ever arming the timer again.
        m_inFlight = false;
        logger().error(QStringLiteral("머지 보고 계산 실패 : ") + QString::fromLocal8Bit(e.what()));
    }
}

void MergeReportWidget::onFinished(quint64 generation, bool failed, const core::sheet::MergeReport &report)
{
    try {
        m_inFlight = false;
        m_cancel.reset();
        if (failed)
            return; // logged by the count; the next change counts again
        // A count started at generation 7 and overtaken by an edit comes back as 7 against 8: it
        // is dropped and the timer starts a fresh one.
        if (generation == m_generation && !report.cancelled && m_model)
            show(generation, report);
        else if (m_model)
            m_timer->start(); // superseded: count what stands now
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("머지 보고 표시 실패 : ") + QString::fromLocal8Bit(e.what()));
    }
}

void MergeReportWidget::show(quint64 generation, const core::sheet::MergeReport &report)
{
    // Input, report and generation change together, before the signal, so a listener calling
    // current() gets the new report.
    m_shownInput = m_countedInput;
    m_shown = report;
    m_shownGeneration = generation;
    line->setReport(report);
    emit reportShown();
}

core::sheet::MergeReport MergeReportWidget::current()
{
    if (isUpToDate())
        return m_shown;
    const core::sheet::MergeInput in = input();
    return core::sheet::mergeReport(in.table, in.templ, in.checkedColumns);
}

void MergeReportWidget::open_rows()
{
    try {
        if (!m_model)
            return;
        // Input and report are picked by the same test, so the dialog gets a matching pair. It
        // owns both and is not affected by changes made while it is open.
        core::sheet::MergeInput in = isUpToDate() ? m_shownInput : input();
        core::sheet::MergeReport r = isUpToDate() ? m_shown : current();
        MergeRowsDialog dialog(std::move(in), std::move(r), this);
        prompts::exec(dialog);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("머지 행 목록 열기 실패 : ") + QString::fromLocal8Bit(e.what()));
    }
}
