// Timings of the merge tab inside a main window, on the offscreen platform with the program's
// fonts: loading a workbook into it (read, model, widths, receiver list), choosing its phone
// column as the receiver column, the merge of one text per row as the send panel asks for it, and
// the merge report after a change (a typed key, a ticked column) with the interface's longest stall
// meanwhile, on the workbook and on a million rows made of it.
//   bench_merge_tab FILE [--runs N] [--one-by-one ROWS] [--no-million]
// One JSON object per line, medians of N runs (default 5); the reference of removing rows one
// signal each works on the first ROWS rows (default 100,000).
#include "config/kor.h"
#include "core/sheet/sheet.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "lib/prompts.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/merge_report_widget.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

// Answers the file dialog with the workbook and closes every notice at once.
class Answers final : public prompts::Answerer
{
public:
    explicit Answers(QString path)
        : m_path(std::move(path))
    {}
    int answer(QDialog &) override { return QDialog::Accepted; }
    QString answerFile(const prompts::FileRequest &) override { return m_path; }

private:
    QString m_path;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void report(const char *name, const std::vector<double> &runs, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("case"), QString::fromLatin1(name));
    o.insert(QStringLiteral("median_s"), median(runs));
    o.insert(QStringLiteral("max_s"), *std::max_element(runs.begin(), runs.end()));
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The interface thread's pulse: a 1 ms precise timer; the longest gap between two ticks (or the
// change itself, which runs on this thread) is the longest the window could not draw.
class Pulse final : public QObject
{
public:
    Pulse()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 t = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, t - m_last);
            m_last = t;
        });
        m_clock.start();
        m_timer.start();
    }
    void restart()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longest() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e9; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
};

// Makes a change, then runs the event loop until the report of it is shown; the wall time from
// the change to the line, and the longest stall meanwhile, are added to the lists.
template<typename Change>
bool timeReport(MergeReportWidget *report, Pulse &pulse, std::vector<double> &wall,
                std::vector<double> &stall, Change change)
{
    QApplication::processEvents();
    QElapsedTimer t;
    pulse.restart();
    t.start();
    change();
    while (!report->isUpToDate()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (t.elapsed() > 60000)
            return false;
    }
    wall.push_back(seconds(t));
    stall.push_back(pulse.longest());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The editor asks for its sender list when it is built: nothing listens here.
    if (qEnvironmentVariableIsEmpty("PLUMORA_HOME_URL"))
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:1");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: bench_merge_tab FILE [--runs N] [--one-by-one ROWS]\n", stderr);
        return 2;
    }
    const QString path = args.at(1);
    const int at = args.indexOf(QStringLiteral("--runs"));
    const int runs = at > 0 ? std::max(1, args.value(at + 1).toInt()) : 5;
    const int atRef = args.indexOf(QStringLiteral("--one-by-one"));
    const int oneByOneRows = atRef > 0 ? std::max(2, args.value(atRef + 1).toInt()) : 100000;
    const bool million = !args.contains(QStringLiteral("--no-million"));

    FontManager::instance();
    QApplication::setFont(FontManager::get_font(12));
    Answers answers(path);
    prompts::setAnswerer(&answers);

    const QJsonObject myinfo{{"usercode", "B1"},   {"userid", "bench"}, {"company", "벤치"},
                             {"money", "3000000"}, {"pay_sms", "15"},   {"pay_lms", "45"},
                             {"pay_mms", "120"}};
    std::vector<double> read, load, paint, widths, choose, chooseNames, merge, clear;
    std::vector<double> keyWall, keyStall, tickWall, tickStall, bigWall, bigStall;
    Pulse pulse;
    double naiveWidths = 0, oneByOne = 0, saveRows = 0;
    int savedRows = 0;
    int rows = 0, left = 0, texts = 0;
    for (int i = 0; i < runs; ++i) {
        MainWindow window(buildUserData(myinfo, {}), make_session());
        window.show();
        MessagePanelRight *panel = window.main_content->right_panel;
        panel->tabs->setCurrentWidget(panel->tab2);
        window.main_content->load_widget(QStringLiteral("msg"), QStringLiteral("lms")); // room for the keys
        ExcelMergeTab *tab = panel->tab2;
        QApplication::processEvents();

        QElapsedTimer t;
        t.start();
        const core::sheet::Table alone = core::sheet::readTable(path);
        read.push_back(seconds(t));

        t.restart();
        tab->load_excel();
        load.push_back(seconds(t));
        if (!tab->model) {
            std::fputs("the workbook did not load\n", stderr);
            return 1;
        }
        rows = tab->model->rowCount();

        // What the window then does before it answers again: lay out and paint the table.
        t.restart();
        window.repaint();
        QApplication::processEvents();
        paint.push_back(seconds(t));

        t.restart();
        mergeColumnWidths(alone, tab->table->font());
        widths.push_back(seconds(t));

        // The phone column (entry 2 is column 1).
        t.restart();
        tab->receiver_combo->setCurrentIndex(2);
        choose.push_back(seconds(t));
        left = tab->model->rowCount();

        tab->handle_checkbox_click(0);
        window.main_content->left_panel->content_edit->setPlainText(
            QStringLiteral("<<이름>>님, 가입일 <<가입일>> 기준 잔액은 <<금액>>원입니다."));
        tab->handle_checkbox_click(2);
        tab->handle_checkbox_click(3);
        const QString templ = window.main_content->left_panel->content_edit->toPlainText();
        t.restart();
        const QStringList merged =
            core::sheet::mergeMessages(tab->model->table(), templ, tab->model->checkedColumns());
        merge.push_back(seconds(t));
        texts = merged.size();

        // The report after a typed key and after a ticked column, each measured to its line.
        MergeReportWidget *report = tab->merge_report;
        QPlainTextEdit *edit = window.main_content->left_panel->content_edit;
        for (int k = 0; k < 5; ++k) {
            if (!timeReport(report, pulse, keyWall, keyStall,
                            [edit] { edit->insertPlainText(QStringLiteral("!")); }) ||
                !timeReport(report, pulse, tickWall, tickStall, [tab] { tab->handle_checkbox_click(4); }))
                return 1;
        }

        if (i == 0) {
            // The rows dialog's "엑셀저장" of every row: all of them LMS-size.
            edit->setPlainText(QString(100, QLatin1Char('a')) + QStringLiteral("<<이름>>"));
            while (!report->isUpToDate())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const core::sheet::MergeInput in = report->input();
            const core::sheet::MergeReport all = report->current();
            const QString out = QDir::temp().filePath(QStringLiteral("bench_merge_rows.xlsx"));
            t.restart();
            core::sheet::writeRowsWorkbook(out, core::sheet::mergeRowsHeadings(), all.issues.size(),
                                           [&](int k) { return core::sheet::mergeRowsCells(in, all, k); });
            saveRows = seconds(t);
            savedRows = all.issues.size();
            QFile::remove(out);
        }

        t.restart();
        tab->clear_table();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clear.push_back(seconds(t));

        // The worst case of the removal: a names column chosen, every row goes.
        tab->load_excel();
        t.restart();
        tab->receiver_combo->setCurrentIndex(1);
        chooseNames.push_back(seconds(t));
        tab->clear_table();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (i == 0 && million) {
            // A million rows: the workbook ten times over, a tick then counted to its line.
            core::sheet::Table big;
            big.headings = alone.headings;
            for (int k = 0; k < 10; ++k)
                big.rows += alone.rows;
            tab->show_table(std::move(big));
            tab->handle_checkbox_click(0);
            tab->handle_checkbox_click(2);
            QApplication::processEvents();
            for (int k = 0; k < 3; ++k)
                if (!timeReport(tab->merge_report, pulse, bigWall, bigStall,
                                [tab] { tab->handle_checkbox_click(3); }))
                    return 1;
            tab->clear_table();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        if (i == 0) {
            // References, once: every cell laid out, and rows removed one signal each.
            t.restart();
            const QFontMetrics fm(tab->table->font());
            for (const QStringList &row : alone.rows)
                for (const QString &cell : row)
                    fm.horizontalAdvance(cell);
            naiveWidths = seconds(t);

            // Every second row of the first oneByOneRows marked, removed from the last.
            ExcelMergeTableModel one(alone.rows.mid(0, oneByOneRows), alone.headings);
            QTableView view;
            view.setModel(&one);
            view.show();
            t.restart();
            for (int r = oneByOneRows - 1; r >= 0; r -= 2)
                one.removeRow(r);
            oneByOne = seconds(t);
        }
    }
    const QJsonObject size{{"rows", rows}, {"columns", 6}};
    report("read (readTable alone)", read, size);
    report("load into the tab (read, model, widths, receiver list)", load, size);
    report("first paint after the load", paint, size);
    report("column widths alone", widths, size);
    report("choose the receiver column", choose, QJsonObject{{"rows", rows}, {"rows_left", left}});
    report("choose a names column (every row removed)", chooseNames,
           QJsonObject{{"rows", rows}, {"rows_left", 0}});
    report("merge (mergeMessages on the model's table)", merge, QJsonObject{{"texts", texts}});
    report("merge report after a typed key", keyWall, QJsonObject{{"texts", texts}});
    report("longest stall: merge report after a typed key", keyStall);
    report("merge report after a ticked column", tickWall, QJsonObject{{"texts", texts}});
    report("longest stall: merge report after a ticked column", tickStall);
    if (million) {
        report("merge report after a ticked column, 1,000,000 rows", bigWall, QJsonObject{{"rows", 1000000}});
        report("longest stall: merge report, 1,000,000 rows", bigStall);
    }
    report("rows dialog: every row saved as a workbook (pool thread)", {saveRows},
           QJsonObject{{"rows", savedRows}});
    report("clear the tab", clear, size);
    report("reference: every cell laid out for the widths", {naiveWidths}, size);
    report("reference: every second row removed one by one", {oneByOne},
           QJsonObject{{"rows", oneByOneRows}, {"removed", oneByOneRows / 2}});
    prompts::setAnswerer(nullptr);
    return 0;
}
