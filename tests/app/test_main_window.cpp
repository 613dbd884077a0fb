// The main window: its menu with the hidden type buttons, the central area keeping its panels, the
// page hosts and their load logger, and the idle countdown with what does and does not reset it.
#include "config/cfg.h"
#include "lib/btnmake.h"
#include "lib/func.h"
#include "lib/login.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/bottom_bar.h"
#include "ui/login_window.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/top_main_bar.h"
#include "ui/top_menu_bar.h"
#include "ui/web_page_loader.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

// Builds a real MainWindow in each test, drives it with simulated clicks, key presses and direct
// calls to tick(), then reads the public members of its bars, menu and panels. Each test gets its
// window from newMainWindow(), which repeats the steps of a login, so the tests start with the
// message panels on show. The tests share only m_opener, which records opened addresses and is
// emptied after each test. Where a window or page should go away, a QPointer tells hidden from
// deleted, and deferred deletes are flushed before the check.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each test function and each data row, even when a check has failed,
    // so tests leave their windows for it to remove.
    void cleanup();

    void layout();
    // Qt Test pairs a function with its _data twin by name and runs it once per row, so the two
    // must be renamed together.
    void viewFlags_data();
    void viewFlags();
    void menuImages();
    void pageAndBackKeepsPanels();
    void pageButtonTwiceMakesTwoHosts();
    void loadLoggerFirstLoadOnly_data();
    void loadLoggerFirstLoadOnly();
    void noticeBoardButton();

    void countdownLabel();
    void countdownToZeroReturnsToLogin();
    void activity_data();
    void activity();
    void logoutButton();
    void idleLogoutUnderAnOpenNotice();
    void chargeButton();

private:
    // Without dealerinfo no view flag is set, and a type without a flag counts as shown.
    MainWindow *newMainWindow(const QJsonObject &dealerinfo = {});
    // Created once in initTestCase() and shared by all tests, so addresses left in it would show
    // up in the next test's comparison.
    std::unique_ptr<testhelp::FakeOpener> m_opener;
};

namespace {

// What the login does after building the window: the keep-alive page, then the first panels.
void openAsLoginDoes(MainWindow *w)
{
    // The order matters: the panels are asked for last, so they replace the keep-alive page and
    // are what a test finds first.
    w->main_content->load_widget(QStringLiteral("web"),
                                 cfg::HOME_URL() + QStringLiteral("/appweb2/keepalive.php"),
                                 {{QStringLiteral("USER_AGENT"), cfg::USER_AGENT}},
                                 {{QStringLiteral("usercode"), QStringLiteral("U100")},
                                  {QStringLiteral("userid"), QStringLiteral("tester")}});
    w->main_content->load_widget(QStringLiteral("msg"), w->user_data.value("defaultmenu").toString());
    // isVisible() is false for every child until the top-level window is shown, so the visibility
    // checks depend on this call.
    w->show();
}

// Takes a key of the buttons map, such as "sms" or "menuBtn4". An unknown key yields a null
// button, which cannot be clicked; menuBtn8 is not in the map and is clicked through its own
// member.
void clickMenu(MainWindow *w, const QString &key)
{
    QTest::mouseClick(w->top_menu->buttons.value(key), Qt::LeftButton);
}

// Runs n seconds of countdown at once by calling the timer's step directly, so an hour costs no
// waiting.
void tickTimes(BottomBar *bar, int n)
{
    for (int i = 0; i < n; ++i)
        bar->tick();
}

} // namespace

// Runs once, before any window exists. Expected addresses in the tests are built from
// cfg::HOME_URL() rather than written out, so they follow the value set here.
void TestMainWindow::initTestCase()
{
    m_opener = std::make_unique<testhelp::FakeOpener>();
    // Nothing listens here: page loads fail at once and no test reaches off this machine.
    qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:1");
}

void TestMainWindow::cleanup()
{
    // The windows go before the list is cleared, so an address opened while they close cannot leak
    // into the next test.
    testhelp::deleteProgramWindows();
    m_opener->clear();
}

MainWindow *TestMainWindow::newMainWindow(const QJsonObject &dealerinfo)
{
    // The amounts are strings, as the checks in layout() expect: "15000" stays a string in the
    // right panel, and only the account bar's label formats it, as 15,000.
    const QJsonObject myinfo{{"usercode", "U100"}, {"userid", "tester"}, {"company", "테스트상사"},
                             {"money", "15000"},   {"pay_sms", "15"},    {"pay_lms", "45"},
                             {"pay_mms", "120"}};
    auto *w = new MainWindow(buildUserData(myinfo, dealerinfo), make_session());
    openAsLoginDoes(w);
    return w;
}

void TestMainWindow::layout()
{
    MainWindow *w = newMainWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("Plumora"));
    QCOMPARE(w->size(), QSize(1024, 800));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->top_bar->height(), 40);
    QCOMPARE(w->top_menu->height(), 65);
    QCOMPARE(w->bottom_bar->height(), 35);
    // QRect::bottom() is top + height - 1, so a strict comparison still lets neighbours touch: a
    // bar 40 high at y = 0 has its bottom at 39, and the next may start at 40.
    QVERIFY(w->top_bar->geometry().bottom() < w->top_menu->geometry().top());
    QVERIFY(w->top_menu->geometry().bottom() < w->main_content->geometry().top());
    QVERIFY(w->main_content->geometry().bottom() < w->bottom_bar->geometry().top());
    QCOMPARE(w->main_content->left_panel->objectName(), QStringLiteral("messagePanelLeft"));
    QCOMPARE(w->main_content->left_panel->width(), 250);
    QCOMPARE(w->main_content->right_panel->objectName(), QStringLiteral("MessagePanelRight"));
    QCOMPARE(w->main_content->right_panel->main_window, w);
    QCOMPARE(w->main_content->right_panel->left_panel, w->main_content->left_panel);
    QCOMPARE(w->main_content->left_panel->usercode, QStringLiteral("U100"));
    QCOMPARE(w->top_bar->user_label->text(), QStringLiteral("테스트상사님의 잔액 : 15,000 원"));
    QCOMPARE(w->main_content->right_panel->money, QJsonValue(QStringLiteral("15000")));
    // Checked on its own because the loop below covers only the buttons map, which leaves this
    // button out.
    QCOMPARE(w->top_menu->menu_btn8->size(), QSize(50, 50));
    for (MakeButton *b : w->top_menu->buttons)
        QCOMPARE(b->size(), QSize(50, 50));
}

// Each row gives the dealer's flags, the type expected to be active and the buttons expected to be
// hidden. The rows show that only "N" hides: with sms "N", lms "Y" and no flag for mms, lms
// becomes active and mms stays visible.
void TestMainWindow::viewFlags_data()
{
    QTest::addColumn<QJsonObject>("dealerinfo");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("all shown") << QJsonObject{{"view_sms", "Y"}, {"view_lms", "Y"}, {"view_mms", "Y"}}
                               << "sms" << QStringList();
    QTest::newRow("sms hidden") << QJsonObject{{"view_sms", "N"}, {"view_lms", "Y"}} << "lms"
                                << QStringList{"sms"};
    QTest::newRow("lms hidden only") << QJsonObject{{"view_lms", "N"}} << "sms" << QStringList{"lms"};
    QTest::newRow("all hidden: sms counts as active")
        << QJsonObject{{"view_sms", "N"}, {"view_lms", "N"}, {"view_mms", "N"}} << "sms"
        << QStringList{"sms", "lms", "mms"};
}

void TestMainWindow::viewFlags()
{
    QFETCH(QJsonObject, dealerinfo);
    QFETCH(QString, active);
    QFETCH(QStringList, hidden);
    MainWindow *w = newMainWindow(dealerinfo);
    // Hidden buttons stay in the map, so the count is 7 in every row.
    QCOMPARE(w->top_menu->buttons.size(), 7);
    for (auto it = w->top_menu->buttons.begin(); it != w->top_menu->buttons.end(); ++it) {
        QCOMPARE(it.value()->isVisible(), !hidden.contains(it.key()));
        // Visible and active are checked apart, because in the last row the sms button is active
        // although it is hidden.
        QCOMPARE(it.value()->active, it.key() == active);
    }
    QVERIFY(w->top_menu->menu_btn8->isVisible());
    // The menu, the content area and the left panel each keep their own idea of the type, and all
    // three must agree after opening.
    QCOMPARE(w->main_content->panel_type, active);
    QCOMPARE(w->main_content->left_panel->panel_type, active);
}

void TestMainWindow::menuImages()
{
    MainWindow *w = newMainWindow();
    MakeButton *sms = w->top_menu->buttons.value("sms");
    MakeButton *lms = w->top_menu->buttons.value("lms");
    const QString lmsNormal = resource_path(QStringLiteral("img/menu/topmenubtn2.png"));
    const QString lmsOver = resource_path(QStringLiteral("img/menu/topmenubtn2over.png"));
    QCOMPARE(lms->normal_image, lmsNormal);
    QCOMPARE(lms->hover_image, lmsOver);
    // menu_images keeps the relative path, while the buttons' image members hold what
    // resource_path() returns for it.
    QCOMPARE(w->top_menu->menu_images.value("menuBtn8").second,
             QStringLiteral("img/menu/topmenubtn8over.png"));

    // Hover shows the second image on an inactive button only; the active one keeps it.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCOMPARE(lms->shownImage(), lmsNormal);
    // sendEvent() delivers the event before it returns, so hovering needs neither a real cursor
    // nor a wait.
    QCoreApplication::sendEvent(lms, &enter);
    QCOMPARE(lms->shownImage(), lmsOver);
    QVERIFY(lms->styleSheet().contains(lmsOver));
    QCoreApplication::sendEvent(lms, &leave);
    QCOMPARE(lms->shownImage(), lmsNormal);
    QVERIFY(sms->active);
    QCoreApplication::sendEvent(sms, &enter);
    QCoreApplication::sendEvent(sms, &leave);
    QCOMPARE(sms->shownImage(), sms->hover_image);

    // A click moves the active mark; clicking the active button again shows its content anew.
    clickMenu(w, "lms");
    QVERIFY(lms->active && !sms->active);
    QCOMPARE(sms->shownImage(), sms->normal_image);
    QCOMPARE(w->main_content->left_panel->panel_type, QStringLiteral("lms"));
    // The spy is created after the first click, so it counts only the click on the button that is
    // already active.
    QSignalSpy requested(w->top_menu, &TopMenuBar::page_requested);
    clickMenu(w, "lms");
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first().first().toString(), QStringLiteral("lms"));
}

void TestMainWindow::pageAndBackKeepsPanels()
{
    MainWindow *w = newMainWindow();
    MainContent *content = w->main_content;
    // A QPointer turns null when its object is deleted, so the later checks prove that the same
    // panels came back and not new ones.
    QPointer<MessagePanelLeft> left = content->left_panel;
    QPointer<MessagePanelRight> right = content->right_panel;
    auto *typed = new QLineEdit(left); // stands for what the user wrote in the editor
    typed->setText(QStringLiteral("보낼 문자"));
    // A number where the account data holds the string "15000": if the panel were filled again
    // from that data, the 777 would be lost.
    right->money = QJsonValue(777);

    clickMenu(w, "menuBtn4");
    QVERIFY(content->current_widget != nullptr);
    QVERIFY(content->current_widget->isVisible());
    QVERIFY(!left->isVisible() && !right->isVisible());
    QPointer<WebPageLoader> host = content->current_widget;

    clickMenu(w, "sms");
    QVERIFY(content->current_widget == nullptr);
    // The content area lets go of the page host at once, but the object itself is deleted later,
    // so the flush has to come before the null check.
    testhelp::flushDeferredDeletes();
    QVERIFY(host.isNull());
    QVERIFY(!left.isNull() && !right.isNull());
    QCOMPARE(content->left_panel, left.data());
    QCOMPARE(content->right_panel, right.data());
    QVERIFY(left->isVisible() && right->isVisible());
    QCOMPARE(typed->text(), QStringLiteral("보낼 문자"));
    QCOMPARE(right->money, QJsonValue(777));
    QVERIFY(w->top_menu->buttons.value("sms")->active);
    QVERIFY(!w->top_menu->buttons.value("menuBtn4")->active);

    // The panels asked for without a type show the SMS form.
    clickMenu(w, "lms");
    // Switching to lms first makes the fallback to sms below a change that can be seen.
    QCOMPARE(left->panel_type, QStringLiteral("lms"));
    content->load_widget(QStringLiteral("msg"), QString());
    QCOMPARE(content->panel_type, QStringLiteral("sms"));
    QCOMPARE(left->panel_type, QStringLiteral("sms"));
    QVERIFY(left->isVisible() && right->isVisible());
}

void TestMainWindow::pageButtonTwiceMakesTwoHosts()
{
    MainWindow *w = newMainWindow();
    clickMenu(w, "menuBtn5");
    QPointer<WebPageLoader> first = w->main_content->current_widget;
    QVERIFY(first);
    clickMenu(w, "menuBtn5");
    QPointer<WebPageLoader> second = w->main_content->current_widget;
    QVERIFY(second && second != first);
    // The two hosts are compared before this flush. Afterwards the first must be gone, while the
    // second, still in use, must survive the same flush.
    testhelp::flushDeferredDeletes();
    QVERIFY(first.isNull());
    QVERIFY(second);
    QVERIFY(w->top_menu->buttons.value("menuBtn5")->active);
}

// The ok column is the result of the first load, the only one that may be logged.
void TestMainWindow::loadLoggerFirstLoadOnly_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::newRow("menuBtn4 loaded") << "menuBtn4"
                                     << "/appweb2/msglist.html" << true;
    QTest::newRow("menuBtn5 failed") << "menuBtn5"
                                     << "/appweb2/orderlist.html" << false;
    QTest::newRow("menuBtn6 loaded") << "menuBtn6"
                                     << "/appweb2/myuser.html" << true;
    QTest::newRow("menuBtn7 failed") << "menuBtn7"
                                     << "/appweb2/myinfo.html" << false;
}

void TestMainWindow::loadLoggerFirstLoadOnly()
{
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(bool, ok);
    MainWindow *w = newMainWindow();
    clickMenu(w, key);
    WebPageLoader *host = w->main_content->current_widget;
    QVERIFY(host);
    // The load result is driven here, so that the test does not depend on what the page does.
    LogCapture log;
    const QString expected = cfg::HOME_URL() + path +
                             (ok ? QStringLiteral(" 페이지 로드됨") : QStringLiteral(" 페이지 로드 실패"));
    // Three results in turn: for ok = true they are true, false, true. The opposite one in the
    // middle would log at the other level, and the repeat would log the same line twice.
    emit host->webview->loadFinished(ok);
    emit host->webview->loadFinished(!ok);
    emit host->webview->loadFinished(ok);
    const LogLevel level = ok ? LogLevel::Debug : LogLevel::Error;
    // The filter keeps only the messages about page loads, so other log output at this level does
    // not disturb the exact comparison.
    QCOMPARE(log.messages(level).filter(QStringLiteral("페이지 로드")), QStringList{expected});
    QCOMPARE(log.messages(ok ? LogLevel::Error : LogLevel::Debug).filter(QStringLiteral("페이지 로드")),
             QStringList());
}

void TestMainWindow::noticeBoardButton()
{
    MainWindow *w = newMainWindow();
    clickMenu(w, "menuBtn6");
    WebPageLoader *host = w->main_content->current_widget;
    // Moves the countdown to 3590, so that a reset to 3600 by the click would be noticed.
    tickTimes(w->bottom_bar, 10);
    QTest::mouseClick(w->top_menu->menu_btn8, Qt::LeftButton);
    // Retries while the event loop runs, so the address may be opened some time after the click.
    QTRY_COMPARE(m_opener->opened(),
                 QStringList{cfg::HOME_URL() + QStringLiteral("/rboard/rboard.html?db=notice")});
    QCOMPARE(w->main_content->current_widget, host);
    QVERIFY(w->top_menu->buttons.value("menuBtn6")->active);
    QVERIFY(!w->top_menu->buttons.contains("menuBtn8"));
    QCOMPARE(w->bottom_bar->remaining_seconds, 3590); // it does not count as activity
}

// ---- the idle countdown -----------------------------------------------------------------------

void TestMainWindow::countdownLabel()
{
    MainWindow *w = newMainWindow();
    BottomBar *bar = w->bottom_bar;
    // The starting text has its own form; the longer wording appears with the first tick.
    QCOMPARE(bar->timer_label->text(), QStringLiteral("60:00"));
    QVERIFY(bar->timer->isActive());
    QCOMPARE(bar->timer->interval(), 1000);
    bar->tick();
    QCOMPARE(bar->timer_label->text(), QStringLiteral("로그인 유지 시간: 59 : 59"));
    tickTimes(bar, 3000);
    // One tick and then 3000 leave 3600 - 3001 = 599 seconds, which is 9 minutes 59 and shows that
    // minutes are padded to two digits.
    QCOMPARE(bar->remaining_seconds, 599);
    QCOMPARE(bar->timer_label->text(), QStringLiteral("로그인 유지 시간: 09 : 59"));
    QCOMPARE(BottomBar::countdown_text(605), QStringLiteral("로그인 유지 시간: 10 : 05"));
    QCOMPARE(BottomBar::countdown_text(59), QStringLiteral("로그인 유지 시간: 00 : 59"));

    // A reset shows at the next tick.
    w->reset_logout_timer();
    // The reset changes the seconds at once but leaves the label alone; the next tick takes 3600
    // to 3599 and writes 59 : 59.
    QCOMPARE(bar->remaining_seconds, 3600);
    bar->tick();
    QCOMPARE(bar->timer_label->text(), QStringLiteral("로그인 유지 시간: 59 : 59"));
}

void TestMainWindow::countdownToZeroReturnsToLogin()
{
    MainWindow *w = newMainWindow();
    QPointer<MainWindow> main = w;
    BottomBar *bar = w->bottom_bar;
    // Must be watching before the countdown ends, since it counts the login windows visible at the
    // moment w closes.
    testhelp::VisibleAtClose<LoginWindow> replacedBy(w);
    QSignalSpy logout(bar, &BottomBar::logout_requested);
    // Stops one second short, to show that nothing happens before zero is reached.
    tickTimes(bar, 3599);
    QCOMPARE(logout.size(), 0);
    QVERIFY(testhelp::topLevel<LoginWindow>().isEmpty());
    bar->tick();
    QCOMPARE(bar->timer_label->text(), QStringLiteral("로그인 유지 시간: 00 : 00"));
    QCOMPARE(logout.size(), 1);
    QVERIFY(!bar->timer->isActive());
    QCOMPARE(testhelp::topLevel<LoginWindow>().size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(replacedBy.count, 1); // the login window was on screen before this one closed

    // A stopped countdown counts no further and opens no second login window.
    tickTimes(bar, 3600);
    // The window is closed but not yet deleted here, so bar is still valid. After the flush below,
    // neither bar nor w may be used.
    QCOMPARE(logout.size(), 1);
    testhelp::flushDeferredDeletes();
    QVERIFY(main.isNull());
    QCOMPARE(testhelp::topLevel<LoginWindow>().size(), 1);
}

// The what column picks the branch in activity(), so a new row needs a branch of the same name, or
// it tests no input at all.
void TestMainWindow::activity_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("resets");
    QTest::newRow("press in the editor panel") << "press-left" << true;
    QTest::newRow("press in the recipients panel") << "press-right" << true;
    QTest::newRow("press on the account bar") << "press-bar" << true;
    QTest::newRow("key press to the window") << "key-window" << true;
    QTest::newRow("key press in the editor panel") << "key-left" << true;
    QTest::newRow("menu button") << "menu" << true;
    QTest::newRow("mouse move") << "move" << false;
    QTest::newRow("wheel") << "wheel" << false;
    QTest::newRow("press in a dialog window") << "press-dialog" << false;
    QTest::newRow("key press in a dialog window") << "key-dialog" << false;
}

void TestMainWindow::activity()
{
    QFETCH(QString, what);
    QFETCH(bool, resets);
    MainWindow *w = newMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    MessagePanelLeft *left = w->main_content->left_panel;
    auto *editor = new QLineEdit(left); // a widget inside the panel, as its editors will be
    // A line edit accepts the letter key itself, so the key does not travel on to its parent; the
    // panel learns of it through this filter.
    editor->installEventFilter(left);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    editor->show();
    tickTimes(w->bottom_bar, 100);

    if (what == "press-left") {
        QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(20, 200));
    } else if (what == "press-right") {
        QTest::mouseClick(w->main_content->right_panel, Qt::LeftButton, {}, QPoint(50, 50));
    } else if (what == "press-bar") {
        QTest::mouseClick(w->top_bar->user_label, Qt::LeftButton);
    } else if (what == "key-window") {
        QTest::keyClick(w, Qt::Key_F5);
    } else if (what == "key-left") {
        QTest::keyClick(editor, Qt::Key_A);
    } else if (what == "menu") {
        clickMenu(w, "mms");
    } else if (what == "move") {
        QTest::mouseMove(left, QPoint(30, 30));
        QTest::mouseMove(left, QPoint(60, 90));
        // Sent straight to the window, so that it receives a move event whatever the platform does
        // with the simulated cursor.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    } else if (what == "wheel") {
        // An angle delta of 120 is one notch of an ordinary mouse wheel.
        QWheelEvent wheel(QPointF(30, 30), QPointF(w->mapToGlobal(QPoint(30, 30))), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(left, &wheel);
    } else if (what == "press-dialog" || what == "key-dialog") {
        // The dialog is a child of the window yet a window of its own, and input there must not
        // count as activity. Living on the stack, it is gone before the final check.
        QDialog dialog(w);
        auto *field = new QLineEdit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (what == "press-dialog")
            QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(field, Qt::Key_B);
    }
    // The 100 ticks left 3500 seconds; a reset puts back the full 3600.
    QCOMPARE(w->bottom_bar->remaining_seconds, resets ? 3600 : 3500);
}

void TestMainWindow::logoutButton()
{
    MainWindow *w = newMainWindow();
    QPointer<MainWindow> main = w;
    testhelp::VisibleAtClose<LoginWindow> replacedBy(w);
    QTest::mouseClick(w->bottom_bar->logout_button, Qt::LeftButton);
    // w can still be read here because its deletion is deferred until the flush further down.
    QVERIFY(!w->bottom_bar->timer->isActive());
    QCOMPARE(testhelp::topLevel<LoginWindow>().size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(replacedBy.count, 1);
    testhelp::flushDeferredDeletes();
    QVERIFY(main.isNull());
    // Nothing of the old window is left to count down: a real tick later there is still one login window.
    QTest::qWait(1100);
    // The wait of 1100 ms is longer than the timer's 1000 ms interval, so a countdown still
    // running would have ticked by now.
    QCOMPARE(testhelp::topLevel<LoginWindow>().size(), 1);
    QVERIFY(testhelp::topLevel<MainWindow>(false).isEmpty());
}

void TestMainWindow::idleLogoutUnderAnOpenNotice()
{
    // A notice opened from the window's own code is still open when the hour runs out: the window
    // closes at once, but goes only after the notice, when that code has finished with it.
    MainWindow *w = newMainWindow();
    QPointer<MainWindow> main = w;
    ScriptedPrompts prompts;
    // Starts false, so the test also fails if the dialog handler never runs.
    bool aliveWhileOpen = false;
    // The handler is queued before the notice is opened and runs inside show_custom_warning(),
    // while that call is still on the stack.
    prompts.pushDialog([&](QDialog &dialog) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        tickTimes(w->bottom_bar, 3600);
        // Even an explicit flush must not delete the window while the notice is open; the line
        // below records that it is closed but still exists, with one login window up.
        testhelp::flushDeferredDeletes();
        aliveWhileOpen =
            !main.isNull() && !main->isVisible() && testhelp::topLevel<LoginWindow>().size() == 1;
        dialog.hide();
        return static_cast<int>(QDialog::Accepted);
    });
    show_custom_warning(QStringLiteral("1시간 동안 열려 있는 알림"));
    QVERIFY(aliveWhileOpen);
    // The deletion may need further turns of the event loop after the notice has returned, so this
    // retries instead of checking once.
    QTRY_VERIFY(main.isNull());
    QCOMPARE(testhelp::topLevel<LoginWindow>().size(), 1);
}

void TestMainWindow::chargeButton()
{
    MainWindow *w = newMainWindow();
    QCOMPARE(w->bottom_bar->charge_button->text(), QStringLiteral("요금충전"));
    QCOMPARE(w->bottom_bar->logout_button->text(), QStringLiteral("로그아웃"));
    QTest::mouseClick(w->bottom_bar->charge_button, Qt::LeftButton);
    QTRY_COMPARE(m_opener->opened(), QStringList{cfg::HOME_URL() + QStringLiteral("/order/order.html")});
    // Charging opens the order page through the opener and leaves the main window open.
    QVERIFY(w->isVisible());
}

// Q_OBJECT is used in a .cpp file here, so the generated .moc file has to be included after the
// class, or the program does not link.
PLUMORA_WEBENGINE_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
