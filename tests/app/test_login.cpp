// The login window against the stand-in service: the form, the remembered id, every outcome of the
// exchange, the cookie handed to the web engine, and the notice page's link policy.
#include "config/cfg.h"
#include "config/kor.h"
#include "lib/btnmake.h"
#include "lib/login.h"
#include "lib/weblink.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/login_body.h"
#include "ui/login_window.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/top_main_bar.h"
#include "ui/top_menu_bar.h"
#include "ui/web_page_loader.h"

#include <optional>

#include <QCheckBox>
#include <QChildEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QNetworkCookie>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtTest>

// One service and one opener are shared by all tests, and cleanup() resets what a test leaves
// behind. Most tests build a window, run fillAndLogin() and check the outcome on the next line:
// they rely on the login exchange being finished when the click or key press returns. What happens
// in the web engine or in an opened browser comes later and is polled with QTRY macros.
class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void defaultMenu_data();
    void defaultMenu();
    void refusalTexts_data();
    void refusalTexts();
    void browserCommand_data();
    void browserCommand();

    void formLooks();
    void rememberedIdAtStart();
    void keyboardFocusAtStart_data();
    void keyboardFocusAtStart();
    void fieldStyleStaysOnField();
    void emptyFields_data();
    void emptyFields();
    void successfulLogin();
    void trimmedIdSentAndStored();
    void viewFlagsChooseFirstMenu_data();
    void viewFlagsChooseFirstMenu();
    void failures_data();
    void failures();
    void noConnection();

    void noticeLinkPolicy_data();
    void noticeLinkPolicy();
    void noticeLinkClickLeavesForBrowser();
    void noticeNewWindowLeavesForBrowser_data();
    void noticeNewWindowLeavesForBrowser();

private:
    bool startService(const QStringList &extra = {});
    LoginWindow *newLoginWindow();
    static void fillAndLogin(LoginWindow *w, const QString &id, const QString &pw, bool remember,
                             const QString &submit = QStringLiteral("click"));

    StandInService m_service;
    // Held by pointer so that it is made in initTestCase() and not together with the test object.
    std::unique_ptr<testhelp::FakeOpener> m_opener;
};

namespace {

// Calls a page's navigation policy the way the engine does.
struct NavigationPolicy : QWebEnginePage
{
    // acceptNavigationRequest is protected, and a derived class may name it through its own type.
    // The resulting member pointer works on any QWebEnginePage, and the call is still virtual, so
    // the override of the page passed in is the one that answers. The last argument says that the
    // main frame is navigating.
    static bool ask(QWebEnginePage *page, const QUrl &url, NavigationType type)
    {
        return (page->*(&NavigationPolicy::acceptNavigationRequest))(url, type, true);
    }
};

// The address each page host is loading at the moment it is put in a window.
class PageHostsShown final : public QObject
{
public:
    // A filter on the application object sees the events of all objects in the main thread, so the
    // hosts are noticed without knowing their parents in advance. It must be in place before the
    // login starts.
    PageHostsShown() { qApp->installEventFilter(this); }
    QStringList addresses;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // A child still being built is not a WebPageLoader to qobject_cast yet: only hosts that
            // are done, and so already loading, count.
            if (auto *host = qobject_cast<WebPageLoader *>(static_cast<QChildEvent *>(event)->child()))
                addresses << host->webview->page()->requestedUrl().toString();
        }
        // Returning false lets the event go on to its receiver; the filter just watches.
        return false;
    }
};

// Reads the setting directly instead of through Save_ID, because the tests must tell a missing key
// from a stored empty id. `present` must not be null.
QString storedIdRaw(bool *present)
{
    QSettings settings(QStringLiteral("Plumora"), QStringLiteral("PC"));
    *present = settings.contains(QStringLiteral("saved_id"));
    return settings.value(QStringLiteral("saved_id")).toString();
}

} // namespace

// Runs once before the first test. If the service does not start, Qt Test runs none of the tests,
// so they do not fail one by one for the same cause.
void TestLogin::initTestCase()
{
    m_opener = std::make_unique<testhelp::FakeOpener>();
    QVERIFY2(startService(), qPrintable(m_service.error()));
}

// Qt Test calls this after each test function and each data row, also after a failed one. Removing
// the saved id lets the next window start with an empty form, and clearing the opener keeps
// addresses from one row out of the next row's comparison.
void TestLogin::cleanup()
{
    testhelp::deleteProgramWindows();
    QSettings(QStringLiteral("Plumora"), QStringLiteral("PC")).remove(QStringLiteral("saved_id"));
    m_opener->clear();
}

// Also used to restart the service with faults. Requests are recorded in every run because
// emptyFields() and trimmedIdSentAndStored() read them back. The environment is exported after a
// successful start, so cfg::HOME_URL() leads to the running service.
bool TestLogin::startService(const QStringList &extra)
{
    if (!m_service.start(QStringList{QStringLiteral("--record-requests")} + extra))
        return false;
    m_service.exportEnvironment();
    return true;
}

// The tests do not delete the window themselves; deleteProgramWindows() in cleanup() is there for
// that.
LoginWindow *TestLogin::newLoginWindow()
{
    auto *w = new LoginWindow();
    w->show();
    return w;
}

// `submit`: "click" the button, or Return in the id ("return-id") or password ("return-pw") field.
void TestLogin::fillAndLogin(LoginWindow *w, const QString &id, const QString &pw, bool remember,
                             const QString &submit)
{
    // The texts are set as given, with blanks, so any trimming seen later was done by the program.
    w->login_body->id_input->setText(id);
    w->login_body->pw_input->setText(pw);
    w->login_body->save_id_check->setChecked(remember);
    // "return-pw" presses Key_Enter, the keypad key, while "return-id" presses Key_Return, so both
    // keys are covered. Any other value clicks the button.
    if (submit == QLatin1String("return-id"))
        QTest::keyClick(w->login_body->id_input, Qt::Key_Return);
    else if (submit == QLatin1String("return-pw"))
        QTest::keyClick(w->login_body->pw_input, Qt::Key_Enter);
    else
        QTest::mouseClick(w->login_body->login_button, Qt::LeftButton);
}

// ---- pure rules -------------------------------------------------------------------------------

void TestLogin::defaultMenu_data()
{
    QTest::addColumn<QString>("dealerinfo");
    QTest::addColumn<QString>("expected");
    // The first menu is the first of sms, lms and mms that is not hidden.
    QTest::newRow("all shown") << R"({"view_sms":"Y","view_lms":"Y","view_mms":"Y"})"
                               << "sms";
    QTest::newRow("sms hidden") << R"({"view_sms":"N","view_lms":"Y","view_mms":"Y"})"
                                << "lms";
    QTest::newRow("sms and lms hidden") << R"({"view_sms":"N","view_lms":"N","view_mms":"Y"})"
                                        << "mms";
    // With nothing left to choose, the result falls back to sms although sms itself is hidden.
    QTest::newRow("all hidden") << R"({"view_sms":"N","view_lms":"N","view_mms":"N"})"
                                << "sms";
    QTest::newRow("no flags") << R"({})"
                              << "sms";
    // Just a capital N hides a menu. The lower-case n leaves sms shown, so it stays first.
    QTest::newRow("only N hides") << R"({"view_sms":"n","view_lms":"N"})"
                                  << "sms";
    QTest::newRow("empty flag shows") << R"({"view_sms":"","view_lms":"N"})"
                                      << "sms";
}

void TestLogin::defaultMenu()
{
    QFETCH(QString, dealerinfo);
    QFETCH(QString, expected);
    const QJsonObject dealer = QJsonDocument::fromJson(dealerinfo.toUtf8()).object();
    QCOMPARE(chooseDefaultMenu(dealer), expected);
    // The same dealer record goes through buildUserData(), which must give the same first menu,
    // keep the record whole under "dealerinfo" and carry over the login's own keys.
    const QJsonObject user_data = buildUserData(QJsonObject{{"usercode", "U1"}}, dealer);
    QCOMPARE(user_data.value("defaultmenu").toString(), expected);
    QCOMPARE(user_data.value("dealerinfo").toObject(), dealer);
    QCOMPARE(user_data.value("usercode").toString(), QStringLiteral("U1"));
}

void TestLogin::refusalTexts_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");
    // On screen a break becomes a tag. In the log it is removed with no blank in its place, which
    // keeps a refusal on one log line.
    QTest::newRow("LF") << "첫 줄\n둘째 줄"
                        << "첫 줄<br />둘째 줄"
                        << "첫 줄둘째 줄";
    // The pair must be taken as a unit. Replacing CR and LF one after the other would give two
    // tags here.
    QTest::newRow("CR LF is one break") << "a\r\nb"
                                        << "a<br />b"
                                        << "ab";
    QTest::newRow("CR") << "a\rb"
                        << "a<br />b"
                        << "ab";
    // Repeated breaks are not merged and a trailing one is kept: LF, LF and CR LF give three tags.
    QTest::newRow("two breaks") << "a\n\nb\r\n"
                                << "a<br /><br />b<br />"
                                << "ab";
    QTest::newRow("one line") << "거절"
                              << "거절"
                              << "거절";
}

void TestLogin::refusalTexts()
{
    QFETCH(QString, msg);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    QCOMPARE(refusalHtml(msg), shown);
    QCOMPARE(refusalLogText(msg), logged);
}

void TestLogin::browserCommand_data()
{
    // Static, because the rows are used after this function has returned and the files must still
    // exist then.
    static QTemporaryDir dir;
    const QString spaced = dir.filePath(QStringLiteral("Program Files/Browser/browser.exe"));
    const QString plain = dir.filePath(QStringLiteral("browser"));
    QDir().mkpath(QFileInfo(spaced).path());
    for (const QString &p : {spaced, plain}) {
        QFile f(p);
        // Opening for writing creates an empty file. Existence is all the rows need; nothing is
        // run.
        f.open(QIODevice::WriteOnly);
    }
    const QString missing = dir.filePath(QStringLiteral("gone.exe"));

    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("empty") << QString() << QString();
    // The two-argument arg() fills both places in one pass, so the "%1" put in as text stays in
    // the command, as in a registered browser command. Chained calls would replace it again.
    QTest::newRow("quoted path with blanks")
        << QStringLiteral("\"%1\" --single-argument %2").arg(spaced, "%1") << spaced;
    QTest::newRow("bare first word") << QStringLiteral("%1 -osint -url \"%2\"").arg(plain, "%1") << plain;
    // The quoted path does not exist, so the search goes on to the first word, which does.
    QTest::newRow("quoted file missing, first word exists")
        << QStringLiteral("%1 \"%2\"").arg(plain, missing) << plain;
    QTest::newRow("nothing exists") << QStringLiteral("\"%1\" %2").arg(missing, "%1") << QString();
    QTest::newRow("unclosed quote") << QStringLiteral("\"%1").arg(plain) << plain;
}

void TestLogin::browserCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    const std::optional<QString> found = weblink::DefaultBrowser::extract_path_from_command(command);
    QCOMPARE(found.value_or(QString()), expected);
    // Checks for "no path" as a missing value. An optional holding an empty string would pass the
    // comparison above but fail here.
    QCOMPARE(found.has_value(), !expected.isEmpty());
}

// ---- the form ---------------------------------------------------------------------------------

void TestLogin::formLooks()
{
    // Nothing is remembered at this point, and the sizes and texts are read from the shown window,
    // after its layout has been applied.
    LoginWindow *w = newLoginWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("Plumora 로그인"));
    QCOMPARE(w->size(), QSize(1024, 800));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->top_bar->height(), 40);
    QCOMPARE(w->top_bar->version_label->text(), QStringLiteral("v") + cfg::APP_VERSION);
    QCOMPARE(w->picture_label->height(), 200);
    QCOMPARE(w->hint_label->height(), 250);
    QVERIFY(
        w->hint_label->text().contains(QStringLiteral("- 아이디 저장 이용시 보안에 주의해 주세요.<br />")));

    LoginBody *b = w->login_body;
    QCOMPARE(b->id_input->size(), QSize(280, 40));
    QCOMPARE(b->id_input->placeholderText(), QStringLiteral("아이디"));
    QCOMPARE(b->pw_input->placeholderText(), QStringLiteral("비밀번호"));
    QCOMPARE(b->pw_input->echoMode(), QLineEdit::Password);
    QCOMPARE(b->login_button->size(), QSize(380, 60));
    QCOMPARE(b->find_button->text(), QStringLiteral("아이디/PW 찾기"));
    QCOMPARE(b->join_button->text(), QStringLiteral("회원가입"));
    QCOMPARE(b->notice_part->size(), QSize(500, 300));
    QVERIFY(!b->notice_view->page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    // The requested address is set as soon as loading begins, so this needs no wait for the page.
    QCOMPARE(b->notice_view->page()->requestedUrl().toString(),
             cfg::HOME_URL() + QStringLiteral("/flatformconn/notice.php"));

    // The two browser buttons hand their service pages to the system's opener.
    QTest::mouseClick(b->find_button, Qt::LeftButton);
    QTest::mouseClick(b->join_button, Qt::LeftButton);
    // The addresses are polled because the openers run beside the test and report back later.
    QTRY_COMPARE(m_opener->opened().size(), 2);
    QStringList opened = m_opener->opened(); // two openers run side by side: either may write first
    opened.sort();
    // Sorted, "agree" comes before "findpw", whichever button's opener wrote first.
    QCOMPARE(opened, (QStringList{cfg::HOME_URL() + QStringLiteral("/member/agree.html"),
                                  cfg::HOME_URL() + QStringLiteral("/member/findpw.html")}));

    // The close button closes the window.
    QTest::mouseClick(w->top_bar->close_button, Qt::LeftButton);
    QVERIFY(!w->isVisible());
}

void TestLogin::rememberedIdAtStart()
{
    Save_ID saved;
    // Stored before the window is made, because the form takes the id over when it is built.
    saved.save_id(QStringLiteral("remembered"));
    LoginWindow *w = newLoginWindow();
    QCOMPARE(w->login_body->id_input->text(), QStringLiteral("remembered"));
    QVERIFY(w->login_body->save_id_check->isChecked());

    // A stored empty id reads like none: the field stays empty and the box unticked.
    saved.save_id(QString());
    // A second window is needed, since the first one has already read its id.
    LoginWindow *w2 = newLoginWindow();
    QVERIFY(w2->login_body->id_input->text().isEmpty());
    QVERIFY(!w2->login_body->save_id_check->isChecked());
}

void TestLogin::keyboardFocusAtStart_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("field"); // "id" or "pw"
    // This row stores an empty id instead of removing the key, which the form treats as nothing
    // remembered.
    QTest::newRow("nothing remembered") << QString() << "id";
    QTest::newRow("id remembered") << "remembered"
                                   << "pw";
}

// Typing right after start reaches the field still to fill in, also once the notice has loaded.
void TestLogin::keyboardFocusAtStart()
{
    QFETCH(QString, remembered);
    QFETCH(QString, field);
    Save_ID().save_id(remembered);
    // Built by hand instead of with newLoginWindow(), so that the spy is connected before the
    // window is shown and cannot miss the end of loading.
    auto *w = new LoginWindow();
    QSignalSpy noticeLoaded(w->login_body->notice_view, &QWebEngineView::loadFinished);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(noticeLoaded.wait(20000));
    // A web view can take the focus shortly after its page has loaded. The pause gives that time
    // to happen, so the check below would notice it.
    QTest::qWait(200);
    // The window's own focus: other tests' windows on the same display may hold the system's.
    KoreanLineEdit *expected =
        field == QLatin1String("id") ? w->login_body->id_input : w->login_body->pw_input;
    QVERIFY2(w->focusWidget() == expected,
             w->focusWidget() ? w->focusWidget()->metaObject()->className() : "no focus");
    // For a remembered id the password field is expected and is still empty. Comparing with the
    // earlier text plus "abc" also proves that the keys were added and did not replace anything.
    const QString before = expected->text();
    // Keys sent straight to the field would arrive whatever had the focus, and the test would
    // prove nothing.
    for (const char c : {'a', 'b', 'c'})
        QTest::keyClick(w->windowHandle(), c); // through the window, as the keyboard delivers it
    QTRY_COMPARE(expected->text(), before + QStringLiteral("abc"));
}

// The fields' look stays on the fields: their context menus keep the menu's own text and frame.
void TestLogin::fieldStyleStaysOnField()
{
    LoginWindow *w = newLoginWindow();
    for (KoreanLineEdit *edit : {w->login_body->id_input, w->login_body->pw_input}) {
        edit->ensurePolished();
        QCOMPARE(edit->font().pixelSize(), 16);
        // The test owns the returned menu, and the pointer deletes it at the end of each pass.
        std::unique_ptr<QMenu> menu(edit->createKoreanContextMenu());
        // Style sheets take effect when a widget is polished, so both the field and the menu are
        // polished before their fonts are read.
        menu->ensurePolished();
        // A rule set on the field without a selector would pass to its children, and the menu
        // would show the field's 16 pixels.
        QVERIFY2(menu->font().pixelSize() != 16, qPrintable(edit->placeholderText()));
        QCOMPARE(menu->font(), QApplication::font(menu.get()));
    }
}

void TestLogin::emptyFields_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("pw");
    QTest::addColumn<bool>("remember");
    // Kept apart from the value, because a missing key and a stored empty id both read as an empty
    // string.
    QTest::addColumn<bool>("storedAfter"); // the key exists afterwards
    QTest::addColumn<QString>("storedValue");
    QTest::addColumn<QString>("submit");
    // clang-format off
    QTest::newRow("ticked, empty id: stores the empty id") << "" << "pw" << true << true << "" << "click";
    QTest::newRow("unticked, both empty: forgets the old id") << "" << "" << false << false << "" << "click";
    // The id is stored trimmed, "  someone " as "someone", and three blanks count as no password.
    QTest::newRow("ticked, blank password: stores the id") << "  someone " << "   " << true << true << "someone"
                                                           << "return-id";
    // An unticked box removes the stored id even though the login itself is refused for the
    // missing password.
    QTest::newRow("unticked, empty password") << "someone" << "" << false << false << "" << "return-pw";
    // clang-format on
}

void TestLogin::emptyFields()
{
    QFETCH(QString, id);
    QFETCH(QString, pw);
    QFETCH(bool, remember);
    QFETCH(bool, storedAfter);
    QFETCH(QString, storedValue);
    QFETCH(QString, submit);

    // An old id is stored first, so each row shows whether it was replaced or removed.
    Save_ID().save_id(QStringLiteral("old"));
    // Other tests have left login requests in the record, so the test compares the list before and
    // after instead of expecting an empty one.
    const QByteArray before =
        testhelp::runAdmin(m_service, {"requests", "--path", "/flatformconn/login.php"});
    ScriptedPrompts prompts;
    LogCapture log;
    LoginWindow *w = newLoginWindow();
    fillAndLogin(w, id, pw, remember, submit);

    QCOMPARE(prompts.messages().size(), 1);
    QVERIFY(prompts.messages().first().contains(QStringLiteral("아이디와 비밀번호를 모두 입력해주세요.")));
    // The missing field is found before anything is sent, so the log has neither a login result
    // nor an error.
    QVERIFY(log.messages(LogLevel::Info).filter(QStringLiteral("로그인")).isEmpty());
    QCOMPARE(log.count(LogLevel::Error), 0);
    QCOMPARE(testhelp::runAdmin(m_service, {"requests", "--path", "/flatformconn/login.php"}), before);
    bool present = false;
    const QString stored = storedIdRaw(&present);
    QCOMPARE(present, storedAfter);
    QCOMPARE(stored, storedValue);
    QVERIFY(w->isVisible());
    // The field keeps the text as typed, outer blanks included; trimming affects what is stored.
    QCOMPARE(w->login_body->id_input->text(), id);
    QVERIFY(testhelp::topLevel<MainWindow>().isEmpty());

    // Applies to the first row: the key exists with an empty value, and the next window must treat
    // that as nothing remembered.
    if (storedAfter && storedValue.isEmpty()) {
        LoginWindow *next = newLoginWindow();
        QVERIFY(next->login_body->id_input->text().isEmpty());
        QVERIFY(!next->login_body->save_id_check->isChecked());
    }
}

void TestLogin::successfulLogin()
{
    // The expected values come from the service's own record of the account, so the test does not
    // repeat them.
    const QJsonObject account =
        QJsonDocument::fromJson(testhelp::runAdmin(m_service, {"show-account", "--id", m_service.demoId()}))
            .object();
    const QJsonObject myinfo = account.value("myinfo").toObject();
    // With an empty object the loop over its keys further down would pass without checking
    // anything.
    QVERIFY2(!myinfo.isEmpty(), "show-account gives myinfo");

    std::optional<QNetworkCookie> engineCookie;
    QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
    // The engine reports its cookies by signal, so the connection must exist before the login.
    // Other cookies of the profile are ignored, and a later PHPSESSID replaces an earlier one.
    const auto conn = connect(store, &QWebEngineCookieStore::cookieAdded, this, [&](const QNetworkCookie &c) {
        if (c.name() == "PHPSESSID")
            engineCookie = c;
    });

    ScriptedPrompts prompts;
    LogCapture log;
    LoginWindow *w = newLoginWindow();
    // Created before the login, because it has to watch the moment when the login window closes.
    testhelp::VisibleAtClose<MainWindow> replacedBy(w);
    PageHostsShown hosts;
    // Taken before the login, so the cookie's lifetime is measured from a moment no later than its
    // creation.
    const QDateTime before = QDateTime::currentDateTime();
    fillAndLogin(w, m_service.demoId(), m_service.demoPassword(), false, QStringLiteral("return-pw"));

    QVERIFY(prompts.messages().isEmpty());
    // Read with no waiting: the main window must exist by the time the key press returns.
    const QList<MainWindow *> mains = testhelp::topLevel<MainWindow>();
    QCOMPARE(mains.size(), 1);
    MainWindow *main = mains.first();
    QCOMPARE(w->login_body->main_window.data(), main);
    QVERIFY(!w->isVisible());
    QCOMPARE(replacedBy.count, 1); // the main window was on screen before the login window closed
    QCOMPARE(main->top_bar->user_label->text(), *balanceText(myinfo));
    QVERIFY(main->top_bar->user_label->text().endsWith(QStringLiteral(" 원")));

    // The account record: every myinfo key, the dealer's flags and the first menu.
    for (auto it = myinfo.begin(); it != myinfo.end(); ++it)
        QCOMPARE(main->user_data.value(it.key()), it.value());
    QCOMPARE(main->user_data.value("dealerinfo").toObject(), account.value("dealerinfo").toObject());
    QCOMPARE(main->user_data.value("defaultmenu").toString(), QStringLiteral("sms"));

    // The keep-alive page was asked for with the account's values, and its host replaced at once
    // by the panels of the first menu.
    QCOMPARE(hosts.addresses, QStringList{cfg::HOME_URL() +
                                          QStringLiteral("/appweb2/keepalive.php?usercode=%1&userid=%2")
                                              .arg(myinfo.value("usercode").toString(), m_service.demoId())});
    // The page host has been taken down again by now, so its address could be caught just while it
    // was being shown.
    QVERIFY(main->main_content->current_widget == nullptr);
    QVERIFY(main->main_content->left_panel->isVisible());
    QCOMPARE(main->main_content->left_panel->panel_type, QStringLiteral("sms"));

    // Cookie names are logged, never the value.
    const std::optional<std::string> sid = w->login_body->session->cookieValue("PHPSESSID");
    // An empty value would make the search through the log lines meaningless, because every string
    // contains the empty string.
    QVERIFY(sid && !sid->empty());
    QVERIFY(log.contains(LogLevel::Info, QStringLiteral("login 받은 쿠키 : PHPSESSID")));
    QVERIFY(log.contains(LogLevel::Info, m_service.demoId() + QStringLiteral(" 로그인 완료")));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QString::fromStdString(*sid)), qPrintable(line));

    // The engine's copy of the session cookie.
    QTRY_VERIFY(engineCookie.has_value());
    // The connected function writes to a local variable, so it is cut off before that variable
    // goes out of scope.
    disconnect(conn);
    QCOMPARE(engineCookie->value(), QByteArray::fromStdString(*sid));
    // The domain is the bare host, without scheme or port.
    QCOMPARE(engineCookie->domain(), QUrl(cfg::HOME_URL()).host());
    QCOMPARE(engineCookie->path(), QStringLiteral("/"));
    QVERIFY(engineCookie->isSecure()); // the origin is https: never sent over plain http
    QVERIFY(!engineCookie->isHttpOnly());
    // The cookie lasts one day, 86400 seconds. From 86395 to 86460 is accepted: a little below for
    // rounding to whole seconds, more above for the time the login took after `before` was read.
    const qint64 lifetime = before.secsTo(engineCookie->expirationDate());
    QVERIFY2(lifetime >= 86400 - 5 && lifetime <= 86400 + 60, qPrintable(QString::number(lifetime)));
}

void TestLogin::trimmedIdSentAndStored()
{
    ScriptedPrompts prompts;
    LoginWindow *w = newLoginWindow();
    // Both fields get outer blanks, and the id also a tab. The request below must contain neither.
    fillAndLogin(w, QStringLiteral("  ") + m_service.demoId() + QStringLiteral(" \t"),
                 QStringLiteral(" ") + m_service.demoPassword() + QStringLiteral(" "), true);
    QCOMPARE(testhelp::topLevel<MainWindow>().size(), 1);
    QCOMPARE(Save_ID().load_id(), m_service.demoId());

    // Just the newest login request is read, as earlier tests have left theirs in the record.
    const QJsonArray recorded =
        QJsonDocument::fromJson(
            testhelp::runAdmin(m_service, {"requests", "--path", "/flatformconn/login.php", "--last", "1"}))
            .array();
    QCOMPARE(recorded.size(), 1);
    const QJsonObject request = recorded.first().toObject();
    // Compares the raw body, so the order of the fields and their encoding are checked too. The
    // two values go in with a single arg() call, because an encoded value can contain a percent
    // sign followed by digits, which a second call could take for a place to fill.
    QCOMPARE(request.value("raw_body").toString(),
             QStringLiteral("mode=login&userid=%1&userpw=%2")
                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_service.demoId())),
                      QString::fromLatin1(QUrl::toPercentEncoding(m_service.demoPassword()))));
    bool userAgent = false;
    // Headers are recorded as pairs of name and value. The name is compared without regard to
    // case, as HTTP requires, the value exactly. A missing header leaves the flag false.
    for (const QJsonValue &h : request.value("headers").toArray()) {
        const QJsonArray pair = h.toArray();
        if (pair.at(0).toString().compare("User-Agent", Qt::CaseInsensitive) == 0)
            userAgent = pair.at(1).toString() == cfg::USER_AGENT;
    }
    QVERIFY(userAgent);
}

void TestLogin::viewFlagsChooseFirstMenu_data()
{
    QTest::addColumn<QStringList>("flags"); // --view-sms, --view-lms, --view-mms
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("sms hidden") << QStringList{"N", "Y", "Y"} << "lms" << QStringList{"sms"};
    QTest::newRow("only mms") << QStringList{"N", "N", "Y"} << "mms" << QStringList{"sms", "lms"};
    // All three buttons are hidden and the sms panel still comes up, the same fallback as in
    // defaultMenu().
    QTest::newRow("all hidden") << QStringList{"N", "N", "N"} << "sms" << QStringList{"sms", "lms", "mms"};
}

void TestLogin::viewFlagsChooseFirstMenu()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, first);
    QFETCH(QStringList, hidden);
    // Gives each row an account of its own: N, Y, Y becomes "flagsnyy". The service keeps running
    // between rows, so one shared name would already be taken.
    const QString id = QStringLiteral("flags%1%2%3").arg(flags[0], flags[1], flags[2]).toLower();
    QVERIFY(!testhelp::runAdmin(m_service, {"add-account", "--id", id, "--password", "pw-12345", "--view-sms",
                                            flags[0], "--view-lms", flags[1], "--view-mms", flags[2]})
                 .isNull());
    ScriptedPrompts prompts;
    LoginWindow *w = newLoginWindow();
    fillAndLogin(w, id, QStringLiteral("pw-12345"), false);
    QCOMPARE(prompts.messages(), QStringList());
    const QList<MainWindow *> mains = testhelp::topLevel<MainWindow>();
    QCOMPARE(mains.size(), 1);
    MainWindow *main = mains.first();
    QCOMPARE(main->user_data.value("defaultmenu").toString(), first);
    QCOMPARE(main->main_content->panel_type, first);
    QCOMPARE(main->main_content->left_panel->panel_type, first);
    for (auto it = main->top_menu->buttons.begin(); it != main->top_menu->buttons.end(); ++it) {
        // isHidden() tells whether the button itself was hidden, while isVisible() would also
        // depend on the windows around it.
        QCOMPARE(it.value()->isHidden(), hidden.contains(it.key()));
        // Exactly the button of the first menu is active, even in the row where that button is
        // hidden.
        QCOMPARE(it.value()->active, it.key() == first);
    }
}

void TestLogin::failures_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("password"); // empty: the right one
    QTest::addColumn<QString>("shown");    // empty: nothing
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("logged");

    // The column holds an int, so the levels are converted here and turned back in failures().
    const int info = static_cast<int>(LogLevel::Info), error = static_cast<int>(LogLevel::Error);
    const QString login = QStringLiteral("/flatformconn/login.php");
    // "%1" stands for the id and is filled in by failures(). The same message appears with a tag
    // on screen and without the break in the log.
    QTest::newRow("refusal with a two-line msg")
        << QStringList() << "wrong-password"
        << "아이디 또는 비밀번호가 일치하지 않습니다.<br />다시 확인해 주세요." << info
        << "로그인 실패 : %1 아이디 또는 비밀번호가 일치하지 않습니다.다시 확인해 주세요.";
    // A status other than success is both shown to the user and logged with its number.
    QTest::newRow("HTTP 500") << QStringList{login + ":status=500"} << ""
                              << "로그인 정보가 정확하지 않습니다." << error
                              << "로그인 서버 연결에 실패 : 500";
    // From here on the answer arrives but cannot be used. Those rows show no message, and the
    // logged text stops before the reason, which is compared by its beginning only.
    QTest::newRow("not JSON") << QStringList{login + ":notjson"} << ""
                              << "" << error << "로그인 서버 연결에 실패 : ";
    QTest::newRow("no myinfo") << QStringList{login + ":nokey=myinfo"} << ""
                               << "" << error << "로그인 서버 연결에 실패 : ";
    QTest::newRow("no dealerinfo") << QStringList{login + ":nokey=dealerinfo"} << ""
                                   << "" << error << "로그인 서버 연결에 실패 : ";
    QTest::newRow("no PHPSESSID") << QStringList{login + ":nocookie"} << ""
                                  << "" << error << "로그인 서버 연결에 실패 : ";
    // Two faults together: a numeric code that means refusal, and no text to show for it. It is
    // handled as a broken answer, not as a refusal.
    QTest::newRow("refusal without msg") << QStringList{login + ":code=num:500", login + ":nokey=msg"} << ""
                                         << "" << error << "로그인 서버 연결에 실패 : ";
    // The code must be the number 200. As text it counts as a refusal, so the service's own
    // success message is shown and logged as the reason for the failure.
    QTest::newRow("code as text is a refusal")
        << QStringList{login + ":code=200"} << ""
        << "로그인 되었습니다." << info << "로그인 실패 : %1 로그인 되었습니다.";
}

void TestLogin::failures()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, password);
    QFETCH(QString, shown);
    QFETCH(int, level);
    QFETCH(QString, logged);

    QStringList extra;
    // Each fault becomes a pair of arguments, so a row with two faults passes the option twice.
    for (const QString &f : faults)
        extra << QStringLiteral("--fault") << f;
    // A restart is needed because faults are given on the service's command line.
    QVERIFY2(startService(extra), qPrintable(m_service.error()));
    const QString pw = password.isEmpty() ? m_service.demoPassword() : password;
    // arg() is used just for texts with a place to fill; on the others it would print a warning.
    const QString expectedLog =
        logged.contains(QStringLiteral("%1")) ? logged.arg(m_service.demoId()) : logged;

    ScriptedPrompts prompts;
    LogCapture log;
    LoginWindow *w = newLoginWindow();
    fillAndLogin(w, m_service.demoId(), pw, false);

    if (shown.isEmpty()) {
        QCOMPARE(prompts.messages(), QStringList());
    } else {
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages().first().contains(shown), qPrintable(prompts.messages().first()));
    }
    const LogLevel lvl = static_cast<LogLevel>(level);
    const QStringList lines = log.messages(lvl).filter(QStringLiteral("로그인"));
    QCOMPARE(lines.size(), 1);
    // Error lines go on with a reason that depends on the fault, so the beginning is compared.
    // Refusals are known in full and are compared whole just below.
    QVERIFY2(lines.first().startsWith(expectedLog), qPrintable(lines.first()));
    if (lvl == LogLevel::Info)
        QCOMPARE(lines.first(), expectedLog); // one line, the breaks removed
    if (lvl != LogLevel::Error)
        QCOMPARE(log.count(LogLevel::Error), 0);

    // The login window stays as it was and no main window appears.
    QVERIFY(w->isVisible());
    QCOMPARE(w->login_body->id_input->text(), m_service.demoId());
    QCOMPARE(w->login_body->pw_input->text(), pw);
    QVERIFY(testhelp::topLevel<MainWindow>(false).isEmpty());

    // Starts the service again without faults, for the next row and for the tests that follow.
    QVERIFY2(startService(), qPrintable(m_service.error()));
}

void TestLogin::noConnection()
{
    // A loopback port that nobody listens on.
    QTcpServer probe;
    // Listening without a port lets the system pick a free one. Once the probe is closed, a
    // connection to that port is refused at once, so there is no timeout to wait for.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QByteArray saved = qgetenv("PLUMORA_HOME_URL");
    qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(port));

    ScriptedPrompts prompts;
    LogCapture log;
    LoginWindow *w = newLoginWindow();
    fillAndLogin(w, QStringLiteral("someone"), QStringLiteral("secret"), false);
    // Put back before the checks, so a failed check cannot leave the later tests with the dead
    // address. The login attempt is over by then.
    qputenv("PLUMORA_HOME_URL", saved);

    // No message box appears when the connection fails; the failure shows in the log alone.
    QCOMPARE(prompts.messages(), QStringList());
    QCOMPARE(log.count(LogLevel::Error, QStringLiteral("로그인 서버 연결에 실패 : ")), 1);
    QVERIFY(w->isVisible());
    QVERIFY(testhelp::topLevel<MainWindow>(false).isEmpty());
}

// ---- the notice page --------------------------------------------------------------------------

void TestLogin::noticeLinkPolicy_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("opened");
    const int link = QWebEnginePage::NavigationTypeLinkClicked;
    // A clicked web link is refused by the page and handed to the browser, so "accepted" is false
    // and "opened" true.
    QTest::newRow("https link") << "https://127.0.0.1:9/notice/1" << link << false << true;
    QTest::newRow("http link") << "http://127.0.0.1:9/a?b=c" << link << false << true;
    // For a click on any other scheme both columns are false: it neither loads here nor leaves the
    // program.
    QTest::newRow("file link is refused") << "file:///etc/passwd" << link << false << false;
    QTest::newRow("other scheme is refused") << "ms-settings:display" << link << false << false;
    QTest::newRow("script link is refused") << "javascript:alert(1)" << link << false << false;
    // The rule concerns clicks. Typed addresses and redirects load in the page, which is how the
    // notice itself gets there.
    QTest::newRow("typed address loads")
        << "https://127.0.0.1:9/x" << int(QWebEnginePage::NavigationTypeTyped) << true << false;
    QTest::newRow("redirect loads") << "https://127.0.0.1:9/y" << int(QWebEnginePage::NavigationTypeRedirect)
                                    << true << false;
}

void TestLogin::noticeLinkPolicy()
{
    QFETCH(QString, url);
    QFETCH(int, type);
    QFETCH(bool, accepted);
    QFETCH(bool, opened);
    LogCapture log;
    // The page needs no view, since the policy is asked directly and nothing is loaded.
    weblink::CustomWebEnginePage page;
    QCOMPARE(NavigationPolicy::ask(&page, QUrl(url), static_cast<QWebEnginePage::NavigationType>(type)),
             accepted);
    if (opened) {
        // The opener receives the address in fully encoded form, so the expected one is encoded
        // the same way.
        QTRY_COMPARE(m_opener->opened(), QStringList{QUrl(url).toString(QUrl::FullyEncoded)});
    } else {
        // That nothing was opened cannot be polled for, so the test waits a moment and then looks.
        QTest::qWait(100);
        QCOMPARE(m_opener->opened(), QStringList());
    }
    // The warning belongs to the case where a link goes nowhere. Links that load or leave must not
    // log it.
    const bool refused = !accepted && !opened;
    QCOMPARE(log.count(LogLevel::Warning, QStringLiteral("http/https 가 아닌 링크는 열지 않습니다")),
             refused ? 1 : 0);
}

void TestLogin::noticeLinkClickLeavesForBrowser()
{
    // The service's own notice page, over its own authority; a click on its link goes to the browser.
    LoginWindow *w = newLoginWindow();
    QWebEngineView *view = w->login_body->notice_view;
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    // loadFinished also fires after a failed load, so its argument is checked before the page is
    // used.
    QCOMPARE(loaded.first().first().toBool(), true);
    const QUrl notice(cfg::HOME_URL() + QStringLiteral("/flatformconn/notice.php"));
    QCOMPARE(view->url(), notice);
    // The click is made by script inside the page, so it passes through the engine's own
    // navigation and the page's policy, not a direct call as in noticeLinkPolicy().
    view->page()->runJavaScript(QStringLiteral("document.getElementById('notice-more').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(m_opener->opened(),
                              QStringList{cfg::HOME_URL() + QStringLiteral("/rboard/rboard.html?db=notice")},
                              20000);
    // Leaves time for a wrong navigation to show before the address is compared.
    QTest::qWait(200);
    QCOMPARE(view->url(), notice);
}

void TestLogin::noticeNewWindowLeavesForBrowser_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    // Built here at run time, because the service's address is known only after initTestCase() has
    // started it.
    const QString board = cfg::HOME_URL() + QStringLiteral("/rboard/rboard.html?db=notice&no=2");
    QTest::newRow("link with target _blank") << "blank" << board << true;
    QTest::newRow("window.open") << "open" << board << true;
    QTest::newRow("window.open of a local file") << "open"
                                                 << "file:///usr/bin/xcalc" << false;
}

// A notice link that asks for a new window goes to the browser like any other; nothing opens inside
// the program, and only http and https addresses leave.
void TestLogin::noticeNewWindowLeavesForBrowser()
{
    QFETCH(QString, how);
    QFETCH(QString, url);
    QFETCH(bool, opened);
    LoginWindow *w = newLoginWindow();
    QWebEngineView *view = w->login_body->notice_view;
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    // Taken from the view after loading, so the last check compares with the page as it really
    // was.
    const QUrl notice = view->url();
    // A new window inside the program would be one more top-level widget, so the count is taken
    // before the script runs.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    // The two ways to ask for a window take different paths in the engine: a clicked link with a
    // target, and a direct script call. Both templates put the address between single quotes, so
    // it must not contain one.
    const QString script =
        how == QLatin1String("blank")
            ? QStringLiteral("var a = document.createElement('a'); a.href = '%1'; a.target = '_blank';"
                             "a.textContent = 'x'; document.body.appendChild(a); a.click();")
            : QStringLiteral("window.open('%1');");
    view->page()->runJavaScript(script.arg(url));
    if (opened) {
        QTRY_COMPARE_WITH_TIMEOUT(m_opener->opened(), QStringList{QUrl(url).toString(QUrl::FullyEncoded)},
                                  20000);
    } else {
        // The engine itself already keeps a page of the service from opening local files; were it
        // to ask, the link policy would refuse it.
        QTest::qWait(1500);
        QCOMPARE(m_opener->opened(), QStringList());
    }
    QTest::qWait(200);
    QCOMPARE(view->url(), notice);
    // Neither a window nor a changed notice page is left, whichever way the request went.
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp file.
PLUMORA_WEBENGINE_TEST_MAIN(TestLogin)
#include "test_login.moc"
