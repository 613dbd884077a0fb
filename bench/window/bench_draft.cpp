// The draft of a main window holding a million recipients: the coalesced write as the window makes
// it (the interface thread's share, the worker's, the file's size, the peak memory above the full
// list) and the same draft read back and offered after a login. Prints one table of medians.
#include "common/bench_memory.h"
#include "config/kor.h"
#include "config/logger.h"
#include "core/draft/draft.h"
#include "lib/draft_store.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "platform/memory.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_service.h"
#include "ui/draft_controller.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/tabs/normal_send.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QElapsedTimer g_clock;

using bench::resetPeak;
using bench::statusMB;

// The longest gap between two ticks of a precise 2 ms timer while `work` runs the event loop.
class Pulse final : public QObject
{
public:
    Pulse()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        // The first tick only sets m_last, as 0 means no tick yet. Ticks at 10, 12 and 31 ms give
        // gaps of 2 and 19, so 19 is kept.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 t = g_clock.nsecsElapsed();
            if (m_last > 0)
                m_longest = std::max(m_longest, t - m_last);
            m_last = t;
        });
    }
    // Clearing m_last keeps the idle time since the previous use from counting as a gap.
    void start()
    {
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // A gap still open when the timer stops is not counted, since only a tick closes one.
    double stopMs()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    qint64 m_last = 0, m_longest = 0;
};

// Takes a copy, so the caller's order is untouched. An even count gives the upper middle value: 1,
// 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    plat::returnLargeBlocksWhenFreed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appData;
    // Set before the logger and the windows exist, so code that looks up LOCALAPPDATA finds a
    // folder that is removed when main ends.
    qputenv("LOCALAPPDATA", appData.path().toUtf8());
    QApplication app(argc, argv);
    g_clock.start();
    const QStringList args = app.arguments();
    const int rowsAt = args.indexOf(QStringLiteral("--rows"));
    const int runsAt = args.indexOf(QStringLiteral("--runs"));
    // indexOf gives -1 when the option is absent, which selects the default. An option with
    // nothing after it reads as 0: no rows, but still one run.
    const int rows = rowsAt > 0 ? args.value(rowsAt + 1).toInt() : 1000000;
    const int runs = runsAt > 0 ? std::max(1, args.value(runsAt + 1).toInt()) : 5;

    setup_logger();
    registerWorkerTypes();
    FontManager::instance();
    StandInService service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_draft: %s\n", qPrintable(service.error()));
        return 1;
    }
    service.exportEnvironment();
    QByteArray shown;
    // The account is shown only if adding it succeeded, and the JSON left in `shown` supplies the
    // user data for every window below.
    if (service.admin({"add-account", "--id", "draft", "--password", "draft-pw-1", "--money", "100000000",
                       "--pay-sms", "15", "--sender", "0212345678"}) != 0 ||
        service.admin({"show-account", "--id", "draft"}, &shown) != 0) {
        std::fprintf(stderr, "bench_draft: the stand-in did not make the account\n");
        return 1;
    }
    const QJsonObject record = QJsonDocument::fromJson(shown).object();
    const QJsonObject user_data = buildUserData(record.value(QStringLiteral("myinfo")).toObject(),
                                                record.value(QStringLiteral("dealerinfo")).toObject());

    ScriptedPrompts prompts;
    Pulse pulse;
    std::vector<double> uiMs, totalMs, peakAbove, fileMB, readMs, restoreMs;
    for (int run = 0; run < runs; ++run) {
        auto *window = new MainWindow(user_data, make_session());
        window->show();
        MessagePanelRight *panel = window->main_content->right_panel;
        panel->left_panel->content_edit->setPlainText(QStringLiteral("[이름]님 안녕하세요. 초안 벤치마크"));
        QVector<core::RecipientPair> pairs;
        pairs.reserve(rows);
        // Each row is distinct: row 0 gets 01010000000 and row 999999 gets 01010999999, both 11
        // digits long.
        for (int i = 0; i < rows; ++i)
            pairs.push_back({QStringLiteral("이름%1").arg(i), QStringLiteral("010%1").arg(10000000 + i)});
        panel->tab1->model->appendRecipients(pairs);
        // Lets go of the local list before memory is sampled, so that the baseline does not count
        // it as a second holder of the rows.
        pairs = {};
        DraftController *drafts = window->main_content->drafts;
        // Writes and events caused by filling the window are finished first, so they fall outside
        // the measured save.
        drafts::waitForWrites();
        QCoreApplication::processEvents();

        // The write as the quiet timer starts it: the longest stall while it runs, the memory.
        const QString path = drafts->path();
        // The poll below takes the file's existence as the sign of a new write, so an older file
        // would end the loop at its first tick.
        QFile::remove(path);
        const double before = statusMB("VmRSS");
        resetPeak();
        pulse.start();
        drafts->schedule_save();
        // The save is awaited in an event loop because the pulse can tick, and so see a stall,
        // only while events are handled.
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (QFileInfo::exists(path))
                loop.quit();
        });
        poll.start();
        loop.exec();
        // Waits for the writer itself before the peak and the file's size are read, rather than
        // relying on the file having appeared.
        drafts::waitForWrites();
        uiMs.push_back(pulse.stopMs());
        peakAbove.push_back(statusMB("VmHWM") - before);
        fileMB.push_back(double(QFileInfo(path).size()) / 1e6);
        // The whole work of one write, the interface thread's share and the worker's, end to end.
        panel->left_panel->content_edit->appendPlainText(QStringLiteral("."));
        QElapsedTimer whole;
        whole.start();
        drafts->flush();
        totalMs.push_back(double(whole.nsecsElapsed()) / 1e6);

        // Read back and put into a fresh window through the offer.
        QElapsedTimer t;
        t.start();
        // Loaded while the first window still exists, because `drafts` is reached through it and
        // is not used once the window is deleted.
        const auto loaded =
            drafts::loadDraft(drafts->path(), jsonText(user_data.value(QStringLiteral("usercode"))));
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        window->close();
        // Deleted before the second window is made, so two full lists are not held at once.
        delete window;
        auto *again = new MainWindow(user_data, make_session());
        again->show();
        // The answer is queued before the offer is made, as nobody is there to click.
        prompts.pushClick(QStringLiteral("불러오기"));
        pulse.start();
        t.restart();
        again->main_content->drafts->offer_restore();
        restoreMs.push_back(double(t.nsecsElapsed()) / 1e6);
        pulse.stopMs();
        // `loaded` is tested first, which guards the access to its phones. A partial restore would
        // otherwise pass as a fast one.
        if (!loaded || loaded->phones.size() != rows ||
            again->main_content->right_panel->tab1->model->rowCount() != rows) {
            std::fprintf(stderr, "bench_draft: the draft did not come back whole (%d read, %d shown)\n",
                         loaded ? int(loaded->phones.size()) : -1,
                         again->main_content->right_panel->tab1->model->rowCount());
            return 1;
        }
        // Done after the check, so that the next run does not begin with this run's draft.
        again->main_content->drafts->discard();
        drafts::waitForWrites();
        again->close();
        delete again;
        QCoreApplication::processEvents();
    }
    std::printf("| %d rows, %d runs (medians; memory the largest) | value |\n|---|---|\n", rows, runs);
    std::printf("| write: longest interface stall (the rows' copy included) | %.1f ms |\n", median(uiMs));
    std::printf("| write: the whole work, rows copied to file in place | %.0f ms |\n", median(totalMs));
    // The largest is reported here instead of the median. The vector cannot be empty, as at least
    // one run is made.
    std::printf("| write: extra peak resident memory | %.0f MB |\n",
                *std::max_element(peakAbove.begin(), peakAbove.end()));
    std::printf("| draft file | %.1f MB |\n", median(fileMB));
    std::printf("| read and check (login) | %.0f ms |\n", median(readMs));
    std::printf("| offer answered to everything restored (interface thread) | %.0f ms |\n",
                median(restoreMs));
    return 0;
}
