// Start-up as the executable runs it: the second-instance exit through the prompts seam, and a
// normal start that shows the login window and logs its start line.
#include "app_main.h"
#include "lib/single.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

int g_failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++g_failures;
}

QStringList g_visibleTitles;

// Runs once the program has made its application object: notes what is shown, then quits.
void closeSoon()
{
    QTimer::singleShot(200, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                g_visibleTitles << w->windowTitle();
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });
}

} // namespace

// A QtTest-style runner cannot be used: the program makes its own application object.
int main(int argc, char *argv[])
{
    // Nothing must answer an update check here.
    qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:1");

    {
        // Another instance holds the lock: the notice is shown and start-up ends with status 0.
        SingleInstance other(QStringLiteral("Vantoli_Plumora_UniqueKey"));
        check(!other.already_running(), "the first lock is taken");
        ScriptedPrompts prompts;
        LogCapture log;
        const int rc = plumora_main(argc, argv);
        check(rc == 0, "second instance exits with status 0");
        check(prompts.messages().size() == 1 &&
                  prompts.messages().first().contains(QStringLiteral("플루모라가 이미 실행 중입니다!")),
              "second instance shows the running notice");
        check(!log.contains(LogLevel::Info, QStringLiteral("플루모라 시작")), "second instance does not start");
        // Nothing answers here, so the check fails; that it was tried shows it runs before the lock.
        check(log.contains(LogLevel::Error, QStringLiteral("자동 업데이트 실패")),
              "second instance runs the update check first");
    }
    {
        // The lock is free again: the login window opens and the start line is logged.
        ScriptedPrompts prompts;
        LogCapture log;
        qAddPreRoutine(closeSoon);
        const int rc = plumora_main(argc, argv);
        check(rc == 0, "normal start ends with the event loop's status");
        check(prompts.messages().isEmpty(), "normal start shows no notice");
        check(log.contains(LogLevel::Info, QStringLiteral("플루모라 시작")), "normal start logs its start line");
        check(g_visibleTitles.contains(QStringLiteral("Plumora 로그인")), "the login window is shown");
    }
    std::printf("%d failure(s)\n", g_failures);
    return g_failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
