// The main window with a million recipients: the real panels on the offscreen platform against the
// stand-in service, every dialog and notice answered through the prompts seam. Timed as a user
// meets them: a paste of a million lines accepted, a .csv and an .xlsx file chosen, each until its
// report is shown; one row deleted; "초기화"; a send confirmed until the upload has finished and
// its report is shown. For each, the wall time, the longest stalls of the interface thread (a
// 2 ms timer's largest gaps) and the resident memory before, at peak and after.
//   bench_window DIR [--runs N] [--book ENTRIES] [--dwell MS] [--details] [--shots SHOTDIR] [--xclip]
// DIR holds the inputs of gen_inputs.py beside this file. Times are medians of the runs, memory
// the largest of the runs; "above empty" is measured from the empty list of the first run.
#include "common/bench_memory.h"
#include "config/kor.h"
#include "config/logger.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/dialog/paste_dialog.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "platform/memory.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_service.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/tabs/normal_send.h"
#include "ui/top_main_bar.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

namespace {

QElapsedTimer g_clock;

qint64 now()
{
    return g_clock.nsecsElapsed();
}

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

using bench::resetPeak;
using bench::statusMB;

// Runs the event loop until `done` holds or `timeoutMs` has passed; false on the time-out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Starts `args` (found on PATH) with posix_spawn, which does not copy this process's page tables
// as a fork does; a thread of its own waits for it to end.
void spawnDetached(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// The interface thread's pulse: a precise 2 ms timer; every gap between two ticks longer than 8 ms
// is kept. Work that runs without returning to the event loop shows as one gap.
class StallMonitor final : public QObject
{
public:
    struct Gap
    {
        qint64 from, to;
        double length() const { return seconds(to - from); }
        bool holds(qint64 t) const { return t > 0 && from <= t && t <= to; }
    };

    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
        m_last = now();
    }

    // Forgets the gaps so far; the next gap starts now.
    void restart()
    {
        m_gaps.clear();
        m_last = now();
    }
    void tick()
    {
        const qint64 t = now();
        if (t - m_last > 8000000)
            m_gaps.push_back({m_last, t});
        m_last = t;
    }
    // The longest gap that holds `t` (0 when none does), and the longest of every other.
    double holding(qint64 t) const
    {
        double longest = 0;
        for (const Gap &g : m_gaps)
            if (g.holds(t))
                longest = std::max(longest, g.length());
        return longest;
    }
    double besides(qint64 t) const
    {
        double longest = 0;
        for (const Gap &g : m_gaps)
            if (!g.holds(t))
                longest = std::max(longest, g.length());
        return longest;
    }
    double longestGap() const { return m_gaps.empty() ? 0 : longest(1).front().length(); }
    std::vector<Gap> longest(size_t n) const
    {
        std::vector<Gap> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Gap &a, const Gap &b) { return a.length() > b.length(); });
        sorted.resize(std::min(n, sorted.size()));
        return sorted;
    }

private:
    QTimer m_timer;
    qint64 m_last = 0;
    std::vector<Gap> m_gaps;
};

// The moments of one piece of work, on g_clock.
struct Marks
{
    qint64 start = 0;     // accepted, chosen, confirmed, clicked
    qint64 inserted = 0;  // the general list's rows inserted
    qint64 answered = 0;  // the send worker has the service's answer (its own thread)
    qint64 report = 0;    // the report notice shown
    qint64 dismissed = 0; // and closed again
    QString reportText;
};

struct Result
{
    std::vector<double> wall, main, other, extra;
    double before = 0, peak = 0, after = 0; // largest of the runs, MB
    double grown = 0;                       // after - before, the largest of the runs
    QStringList details;
};

struct Bench
{
    StallMonitor *monitor = nullptr;
    ScriptedPrompts *prompts = nullptr;
    MainWindow *window = nullptr;
    MessagePanelRight *panel = nullptr;
    GeneralSendTab *tab = nullptr;
    int dwellMs = 300;
    bool details = false;
    QString shots;      // with --shots: pictures of the screen while the window is busy
    QString shotName;   // of the work under way
    int shotsTaken = 0; // of it
    Marks marks;
    std::atomic<qint64> answeredAt{0};

    // A notice: the moment it is shown, then it stays open `dwellMs` (the user reading it) with
    // the event loop running, as the real modal's loop would.
    void pushNotice()
    {
        prompts->pushDialog([this](QDialog &d) {
            marks.report = now();
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                marks.reportText = box->text();
            d.show();
            settle(dwellMs);
            marks.dismissed = now();
            return int(QDialog::Accepted);
        });
    }

    bool waitForEnd(int timeoutMs = 300000)
    {
        const bool ok = waitUntil([this] { return marks.dismissed && window->isEnabled(); }, timeoutMs);
        settle(400); // deferred deletions, workers' threads ending
        monitor->tick();
        return ok;
    }

    QString label(const StallMonitor::Gap &g) const
    {
        QStringList holds;
        const std::map<const char *, qint64> at{{"start", marks.start},
                                                {"inserted", marks.inserted},
                                                {"answered", answeredAt.load()},
                                                {"report", marks.report},
                                                {"dismissed", marks.dismissed}};
        for (const auto &[name, t] : at)
            if (g.holds(t))
                holds << QString::fromLatin1(name);
        return QStringLiteral("%1 ms at +%2 ms%3")
            .arg(g.length() * 1000, 0, 'f', 1)
            .arg(double(g.from - marks.start) / 1e6, 0, 'f', 0)
            .arg(holds.isEmpty() ? QString() : QStringLiteral(" (") + holds.join(QLatin1Char(',')) + ')');
    }

    void finish(Result &r, double before, qint64 mainAt, double wall)
    {
        r.wall.push_back(wall);
        r.main.push_back(monitor->holding(mainAt));
        r.other.push_back(monitor->besides(mainAt));
        r.before = std::max(r.before, before);
        r.peak = std::max(r.peak, statusMB("VmHWM"));
        r.after = std::max(r.after, statusMB("VmRSS"));
        r.grown = std::max(r.grown, statusMB("VmRSS") - before);
        QStringList gaps;
        for (const StallMonitor::Gap &g : monitor->longest(4))
            gaps << label(g);
        r.details << gaps.join(QStringLiteral("; "));
    }

    // What the screen shows, a few times while the window is disabled for the work: the overlay
    // should be seen turning.
    void shoot()
    {
        if (shots.isEmpty() || shotName.isEmpty() || window->isEnabled() || shotsTaken >= 4)
            return;
        const QPixmap picture = window->screen()->grabWindow(window->winId());
        picture.save(QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(shotName).arg(++shotsTaken)));
    }

    double begin(const QString &name = QString())
    {
        shotName = name;
        shotsTaken = 0;
        settle(200);
        marks = Marks();
        answeredAt = 0;
        const double before = statusMB("VmRSS");
        resetPeak();
        monitor->restart();
        return before;
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int fail(const QString &why)
{
    std::fprintf(stderr, "bench_window: %s\n", qPrintable(why));
    return 1;
}

// The service's own handling time of the latest accepted send, from its log line.
double serviceSeconds(const StandInService &service)
{
    QFile f(QDir(service.dataDir()).filePath(QStringLiteral("service.log")));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression handled(QStringLiteral("sendsms\\.php.* 200 \\((\\d+) ms\\)"));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QRegularExpressionMatch m = handled.match(*it);
        if (m.hasMatch())
            return m.captured(1).toDouble() / 1000.0;
    }
    return -1;
}

// --rejects: imports of a million rows of which 30 % are not added (gen_inputs.py --rejects), and
// the save of those rows through "제외된 번호 저장" where the list has that button.
int rejectedRows(Bench &b, ScriptedPrompts &prompts, const QDir &inputs, int runs, double empty)
{
    const QString csvPath = inputs.filePath(QStringLiteral("rejects.csv"));
    const QString xlsxPath = inputs.filePath(QStringLiteral("rejects.xlsx"));
    if (!QFile::exists(csvPath) || !QFile::exists(xlsxPath)) {
        std::fprintf(stderr, "bench_window: run bench/window/gen_inputs.py %s --rejects first\n",
                     qPrintable(inputs.path()));
        return 2;
    }
    QPushButton *save = nullptr;
    for (QPushButton *button : b.tab->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("제외된 번호 저장"))
            save = button;
    QTemporaryDir out;
    Result csv, xlsx, saved, clear;
    int listed = 0;
    qint64 savedBytes = 0;
    const auto import = [&](Result &r, const QString &path) {
        const double before = b.begin(QFileInfo(path).suffix());
        prompts.pushFile(path);
        b.pushNotice();
        b.marks.start = now();
        b.tab->btn_excel->click();
        if (!b.waitForEnd())
            return false;
        b.finish(r, before, b.marks.inserted, seconds(b.marks.report - b.marks.start));
        listed = b.tab->model->rowCount();
        return true;
    };
    const auto clearList = [&] {
        const double before = b.begin();
        b.marks.start = now();
        b.tab->btn_clear->click();
        settle(400);
        b.monitor->tick();
        b.finish(clear, before, b.marks.start, seconds(now() - b.marks.start));
    };
    for (int run = 0; run < runs; ++run) {
        if (!import(csv, csvPath))
            return fail(QStringLiteral("the import of rejects.csv did not end"));
        if (save && save->isEnabled()) {
            const double before = b.begin(QStringLiteral("save"));
            const QString target = QDir(out.path()).filePath(QStringLiteral("rejected-%1.xlsx").arg(run));
            prompts.pushFile(target);
            b.pushNotice();
            b.marks.start = now();
            save->click();
            if (!b.waitForEnd())
                return fail(QStringLiteral("the save did not end"));
            b.finish(saved, before, b.marks.start, seconds(b.marks.report - b.marks.start));
            savedBytes = QFileInfo(target).size();
        }
        clearList();
        if (!import(xlsx, xlsxPath))
            return fail(QStringLiteral("the import of rejects.xlsx did not end"));
        clearList();
    }
    const auto ms = [](double s) { return QStringLiteral("%1 ms").arg(s * 1000, 0, 'f', 0); };
    const auto mb = [](double v) { return QStringLiteral("%1").arg(v, 0, 'f', 0); };
    std::printf(
        "window benchmark, rejected rows: %d rows added per import, %d run(s), empty list %.0f MB\n\n",
        listed, runs, empty);
    std::printf(
        "| work | wall | longest stall: the main part | otherwise | resident before / peak / after (MB) "
        "| above the empty list |\n|---|---|---|---|---|---|\n");
    const auto row = [&](const char *name, const Result &r, const QString &above) {
        std::printf("| %s | %s | %s | %s | %s / %s / %s | %s |\n", name, qPrintable(ms(median(r.wall))),
                    qPrintable(ms(median(r.main))), qPrintable(ms(median(r.other))), qPrintable(mb(r.before)),
                    qPrintable(mb(r.peak)), qPrintable(mb(r.after)), qPrintable(above));
    };
    row("rejects.csv chosen → report shown", csv,
        QStringLiteral("list %1 MB (the import's own %2)").arg(mb(csv.after - empty), mb(csv.grown)));
    row("rejects.xlsx chosen → report shown", xlsx,
        QStringLiteral("list %1 MB (the import's own %2)").arg(mb(xlsx.after - empty), mb(xlsx.grown)));
    if (save)
        row("\"제외된 번호 저장\" → report shown", saved,
            QStringLiteral("file %1 MB").arg(double(savedBytes) / 1048576.0, 0, 'f', 1));
    row("\"초기화\"", clear, QStringLiteral("after %1 MB").arg(mb(clear.after - empty)));
    if (b.details)
        for (const auto &[name, r] : std::vector<std::pair<const char *, const Result *>>{
                 {"csv", &csv}, {"xlsx", &xlsx}, {"save", &saved}, {"clear", &clear}})
            for (const QString &d : r->details)
                std::printf("  %-5s %s\n", name, qPrintable(d));
    std::fflush(stdout);
    prompts.clear();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    plat::returnLargeBlocksWhenFreed(); // as the program does first
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Log files and payload files go to a folder of the run's own.
    QTemporaryDir appData;
    qputenv("LOCALAPPDATA", appData.path().toUtf8());
    QApplication app(argc, argv);
    g_clock.start();
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.at(1).startsWith(QLatin1String("--"))) {
        std::fputs("usage: bench_window DIR [--runs N] [--book ENTRIES] [--dwell MS] [--details] [--shots "
                   "SHOTDIR] [--xclip] [--rejects]\n",
                   stderr);
        return 2;
    }
    const QDir inputs(args.at(1));
    const auto option = [&](const char *name, int fallback) {
        const int at = args.indexOf(QString::fromLatin1(name));
        return at > 0 ? std::max(1, args.value(at + 1).toInt()) : fallback;
    };
    const int runs = option("--runs", 3);
    const QString pastePath = inputs.filePath(QStringLiteral("paste.txt"));
    const QString csvPath = inputs.filePath(QStringLiteral("recipients.csv"));
    const QString xlsxPath = inputs.filePath(QStringLiteral("recipients.xlsx"));
    QString pasted;
    {
        QFile f(pastePath);
        if (!args.contains(QStringLiteral("--rejects")) &&
            (!f.open(QIODevice::ReadOnly) || !QFile::exists(csvPath) || !QFile::exists(xlsxPath))) {
            std::fprintf(stderr, "bench_window: run bench/window/gen_inputs.py %s first\n",
                         qPrintable(inputs.path()));
            return 2;
        }
        pasted = QString::fromUtf8(f.readAll());
    }
    const int lines = pasted.count(QLatin1Char('\n'));
    // With --xclip (under Xvfb, QT_QPA_PLATFORM=xcb) the text is held by xclip and pasted with a
    // Ctrl+V that xdotool types: the clipboard's own transfer is timed with the box.
    const bool xclip = app.arguments().contains(QStringLiteral("--xclip"));
    if (xclip && QGuiApplication::platformName() != QLatin1String("xcb"))
        return fail(QStringLiteral("--xclip needs QT_QPA_PLATFORM=xcb and an X server"));

    setup_logger();
    registerWorkerTypes();
    FontManager::instance();
    QApplication::setFont(FontManager::get_font(12));

    StandInService service;
    if (!service.start())
        return fail(service.error());
    service.exportEnvironment();
    const QString id = QStringLiteral("bench");
    const QStringList account{
        QStringLiteral("add-account"), QStringLiteral("--id"),       id,
        QStringLiteral("--password"),  QStringLiteral("bench-pw-1"), QStringLiteral("--company"),
        QStringLiteral("벤치상사"),    QStringLiteral("--pay-sms"),  QStringLiteral("15"),
        QStringLiteral("--sender"),    QStringLiteral("0212345678")};
    const QStringList money{QStringLiteral("set-money"), QStringLiteral("--id"), id,
                            QStringLiteral("--money"), QStringLiteral("100000000")};
    QByteArray shown;
    const int book = option("--book", 1000000);
    if (service.admin(account) != 0 || service.admin(money) != 0 ||
        (book > 1 && service.admin({QStringLiteral("seed-book"), QStringLiteral("--id"), id,
                                    QStringLiteral("--count"), QString::number(book)}) != 0) ||
        service.admin({QStringLiteral("show-account"), QStringLiteral("--id"), id}, &shown) != 0)
        return fail(QStringLiteral("the stand-in did not make the account"));
    const QJsonObject record = QJsonDocument::fromJson(shown).object();
    const QJsonObject user_data = buildUserData(record.value(QStringLiteral("myinfo")).toObject(),
                                                record.value(QStringLiteral("dealerinfo")).toObject());

    ScriptedPrompts prompts;
    StallMonitor monitor;
    MainWindow window(user_data, make_session());
    window.show();
    window.main_content->load_widget(QStringLiteral("msg"), QStringLiteral("sms"));
    Bench b;
    b.monitor = &monitor;
    b.prompts = &prompts;
    b.window = &window;
    b.panel = window.main_content->right_panel;
    b.tab = b.panel->tab1;
    b.dwellMs = option("--dwell", 300);
    b.details = args.contains(QStringLiteral("--details"));
    QTimer shooter;
    if (const int at = args.indexOf(QStringLiteral("--shots")); at > 0) {
        b.shots = args.value(at + 1);
        QDir().mkpath(b.shots);
        QObject::connect(&shooter, &QTimer::timeout, [&b] { b.shoot(); });
        shooter.start(400);
    }
    MessagePanelLeft *left = b.panel->left_panel;
    QObject::connect(b.tab->model, &QAbstractItemModel::rowsInserted, [&b] {
        if (!b.marks.inserted)
            b.marks.inserted = now();
    });
    settle(500);
    const double empty = statusMB("VmRSS");
    if (args.contains(QStringLiteral("--rejects")))
        return rejectedRows(b, prompts, inputs, runs, empty);

    Result paste, pasteBox, csv, xlsx, address, exported, remove, clear, send;
    QTemporaryDir exportDir;
    std::vector<double> serviceTimes, uploadTimes;
    int listed = 0;
    QStringList reports;

    const auto clearList = [&](Result &r) {
        const double before = b.begin();
        b.marks.start = now();
        b.tab->btn_clear->click();
        const double wall = seconds(now() - b.marks.start);
        settle(400);
        monitor.tick();
        b.finish(r, before, b.marks.start, wall);
    };
    const auto fileImport = [&](Result &r, const QString &path) {
        const double before = b.begin(QFileInfo(path).suffix());
        prompts.pushFile(path);
        b.pushNotice();
        b.marks.start = now();
        b.tab->btn_excel->click();
        if (!b.waitForEnd()) {
            fail(QStringLiteral("the import of %1 did not end").arg(path));
            return false;
        }
        b.finish(r, before, b.marks.inserted, seconds(b.marks.report - b.marks.start));
        listed = b.tab->model->rowCount();
        reports << b.marks.reportText;
        return true;
    };

    for (int run = 0; run < runs; ++run) {
        // The balance for a million messages at every run, as the bar shows it after a refresh.
        service.admin(money);
        window.top_bar->get_post_money();

        // Paste: the text put into the box through the clipboard, then "적용하기".
        {
            const double before = b.begin(QStringLiteral("paste"));
            qint64 boxStart = 0, boxEnd = 0;
            double boxStall = 0;
            prompts.pushDialog([&](QDialog &d) {
                auto *dialog = qobject_cast<PasteDialog *>(&d);
                d.show();
                settle(100);
                if (xclip) {
                    // xclip takes the selection and serves it from the background.
                    if (QProcess::execute(QStringLiteral("xclip"),
                                          {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-i"), pastePath}) != 0)
                        return int(QDialog::Rejected);
                    d.activateWindow();
                    dialog->text_edit->setFocus();
                    settle(200);
                }
                monitor.restart();
                boxStart = now();
                if (xclip) {
                    // Spawned without a fork of this large process, whose page tables' copy
                    // alone held the window 20-40 ms: only the program's own stalls count.
                    spawnDetached(
                        {"xdotool", "windowfocus", "--sync", std::to_string(d.winId()), "key", "ctrl+v"});
                    waitUntil(
                        [dialog] { return dialog->isHolding() || !dialog->get_pasted_text().isEmpty(); },
                        60000);
                } else {
                    QGuiApplication::clipboard()->setText(pasted);
                    dialog->text_edit->paste();
                }
                boxEnd = now();
                settle(300); // the box drawn with its text
                monitor.tick();
                boxStall = monitor.longestGap();
                QStringList boxGaps;
                for (const StallMonitor::Gap &g : monitor.longest(4))
                    boxGaps << QStringLiteral("%1 ms at +%2 ms%3")
                                   .arg(g.length() * 1000, 0, 'f', 1)
                                   .arg((g.from - boxStart) / 1000000)
                                   .arg(g.holds(boxEnd) ? QStringLiteral(" (in the box)") : QString());
                pasteBox.details << boxGaps.join(QStringLiteral("; "));
                monitor.restart();
                b.marks.start = now();
                dialog->btn_apply->click();
                return d.result();
            });
            b.pushNotice();
            b.tab->btn_excel_paste->click();
            if (!xclip)
                QGuiApplication::clipboard()->clear();
            else // taken back, so that xclip, which serves it in the background, ends
                QGuiApplication::clipboard()->setText(QString());
            if (!b.waitForEnd())
                return fail(QStringLiteral("the paste did not end"));
            pasteBox.wall.push_back(seconds(boxEnd - boxStart));
            pasteBox.main.push_back(boxStall);
            b.finish(paste, before, b.marks.inserted, seconds(b.marks.report - b.marks.start));
            paste.extra.push_back(b.monitor->holding(b.marks.start)); // the accept itself
            listed = b.tab->model->rowCount();
            reports << b.marks.reportText;
        }
        clearList(clear);

        if (!fileImport(csv, csvPath))
            return 1;
        // One row deleted: a click in the first row's "비고" cell.
        {
            const double before = b.begin();
            const QRect cell = b.tab->table->visualRect(b.tab->model->index(0, 2));
            b.marks.start = now();
            QTest::mouseClick(b.tab->table->viewport(), Qt::LeftButton, {}, cell.center());
            const double wall = seconds(now() - b.marks.start);
            settle(300);
            monitor.tick();
            b.finish(remove, before, b.marks.start, wall);
            if (b.tab->model->rowCount() != listed - 1)
                return fail(QStringLiteral("the click did not delete the row"));
        }
        clearList(clear);

        // The address book: "목록전체추가" of the whole book, in the dialog "주소록" opens.
        if (book > 1) {
            // The dialog shown and settled, `click` on it, then its worker waited for: the request
            // and the rows are a worker's; its report is shown and read inside.
            const auto inAddressBook = [&](const std::function<void(AddressBookDialog *)> &click) {
                prompts.pushDialog([&, click](QDialog &d) {
                    auto *dialog = qobject_cast<AddressBookDialog *>(&d);
                    d.show();
                    settle(300);
                    monitor.restart();
                    click(dialog);
                    waitUntil([dialog] { return !dialog->job; }, 300000);
                    settle(100);
                    return int(QDialog::Rejected);
                });
                b.pushNotice();
                b.tab->btn_address->click();
            };
            const double before = b.begin(QStringLiteral("address"));
            inAddressBook([&](AddressBookDialog *dialog) {
                b.marks.start = now();
                dialog->btn_all_add->click();
            });
            if (!b.waitForEnd())
                return fail(QStringLiteral("the address book's whole list did not arrive"));
            b.finish(address, before, b.marks.inserted, seconds(b.marks.report - b.marks.start));
            reports << b.marks.reportText;
            clearList(clear);

            // "엑셀저장" of the whole book, in the dialog "주소록" opens.
            const double exportBefore = b.begin(QStringLiteral("export"));
            const QString book = exportDir.filePath(QStringLiteral("book%1.xlsx").arg(run));
            inAddressBook([&](AddressBookDialog *dialog) {
                prompts.pushFile(book);
                b.marks.start = now();
                dialog->btn_excel->click();
            });
            if (!b.waitForEnd())
                return fail(QStringLiteral("the address book's export did not end"));
            b.finish(exported, exportBefore, b.marks.start, seconds(b.marks.report - b.marks.start));
            reports << b.marks.reportText;
            if (!QFileInfo(book).size())
                return fail(QStringLiteral("the address book's export wrote nothing"));
            QFile::remove(book);
        }

        if (!fileImport(xlsx, xlsxPath))
            return 1;

        // Send: text and sender set, "메시지 발송", the confirmation accepted.
        {
            left->content_edit->setPlainText(QStringLiteral("[이름]님, 이번 달 안내 드립니다."));
            if (left->sender_combo->currentData().toString() != QLatin1String("0212345678")) {
                const QSignalBlocker blocker(left->sender_combo);
                left->sender_combo->setCurrentIndex(
                    left->sender_combo->findData(QStringLiteral("0212345678")));
            }
            const int recipients = b.tab->model->rowCount();
            const double before = b.begin(QStringLiteral("send"));
            prompts.pushDialog([&](QDialog &) {
                monitor.restart();
                b.marks.start = now();
                return int(QDialog::Accepted);
            });
            b.pushNotice();
            b.panel->btn_send->click();
            if (!b.panel->thread)
                return fail(QStringLiteral("no send started: %1")
                                .arg(prompts.messages().value(prompts.messages().size() - 1)));
            QObject::connect(
                b.panel->thread, &MessageSenderThread::finished, b.panel->thread,
                [&b](const QJsonObject &) { b.answeredAt = now(); }, Qt::DirectConnection);
            QObject::connect(
                b.panel->thread, &MessageSenderThread::error, b.panel->thread,
                [&b](const QString &) { b.answeredAt = now(); }, Qt::DirectConnection);
            if (!b.waitForEnd())
                return fail(QStringLiteral("the send did not end"));
            b.marks.answered = b.answeredAt;
            const double own = serviceSeconds(service);
            serviceTimes.push_back(own);
            uploadTimes.push_back(seconds(b.marks.answered - b.marks.start) - own);
            b.finish(send, before, b.marks.start, seconds(b.marks.report - b.marks.start) - own);
            send.extra.push_back(seconds(b.marks.report - b.marks.answered));
            reports << b.marks.reportText;
            if (!b.marks.reportText.contains(QStringLiteral("총 %1 중 %1 건이 발송 되었습니다.")
                                                 .arg(QLocale(QLocale::English).toString(recipients))))
                return fail(QStringLiteral("the send was not reported as sent: ") + b.marks.reportText);
        }
    }

    // The table.
    const auto ms = [](double s) { return QStringLiteral("%1 ms").arg(s * 1000, 0, 'f', 0); };
    const auto mb = [](double v) { return QStringLiteral("%1").arg(v, 0, 'f', 0); };
    std::printf(
        "window benchmark: %d pasted lines, %d rows per import, %d run(s), empty list %.0f MB resident\n\n",
        lines, listed, runs, empty);
    std::printf("| work | wall | longest stall: %s | longest stall otherwise | resident before / peak / "
                "after (MB) | above the empty list |\n",
                "the main part");
    std::printf("|---|---|---|---|---|---|\n");
    const auto row = [&](const char *name, const Result &r, const char *mainName, double wall,
                         const QString &above) {
        std::printf("| %s | %s | %s %s | %s | %s / %s / %s | %s |\n", name, qPrintable(ms(wall)),
                    qPrintable(ms(median(r.main))), mainName, qPrintable(ms(median(r.other))),
                    qPrintable(mb(r.before)), qPrintable(mb(r.peak)), qPrintable(mb(r.after)),
                    qPrintable(above));
    };
    std::printf("| paste into the box (the clipboard's text, typed in by the box) | %s | %s | – | – | – |\n",
                qPrintable(ms(median(pasteBox.wall))), qPrintable(ms(median(pasteBox.main))));
    row("paste accepted → report shown", paste, "(insertion)", median(paste.wall),
        QStringLiteral("list %1 MB (the import's own %2)").arg(mb(paste.after - empty), mb(paste.grown)));
    row(".csv chosen → report shown", csv, "(insertion)", median(csv.wall),
        QStringLiteral("list %1 MB (the import's own %2)").arg(mb(csv.after - empty), mb(csv.grown)));
    row(".xlsx chosen → report shown", xlsx, "(insertion)", median(xlsx.wall),
        QStringLiteral("list %1 MB (the import's own %2)").arg(mb(xlsx.after - empty), mb(xlsx.grown)));
    if (book > 1)
        row("\"주소록\" → \"목록전체추가\" → report shown", address, "(request and insertion)",
            median(address.wall), QStringLiteral("list %1 MB").arg(mb(address.after - empty)));
    if (book > 1)
        row("\"주소록\" → \"엑셀저장\" (whole book) → report shown", exported, "(the click)",
            median(exported.wall), QStringLiteral("peak %1 MB").arg(mb(exported.peak - empty)));
    row("delete one row of a million", remove, "(the click)", median(remove.wall), QString());
    row("\"초기화\" of a million rows", clear, "(the click)", median(clear.wall),
        QStringLiteral("after %1 MB").arg(mb(clear.after - empty)));
    row("send confirmed → upload finished", send, "(record)", median(uploadTimes),
        QStringLiteral("peak %1 MB").arg(mb(send.peak - empty)));
    std::printf("\nsend: the stand-in's own handling %.2f s (not counted above); answer → report shown %s; "
                "confirmed → report shown without the stand-in %s. Paste: the accept itself stalls %s.\n",
                median(serviceTimes), qPrintable(ms(median(send.extra))), qPrintable(ms(median(send.wall))),
                qPrintable(ms(median(paste.extra))));
    if (b.details) {
        std::printf("\nlongest gaps of each run (from the start of the work):\n");
        for (const auto &[name, r] :
             std::vector<std::pair<const char *, const Result *>>{{"box", &pasteBox},
                                                                  {"paste", &paste},
                                                                  {"csv", &csv},
                                                                  {"xlsx", &xlsx},
                                                                  {"address", &address},
                                                                  {"export", &exported},
                                                                  {"delete", &remove},
                                                                  {"clear", &clear},
                                                                  {"send", &send}})
            for (const QString &d : r->details)
                std::printf("  %-7s %s\n", name, qPrintable(d));
        std::printf("\nreports:\n");
        for (const QString &r : reports)
            std::printf("  %s\n", qPrintable(QString(r).simplified()));
    }
    std::fflush(stdout);
    prompts.clear();
    return 0;
}
