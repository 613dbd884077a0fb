// The web page host against the stand-in service's own pages: the logged-in load, the session rule,
// activity through the bridge, context menus, pop-ups, printing, script dialogs, console lines and
// downloads.
#include "lib/func.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_service.h"
#include "ui/web_page_loader.h"

#include <memory>

#include <QApplication>
#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

// Stands in for the main window: all the host needs of it is the countdown reset.
class FakeMainWindow final : public QWidget
{
    Q_OBJECT

public:
    // Counts the countdown resets. A test sets it to 0, or notes its value, just before the action
    // it wants to observe.
    int resets = 0;
    // Makes closeEvent ignore the request, so close() leaves the window open.
    bool refuseClose = false;

public slots:
    void reset_logout_timer() { ++resets; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (refuseClose)
            event->ignore();
        else
            event->accept();
    }
};

namespace {

// Turns the engine's asynchronous answer into a return value. The result is an invalid QVariant
// when the script yields no value and also when no answer comes within ten seconds, so a caller
// that needs an answer has to compare it.
QVariant runJs(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QTest::qWait(20);
    return result;
}

// Waits until `script` evaluates to `expected` in the page.
bool waitForJs(QWebEnginePage *page, const QString &script, const QVariant &expected, int timeoutMs = 15000)
{
    // The time limit is looked at between tries only. An evaluation that is slow to answer can
    // therefore stretch the wait beyond timeoutMs.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (runJs(page, script) == expected)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// The page's own script reports its web channel as connected (and its buttons as set up).
bool channelConnected(QWebEnginePage *page)
{
    // Tests that click a page's buttons wait for this first, since before it a click would find no
    // handler.
    return waitForJs(page, QStringLiteral("document.getElementById('channel-status').textContent"),
                     QStringLiteral("connected"));
}

// Looks at all top-level widgets and goes by the title, so it also finds pop-ups left by another
// host, not just those of the current one. Hidden ones do not count.
int visiblePopups()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Plumora 팝업"))
            ++n;
    }
    return n;
}

} // namespace

class TestWebPageLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void refusesCertificateOfOtherAuthority();
    void loadsLoggedInPage();
    void withoutSessionCookieNothingIsRequested();
    void accountValuesAreEncoded();
    void clickAndKeyResetCountdown();
    void pageWithoutChannelScriptStillLoads();
    void contextMenu_data();
    void contextMenu();
    void onePopupAtATime();
    void popupClosesWithMainWindow();
    void printFromPopupPrintsPopup();
    void printFromMainPage();
    void pageClosedWhilePrinting();
    void secondPrintWhileDialogOpen();
    void popupClosedWhilePrintDialogOpen_data();
    void popupClosedWhilePrintDialogOpen();
    void alertAndConfirm();
    void dialogLinksNeverOpenByThemselves();
    void consoleLevels();
    void consoleLineKeepsPlaceholders();
    void consoleLineMasksUsercode();
    void otherOriginsGetNoChannel();
    void plainHttpRefused();
    void downloadSavedOrCancelled();

private:
    std::shared_ptr<plat::http::Session> login(const QString &id, const QString &password, QString *usercode);
    std::unique_ptr<WebPageLoader> openPage(const QString &path, bool expectOk = true);
    // A QMap is walked in key order, so usercode comes before userid in the page's address.
    QMap<QString, QString> account() const
    {
        return {{QStringLiteral("usercode"), m_usercode}, {QStringLiteral("userid"), m_service.demoId()}};
    }
    int requestsTo(const QString &path);

    // Declared first and therefore destroyed last: the main window and the session are gone before
    // the service is.
    StandInService m_service;
    std::shared_ptr<plat::http::Session> m_session;
    QString m_usercode;
    FakeMainWindow m_main;
};

// Logs in with a form post and returns the session, whose cookies a host needs to load pages. The
// session is returned even if the login was refused; the usercode is then empty, and that is what
// the callers check. Passing null for usercode skips that part.
std::shared_ptr<plat::http::Session> TestWebPageLoader::login(const QString &id, const QString &password,
                                                              QString *usercode)
{
    auto session = make_session();
    const auto response = service_post(session.get(), QStringLiteral("/flatformconn/login.php"),
                                       form_fields({{QStringLiteral("mode"), QStringLiteral("login")},
                                                    {QStringLiteral("userid"), id},
                                                    {QStringLiteral("userpw"), password}}),
                                       plat::http::Timeouts::none());
    const QJsonObject answer = parse_json_object(response.body);
    if (usercode)
        *usercode =
            answer.value(QStringLiteral("myinfo")).toObject().value(QStringLiteral("usercode")).toString();
    return session;
}

void TestWebPageLoader::initTestCase()
{
    // The service has to keep a record of its requests, because requestsTo asks for it later.
    QVERIFY2(m_service.start({QStringLiteral("--record-requests")}), qPrintable(m_service.error()));
    m_service.exportEnvironment();
    m_session = login(m_service.demoId(), m_service.demoPassword(), &m_usercode);
    // Without this cookie a host requests nothing at all, so every later test would fail for a
    // reason that is hard to see.
    QVERIFY(m_session->cookieValue("PHPSESSID").has_value());
    QVERIFY(!m_usercode.isEmpty());
    m_main.resize(1024, 800);
    m_main.show();
}

void TestWebPageLoader::cleanup()
{
    // Only pop-ups are closed; the shared main window has to stay for the next test.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QStringLiteral("Plumora 팝업"))
            w->close();
    }
    // A closed pop-up may take a few turns of the event loop to go, so its disappearance is
    // awaited.
    QTRY_COMPARE(visiblePopups(), 0);
}

int TestWebPageLoader::requestsTo(const QString &path)
{
    QByteArray out;
    // -1 sets a failed query apart from a page that was requested zero times.
    if (m_service.admin({QStringLiteral("requests"), QStringLiteral("--path"), path}, &out) != 0)
        return -1;
    return QJsonDocument::fromJson(out).array().size();
}

// Builds a visible host and returns it once the page has finished loading. Null stands both for a
// load that never ended and for one whose outcome differs from expectOk, so each caller checks the
// pointer before using it.
std::unique_ptr<WebPageLoader> TestWebPageLoader::openPage(const QString &path, bool expectOk)
{
    auto host = std::make_unique<WebPageLoader>(m_session, &m_main);
    host->resize(1000, 600);
    host->show();
    // The spy records only what is emitted after it exists, so it has to be set up before the load
    // starts.
    QSignalSpy loaded(host->webview, &QWebEngineView::loadFinished);
    host->load_page_with_post(m_service.origin() + path,
                              {{QStringLiteral("USER_AGENT"), QStringLiteral("Plumora PC")}}, account());
    // The timeout is tested first; without a recorded signal, first() would have nothing to read.
    if (!loaded.wait(30000) || loaded.first().first().toBool() != expectOk)
        return nullptr;
    return host;
}

void TestWebPageLoader::refusesCertificateOfOtherAuthority()
{
    // Another service's authority must not let this one's certificate pass. The name "localhost"
    // keeps the engine's per-host memory of accepted certificates out of the later tests.
    StandInService other;
    QVERIFY2(other.start(), qPrintable(other.error()));
    const QByteArray ours = qgetenv("PLUMORA_CA_FILE");
    // The authority file is switched before the host is built, so that the host works with the
    // other service's authority from its start.
    qputenv("PLUMORA_CA_FILE", other.caFile().toUtf8());
    LogCapture log;
    WebPageLoader host(m_session, &m_main);
    QSignalSpy loaded(host.webview, &QWebEngineView::loadFinished);
    QString origin = m_service.origin();
    origin.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    host.load_page_with_post(origin + QStringLiteral("/appweb2/keepalive.php"), {}, account());
    QVERIFY(loaded.wait(30000));
    // Put back before the results are compared, since a failing comparison returns at once and
    // would leave the wrong authority to the tests that follow.
    qputenv("PLUMORA_CA_FILE", ours);
    QCOMPARE(loaded.first().first().toBool(), false);
    QVERIFY(log.contains(LogLevel::Error, QStringLiteral("인증서 확인 실패")));
}

void TestWebPageLoader::loadsLoggedInPage()
{
    auto host = openPage(QStringLiteral("/appweb2/myinfo.html"));
    QVERIFY(host);
    QCOMPARE(
        runJs(host->page, QStringLiteral("document.getElementById('myinfo-userid').textContent")).toString(),
        m_service.demoId());
    QVERIFY(host->webview->url().toString().contains(QStringLiteral("usercode=")));
}

void TestWebPageLoader::withoutSessionCookieNothingIsRequested()
{
    // The count covers the whole run, so it is compared with its value before the attempt, not
    // with zero.
    const int before = requestsTo(QStringLiteral("/appweb2/orderlist.html"));
    QVERIFY(before >= 0);
    // A new session has never logged in and holds no cookie.
    WebPageLoader host(make_session(), &m_main);
    QSignalSpy started(host.webview, &QWebEngineView::loadStarted);
    host.load_page_with_post(m_service.origin() + QStringLiteral("/appweb2/orderlist.html"), {}, account());
    // No signal announces that a load did not start, so a fixed time is given in which it would
    // have.
    QTest::qWait(1500);
    QCOMPARE(started.count(), 0);
    QVERIFY(host.webview->url().isEmpty());
    QCOMPARE(requestsTo(QStringLiteral("/appweb2/orderlist.html")), before);
}

void TestWebPageLoader::accountValuesAreEncoded()
{
    // Left as they are, the & would begin a new query field and the # would cut off the rest as a
    // fragment, and the page would see only "kim".
    const QString id = QStringLiteral("kim&lee#1");
    QCOMPARE(m_service.admin({QStringLiteral("add-account"), QStringLiteral("--id"), id,
                              QStringLiteral("--password"), QStringLiteral("pw-for-encoding-test"),
                              QStringLiteral("--company"), QStringLiteral("앰퍼샌드")}),
             0);
    QString usercode;
    auto session = login(id, QStringLiteral("pw-for-encoding-test"), &usercode);
    QVERIFY(!usercode.isEmpty());
    // A blank becomes %20, & becomes %26 and # becomes %23.
    QCOMPARE(WebPageLoader::page_address(
                 QStringLiteral("https://h/p"),
                 {{QStringLiteral("usercode"), QStringLiteral("a b")}, {QStringLiteral("userid"), id}}),
             QStringLiteral("https://h/p?usercode=a%20b&userid=kim%26lee%231"));

    WebPageLoader host(session, &m_main);
    QSignalSpy loaded(host.webview, &QWebEngineView::loadFinished);
    host.load_page_with_post(m_service.origin() + QStringLiteral("/appweb2/myinfo.html"), {},
                             {{QStringLiteral("usercode"), usercode}, {QStringLiteral("userid"), id}});
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    QCOMPARE(
        runJs(host.page, QStringLiteral("document.getElementById('myinfo-userid').textContent")).toString(),
        id);

    // Put the demo session's cookie back for the tests that follow.
    WebPageLoader restore(m_session, &m_main);
    // The cookie is handed to the engine asynchronously; this gives it time to arrive before the
    // host goes away. Building the host is enough, no page has to be loaded.
    QTest::qWait(200);
}

void TestWebPageLoader::clickAndKeyResetCountdown()
{
    auto host = openPage(QStringLiteral("/appweb2/keepalive.php"));
    QVERIFY(host);
    // The page reports activity through the bridge, so a click made before the bridge exists would
    // be lost.
    QVERIFY(waitForJs(host->page,
                      QStringLiteral("typeof window.bridge === 'object' && window.bridge !== null"), true));
    // The web view does not take input itself: its focus proxy is the widget that passes mouse and
    // key events on to the page.
    QWidget *target = host->webview->focusProxy();
    QVERIFY(target);
    m_main.resets = 0;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(500, 400));
    QTRY_VERIFY_WITH_TIMEOUT(m_main.resets > 0, 10000);
    const int afterClick = m_main.resets;
    QTest::keyClick(target, Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(m_main.resets > afterClick, 10000);
    const int afterKey = m_main.resets;
    // Moving the mouse alone is no activity and must leave the countdown running.
    QTest::mouseMove(target, QPoint(100, 100));
    QTest::qWait(300);
    QCOMPARE(m_main.resets, afterKey);
}

void TestWebPageLoader::pageWithoutChannelScriptStillLoads()
{
    // The log is captured before the page opens, because the line can be written while the page is
    // still loading.
    LogCapture log;
    auto host = openPage(QStringLiteral("/member/agree.html"));
    QVERIFY(host);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(LogLevel::Info, QStringLiteral("qt 객체가 존재하지 않습니다. QWebChannel 연결 실패")),
        10000);
    QVERIFY(!runJs(host->page, QStringLiteral("document.title")).toString().isEmpty());
}

void TestWebPageLoader::contextMenu_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("menu");
    QTest::newRow("msglist") << QStringLiteral("/appweb2/msglist.html") << false;
    // The same page in other spellings: the rule that denies the menu must ignore upper and lower
    // case.
    QTest::newRow("MSGLIST") << QStringLiteral("/appweb2/MSGLIST.HTML") << false;
    QTest::newRow("MsgList") << QStringLiteral("/appweb2/MsgList.html") << false;
    QTest::newRow("myinfo") << QStringLiteral("/appweb2/myinfo.html") << false;
    QTest::newRow("keepalive") << QStringLiteral("/appweb2/keepalive.php") << true;
}

void TestWebPageLoader::contextMenu()
{
    QFETCH(QString, path);
    QFETCH(bool, menu);
    // Built by hand and not with openPage, because these rows need only the end of the load,
    // whatever its result.
    auto host = std::make_unique<WebPageLoader>(m_session, &m_main);
    host->resize(1000, 600);
    host->show();
    QSignalSpy loaded(host->webview, &QWebEngineView::loadFinished);
    host->load_page_with_post(m_service.origin() + path, {}, account());
    QVERIFY(loaded.wait(30000));
    QCOMPARE(host->webview->context_menu_allowed(), menu);

    // A real right-click in the page: the engine asks the view, which shows the standard menu or none.
    QWidget *target = host->webview->focusProxy();
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(600, 450));
    QMenu *shown = nullptr;
    QElapsedTimer timer;
    timer.start();
    // An expected menu gets ten seconds to appear. For a page without one, a second and a half
    // without a menu is taken as proof.
    while (!shown && timer.elapsed() < (menu ? 10000 : 1500)) {
        QTest::qWait(50);
        shown = host->webview->findChild<QMenu *>();
        // A menu object that exists but is not visible does not count as shown.
        if (shown && !shown->isVisible())
            shown = nullptr;
    }
    QCOMPARE(shown != nullptr, menu);
    if (shown)
        shown->close();
}

void TestWebPageLoader::onePopupAtATime()
{
    auto host = openPage(QStringLiteral("/appweb2/msglist.html"));
    QVERIFY(host);
    // Both buttons are clicked in one script, so the second request comes while the first pop-up
    // is only just opening. It must reuse that window, which ends up on the page with n=2.
    runJs(host->page, QStringLiteral("document.getElementById('popup-btn').click();"
                                     "document.getElementById('popup-btn-2').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(host->page->popup_window, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(host->page->popup_window->url().toString().contains(QStringLiteral("n=2")),
                             15000);
    QCOMPARE(visiblePopups(), 1);
    QWebEngineView *first = host->page->popup_window;
    QCOMPARE(first->size(), QSize(600, 800));
    QVERIFY(waitForJs(first->page(), QStringLiteral("document.getElementById('popup-title').textContent"),
                      QStringLiteral("인쇄 미리보기 2")));

    // The pop-up's own script closes it; the next window is a fresh one.
    QPointer<QWebEngineView> closed(first);
    QVERIFY(channelConnected(first->page())); // the page's script has set up its buttons
    runJs(first->page(), QStringLiteral("document.getElementById('close-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), 10000);
    // The page has to forget the closed view as well; otherwise the next request would go to a
    // window that no longer exists.
    QVERIFY(!host->page->popup_window);
    runJs(host->page, QStringLiteral("document.getElementById('popup-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(host->page->popup_window, 10000);
    QCOMPARE(host->page->popup_window->size(), QSize(600, 800));
    QCOMPARE(visiblePopups(), 1);
}

void TestWebPageLoader::popupClosesWithMainWindow()
{
    // Logging out closes the main window: its pop-up must not stay behind with the account's page.
    FakeMainWindow window;
    window.show();
    WebPageLoader host(m_session, &window);
    QSignalSpy loaded(host.webview, &QWebEngineView::loadFinished);
    host.load_page_with_post(m_service.origin() + QStringLiteral("/appweb2/msglist.html"), {}, account());
    QVERIFY(loaded.wait(30000));
    runJs(host.page, QStringLiteral("document.getElementById('popup-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(host.page->popup_window, 10000);
    QPointer<QWebEngineView> popup(host.page->popup_window);

    // A close the window refuses keeps the pop-up.
    window.refuseClose = true;
    window.close();
    // Gives a pop-up that reacts to the mere attempt time to close. It may go only once the window
    // has accepted the close.
    QTest::qWait(300);
    QVERIFY(popup);
    window.refuseClose = false;
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 10000);
    QCOMPARE(visiblePopups(), 0);
}

namespace {

// Answers the print dialog by printing into a PDF file, and notes whose dialog it was.
ScriptedPrompts::DialogScript printToPdf(const QString &pdf, QWidget **parent)
{
    // The returned script runs later, inside the dialog, so the caller's parent variable has to
    // live until then. Any dialog other than a print dialog is rejected, and parent is then left
    // as it was.
    return [pdf, parent](QDialog &dialog) {
        auto *print = qobject_cast<QPrintDialog *>(&dialog);
        if (!print)
            return static_cast<int>(QDialog::Rejected);
        *parent = print->parentWidget();
        // Works on the dialog's own printer object, so accepting it writes the file and needs no
        // real printer.
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return static_cast<int>(QDialog::Accepted);
    };
}

bool isPdf(const QString &path)
{
    QFile f(path);
    // Called repeatedly while the file is being written. The size limit turns away a file that has
    // only just been begun, and the five bytes are those with which a PDF starts.
    return f.open(QIODevice::ReadOnly) && f.size() > 1000 && f.read(5) == "%PDF-";
}

} // namespace

void TestWebPageLoader::printFromPopupPrintsPopup()
{
    auto host = openPage(QStringLiteral("/appweb2/msglist.html"));
    QVERIFY(host);
    runJs(host->page, QStringLiteral("document.getElementById('popup-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(host->page->popup_window, 10000);
    QWebEngineView *popup = host->page->popup_window;
    // The pop-up has a channel of its own, and its print button does nothing before that is
    // connected.
    QVERIFY(channelConnected(popup->page()));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("popup.pdf"));
    ScriptedPrompts prompts;
    QWidget *dialogParent = nullptr;
    prompts.pushDialog(printToPdf(pdf, &dialogParent));
    runJs(popup->page(), QStringLiteral("document.getElementById('print-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(isPdf(pdf), 30000);
    // A complete-looking file does not mean that the engine is done. Without this wait the host
    // and the temporary directory could go while the print is still running.
    QTRY_VERIFY_WITH_TIMEOUT(!host->page->popup_bridge->isPrinting(), 30000);
    // The dialog must belong to the pop-up: that shows that the pop-up was printed and not the
    // page behind it.
    QCOMPARE(dialogParent, static_cast<QWidget *>(popup));
    QCOMPARE(host->page->popup_bridge->webview.data(), popup);
}

void TestWebPageLoader::printFromMainPage()
{
    auto host = openPage(QStringLiteral("/appweb2/orderlist.html"));
    QVERIFY(host);
    QVERIFY(channelConnected(host->page));
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    QWidget *dialogParent = nullptr;
    prompts.pushReject(); // cancelled: nothing is printed
    runJs(host->page, QStringLiteral("document.getElementById('print-btn').click();"));
    // Waits for the first dialog before the next script is queued, so that each click gets the
    // answer meant for it.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.shown().size(), 1, 10000);
    const QString pdf = dir.filePath(QStringLiteral("main.pdf"));
    prompts.pushDialog(printToPdf(pdf, &dialogParent));
    runJs(host->page, QStringLiteral("document.getElementById('print-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(isPdf(pdf), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!host->bridge->isPrinting(), 30000);
    QCOMPARE(dialogParent, static_cast<QWidget *>(host->webview));
    // Exactly one file shows that the cancelled request has written nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("main.pdf")});
}

void TestWebPageLoader::pageClosedWhilePrinting()
{
    // The user moves to another page while the engine is still painting the print.
    auto host = openPage(QStringLiteral("/appweb2/msglist.html"));
    QVERIFY(host);
    QVERIFY(channelConnected(host->page));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("left.pdf"));
    ScriptedPrompts prompts;
    QWidget *dialogParent = nullptr;
    prompts.pushDialog(printToPdf(pdf, &dialogParent));
    runJs(host->page, QStringLiteral("document.getElementById('print-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(host->bridge->isPrinting(), 10000);
    // The printer is being painted once its file exists: take the page away right then.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pdf), 30000);
    // Deletes the host, and with it the view, the page and the bridge, in the middle of the print.
    host.reset();
    // Keeps the event loop running so that the engine's late answers arrive after the page is
    // gone. There is nothing to compare: the test passes when the program survives this.
    QTest::qWait(3000);
}

// Page script's own calls wait while a dialog runs (the engine runs none of its tasks inside
// another event loop), but the program's timers do not: the idle-logout countdown, a pop-up closing
// with its main window. Those are what reach a print dialog's event loop, so the tests act from
// inside that loop.

// A print asked for while a print dialog is open is refused, not run inside the first one.
void TestWebPageLoader::secondPrintWhileDialogOpen()
{
    auto host = openPage(QStringLiteral("/appweb2/orderlist.html"));
    QVERIFY(host);
    QVERIFY(channelConnected(host->page));
    ScriptedPrompts prompts;
    LogCapture log;
    // -1 means that the script inside the dialog has not run yet, so waiting for 1 also waits for
    // the script.
    int dialogsDuring = -1;
    bool refused = false;
    prompts.pushNestedLoop([&](QDialog &dialog) {
        QVERIFY(qobject_cast<QPrintDialog *>(&dialog));
        // Called on the bridge directly, because a click in the page would have to wait until the
        // dialog has closed.
        host->bridge->triggerPrint(); // the same page once more
        refused = log.contains(LogLevel::Warning,
                               QStringLiteral("인쇄 대화상자가 열려 있어 새 인쇄 요청을 무시합니다."));
        // A count of 1 means that only the first dialog was opened; a nested print would have made
        // it 2.
        dialogsDuring = prompts.shown().size();
    });
    runJs(host->page, QStringLiteral("document.getElementById('print-btn').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(dialogsDuring, 1, 20000);
    QVERIFY(refused);
    QTest::qWait(300);
    QCOMPARE(prompts.shown().size(), 1);
    QVERIFY(!host->bridge->isPrinting());

    // Once it is closed, the next request prints as usual.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("after.pdf"));
    QWidget *dialogParent = nullptr;
    prompts.pushDialog(printToPdf(pdf, &dialogParent));
    runJs(host->page, QStringLiteral("document.getElementById('print-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(isPdf(pdf), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!host->bridge->isPrinting(), 30000);
}

void TestWebPageLoader::popupClosedWhilePrintDialogOpen_data()
{
    QTest::addColumn<QString>("printing");
    QTest::newRow("pop-up closing with its main window") << "popup";
    QTest::newRow("main window closed and its page deleted") << "main";
}

// The main window goes (idle logout) while a print dialog is open: the dialog is closed first and
// nothing is printed; a pop-up closes once its dialog has returned; a page deleted meanwhile takes
// its dialog and bridge with it without harm.
void TestWebPageLoader::popupClosedWhilePrintDialogOpen()
{
    QFETCH(QString, printing);
    FakeMainWindow window;
    window.resize(1024, 800);
    window.show();
    // Held by a bare pointer because its owner changes: the window is its parent from the next
    // line on, and one of the two rows deletes it in the middle of the test.
    auto *host = new WebPageLoader(m_session, &window);
    host->setParent(&window); // inside its main window, as the central area puts it
    host->resize(1000, 600);
    // Has to come after setParent, which hides a widget.
    host->show();
    // Tells later whether the host is still alive, so that the bare pointer is not used after its
    // deletion.
    QPointer<WebPageLoader> hostAlive(host);
    QSignalSpy loaded(host->webview, &QWebEngineView::loadFinished);
    host->load_page_with_post(m_service.origin() + QStringLiteral("/appweb2/msglist.html"), {}, account());
    QVERIFY(loaded.wait(30000));
    QVERIFY(channelConnected(host->page));
    QWebEnginePage *printed = host->page;
    QPointer<QWebEngineView> popup;
    if (printing == QLatin1String("popup")) {
        runJs(host->page, QStringLiteral("document.getElementById('popup-btn').click();"));
        QTRY_VERIFY_WITH_TIMEOUT(host->page->popup_window, 10000);
        popup = host->page->popup_window;
        QVERIFY(channelConnected(popup->page()));
        printed = popup->page();
    }

    ScriptedPrompts prompts;
    bool rejectedFirst = false;
    bool popupStayedForDialog = false;
    prompts.pushNestedLoop(
        [&](QDialog &dialog) {
            // The dialog may be deleted along with the page it belongs to, so it is watched
            // through a QPointer and not read through the reference again.
            QPointer<QDialog> shown(&dialog);
            window.close();
            if (printing == QLatin1String("main"))
                host->deleteLater(); // as the closed main window deletes its children
            QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible(), 10000);
            // A dialog that no longer exists counts as rejected, since it cannot have led to a
            // print.
            rejectedFirst = !shown || shown->result() == QDialog::Rejected;
            // The pop-up owns the dialog and has to outlast it, so it must still exist here. The
            // other row has no pop-up and passes this by definition.
            popupStayedForDialog = printing != QLatin1String("popup") || !popup.isNull();
        },
        QDialog::Accepted); // had nothing ended it, the dialog would print
    runJs(printed, QStringLiteral("document.getElementById('print-btn').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.shown().size(), 1, 10000);
    QVERIFY(rejectedFirst);
    QVERIFY(popupStayedForDialog);
    if (printing == QLatin1String("popup")) {
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 10000);
        // Closing the window does not delete the host in this row: it lives on, but has dropped
        // both the pop-up and its bridge.
        QVERIFY(hostAlive && !hostAlive->page->popup_window);
        QVERIFY(!hostAlive->page->popup_bridge);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(hostAlive.isNull(), 10000);
    }
    QTest::qWait(500);
    // Removes the host of the pop-up row while its window still exists. In the other row the
    // pointer is already null, and deleting null does nothing.
    delete hostAlive.data();
}

void TestWebPageLoader::alertAndConfirm()
{
    auto host = openPage(QStringLiteral("/appweb2/keepalive.php"));
    QVERIFY(host);
    ScriptedPrompts prompts;
    runJs(host->page, QStringLiteral("document.getElementById('alert-btn').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.shown().size(), 1, 10000);
    const ShownPrompt alert = prompts.shown().first();
    QCOMPARE(alert.title, QStringLiteral("Plumora"));
    // The page's text arrives inside a div that gives the message its height.
    QCOMPARE(alert.text, QStringLiteral("<div height=\"60\">플루모라 알림입니다.</div>"));
    QCOMPARE(alert.buttons.size(), 1);

    // confirm() holds the page's script until the dialog is answered, so the second statement
    // already reads the result of this very click.
    const QString confirm = QStringLiteral("document.getElementById('confirm-btn').click();"
                                           "document.getElementById('confirm-result').textContent");
    prompts.pushClick(QStringLiteral("예"));
    QCOMPARE(runJs(host->page, confirm).toString(), QStringLiteral("yes"));
    // The order counts too: the agreeing button comes first, the declining one second.
    QCOMPARE(prompts.shown().last().buttons, (QStringList{QStringLiteral("예"), QStringLiteral("아니오")}));
    prompts.pushClick(QStringLiteral("아니오"));
    QCOMPARE(runJs(host->page, confirm).toString(), QStringLiteral("no"));
    prompts.pushReject(); // Escape or the window's close button
    QCOMPARE(runJs(host->page, confirm).toString(), QStringLiteral("no"));
    // Checks that Return declines. The script presses whichever button the box names as its
    // default and notes its text, so a changed default shows up in both comparisons.
    QString defaultButton;
    prompts.pushDialog([&defaultButton](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
        box.defaultButton()->click(); // Return on the default button
        return box.result();
    });
    QCOMPARE(runJs(host->page, confirm).toString(), QStringLiteral("no"));
    QCOMPARE(defaultButton, QStringLiteral("아니오"));
}

// The page's text goes into the dialogs as rich text: a link in it must not open by itself.
void TestWebPageLoader::dialogLinksNeverOpenByThemselves()
{
    auto host = openPage(QStringLiteral("/appweb2/keepalive.php"));
    QVERIFY(host);
    // Collects the addresses that the program would hand to the desktop, so nothing is really
    // opened.
    DesktopOpens desktop;
    LogCapture log;
    ScriptedPrompts prompts;
    QStringList externalLinks;
    const auto hunt = [&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        // This is the object name that Qt gives to the text label of a message box.
        auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // With this property set the label would open a link by itself, and the program's own
        // check of the address would never be asked.
        if (label->openExternalLinks())
            externalLinks << box.text();
        QSignalSpy activated(label, &QLabel::linkActivated);
        // Clicks across the text until the link has reacted in one way or the other, because its
        // exact place depends on font and layout.
        ScriptedPrompts::clickOverText(box, [&] { return !activated.isEmpty() || !desktop.urls.isEmpty(); });
        return static_cast<int>(QDialog::Rejected);
    };
    const QString link =
        QStringLiteral("'<a href=\"file:///usr/bin/xcalc\">확인을 눌러 계속하기 확인을 눌러 계속하기</a>'");
    prompts.pushDialog(hunt);
    runJs(host->page, QStringLiteral("alert(%1)").arg(link));
    prompts.pushDialog(hunt);
    runJs(host->page, QStringLiteral("confirm(%1)").arg(link));
    QCOMPARE(prompts.shown().size(), 2);
    QCOMPARE(externalLinks, QStringList());
    QCOMPARE(desktop.urls, QStringList());
    // One warning for each dialog proves that both clicks really hit the link and that the address
    // was then refused. Without it, an empty list of opened addresses could simply mean that the
    // link was missed.
    QCOMPARE(log.count(LogLevel::Warning,
                       QStringLiteral("http/https 가 아닌 주소는 열지 않습니다 : file:///usr/bin/xcalc")),
             2);
}

void TestWebPageLoader::consoleLevels()
{
    // Set up before the page opens, since the page writes its lines while loading.
    LogCapture log;
    auto host = openPage(QStringLiteral("/appweb2/myuser.html"));
    QVERIFY(host);
    // Page errors go to the log as Info and not as Error: level 0 becomes Debug, levels 1 and 2
    // become Info. The two negated checks below make sure that no line lands on the wrong side.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(LogLevel::Info, QStringLiteral("JS Console (2): plumora page error sample")), 10000);
    QVERIFY(
        log.contains(LogLevel::Debug, QStringLiteral("JS Console (0): plumora page loaded: myuser (line")));
    QVERIFY(log.contains(LogLevel::Info, QStringLiteral("JS Console (1): plumora page warning sample")));
    QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("JS Console (0)")));
    QVERIFY(!log.contains(LogLevel::Debug, QStringLiteral("JS Console (2)")));
    QVERIFY(log.contains(LogLevel::Debug, QStringLiteral("/appweb2/js/page.js")));
}

void TestWebPageLoader::consoleLineKeepsPlaceholders()
{
    auto host = openPage(QStringLiteral("/appweb2/keepalive.php"));
    QVERIFY(host);
    LogCapture log;
    // The page's text looks like QString placeholders. If it were put into the line before other
    // values are filled in with arg(), those values would replace the %1 and %2 of the page.
    runJs(host->page, QStringLiteral("console.warn('자리 %1 %2 %3 %4 그대로');"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(LogLevel::Info, QStringLiteral("JS Console (1): 자리")), 10000);
    const QStringList lines = log.lines().filter(QStringLiteral("JS Console (1): 자리"));
    QCOMPARE(lines.size(), 1);
    // A script run from outside the page has no source address, so nothing stands after "in".
    QVERIFY2(lines.first().endsWith(QStringLiteral("JS Console (1): 자리 %1 %2 %3 %4 그대로 (line 1 in )")),
             qPrintable(lines.first()));
}

// The page's address carries the account's code in its query; so may what the page writes. The log
// keeps its first 4 characters, as the address book's "payload:" line does.
void TestWebPageLoader::consoleLineMasksUsercode()
{
    // A code of four characters or fewer would be shown whole by the mask, and the checks below
    // would prove nothing.
    QVERIFY(m_usercode.size() > 4);
    LogCapture log;
    auto host = openPage(QStringLiteral("/appweb2/myuser.html"));
    QVERIFY(host);
    // Makes sure that there is something to hide: the code really is in the address.
    QVERIFY(host->webview->url().toString().contains(QStringLiteral("usercode=") + m_usercode));
    // A line of an inline handler names the page's address as its source.
    runJs(host->page,
          QStringLiteral(
              "document.body.setAttribute('onclick', \"console.warn('handler at ' + location.href)\");"
              "document.body.click();"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(LogLevel::Info, QStringLiteral("JS Console (1): handler at ")),
                             10000);
    const QStringList lines = log.lines().filter(QStringLiteral("JS Console"));
    QVERIFY(lines.size() >= 2);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(m_usercode), qPrintable(line));
    // A code of ten characters beginning with ABCD would be logged as usercode=ABCD…(10): the
    // first four characters and the full length.
    const QString masked =
        QStringLiteral("usercode=") + m_usercode.left(4) + QStringLiteral("…(%1)").arg(m_usercode.size());
    const QStringList handler = lines.filter(QStringLiteral("handler at "));
    QCOMPARE(handler.size(), 1);
    // In the page's text and in the source address.
    QVERIFY2(handler.first().count(masked) == 2, qPrintable(handler.first()));
}

// A page of another origin (here: the same service under another host name) shown in the view gets
// no channel: its script cannot reach the bridge. Back on the service, the channel is there again.
void TestWebPageLoader::otherOriginsGetNoChannel()
{
    auto host = openPage(QStringLiteral("/appweb2/keepalive.php"));
    QVERIFY(host);
    QVERIFY(channelConnected(host->page));
    QString foreign = m_service.origin();
    foreign.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    QSignalSpy loaded(host->webview, &QWebEngineView::loadFinished);
    // Sent without waiting for an answer, as runJs would do, because this page is on its way out
    // and may never give one.
    host->page->runJavaScript(QStringLiteral("location.href = '%1/member/agree.html';").arg(foreign));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(host->webview->url().host(), QStringLiteral("localhost"));

    ScriptedPrompts prompts;
    m_main.resets = 0;
    // The script tries to reach the bridge by itself and leaves in window.reach how far it got. It
    // loads the channel library from the service, looks for the transport and, if it gets a
    // bridge, calls both of its methods, so that success would also show as a reset or a print
    // dialog.
    const QString reach = QStringLiteral(R"JS(
        (function () {
            window.reach = 'loading';
            var s = document.createElement('script');
            s.src = '%1/appweb2/js/qwebchannel.js';
            s.onload = function () {
                if (typeof qt === 'undefined' || !qt.webChannelTransport) { window.reach = 'no-transport'; return; }
                window.reach = 'transport';
                new QWebChannel(qt.webChannelTransport, function (channel) {
                    window.reach = channel.objects.bridge ? 'bridge' : 'no-bridge';
                    if (channel.objects.bridge) {
                        channel.objects.bridge.onUserActivity();
                        channel.objects.bridge.triggerPrint();
                    }
                });
            };
            s.onerror = function () { window.reach = 'script-failed'; };
            document.head.appendChild(s);
        })();
    )JS")
                              .arg(m_service.origin());
    runJs(host->page, reach);
    QVERIFY(waitForJs(host->page, QStringLiteral("window.reach !== 'loading'"), true));
    // The value can still move on from 'transport' to 'bridge' if the channel answers, so that
    // gets time to happen.
    QTest::qWait(1500);
    const QString outcome = runJs(host->page, QStringLiteral("window.reach")).toString();
    // Two outcomes are right: there is no transport, or there is one on which nobody answers.
    // 'script-failed' is not accepted, because then the attempt was never really made.
    QVERIFY2(outcome == QLatin1String("no-transport") || outcome == QLatin1String("transport"),
             qPrintable(outcome));
    QCOMPARE(m_main.resets, 0);
    QCOMPARE(prompts.shown().size(), 0);

    // Goes back with the account in the query, as a normal load by the host would. The same spy
    // serves again, since wait() looks for the next signal and not for those already recorded.
    host->page->runJavaScript(
        QStringLiteral("location.href = '%1/appweb2/orderlist.html?usercode=%2&userid=%3';")
            .arg(m_service.origin(), m_usercode, m_service.demoId()));
    QVERIFY(loaded.wait(30000));
    QVERIFY(channelConnected(host->page));
}

void TestWebPageLoader::plainHttpRefused()
{
    auto host = openPage(QStringLiteral("/appweb2/keepalive.php"));
    QVERIFY(host);
    const QUrl before = host->webview->url();
    LogCapture log;
    QString plain = m_service.origin();
    // Same host and port with only the scheme changed, so it must be the scheme that causes the
    // refusal.
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    host->page->runJavaScript(QStringLiteral("location.href = '%1/appweb2/orderlist.html';").arg(plain));
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(LogLevel::Warning, QStringLiteral("http 주소로는 이동하지 않습니다 : ") + plain +
                                            QStringLiteral("/appweb2/orderlist.html")),
        10000);
    // Leaves time for a navigation that would start in spite of the warning.
    QTest::qWait(1000);
    QCOMPARE(host->webview->url(), before);

    // Nor may a pop-up go there.
    host->page->runJavaScript(
        QStringLiteral("window.open('%1/appweb2/popup.html', 'plumora_popup');").arg(plain));
    // The pop-up window itself does appear; only the move to the address is refused.
    QTRY_VERIFY_WITH_TIMEOUT(host->page->popup_window, 10000);
    // The text searched for is the beginning of both warnings, the one from the page above and the
    // one from the pop-up, hence 2.
    QTRY_COMPARE_WITH_TIMEOUT(
        log.count(LogLevel::Warning, QStringLiteral("http 주소로는 이동하지 않습니다 : ") + plain), 2, 10000);
    QTest::qWait(1000);
    // The title element belongs to the pop-up page, so its absence shows that the page was not
    // loaded.
    QCOMPARE(runJs(host->page->popup_window->page(),
                   QStringLiteral("document.getElementById('popup-title') === null")),
             QVariant(true));
}

void TestWebPageLoader::downloadSavedOrCancelled()
{
    auto host = openPage(QStringLiteral("/appweb2/msglist.html"));
    QVERIFY(host);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("내역.xlsx"));
    ScriptedPrompts prompts;
    LogCapture log;
    // The answer to the save dialog has to be queued before the click that brings it up.
    prompts.pushFile(target);
    runJs(host->page, QStringLiteral("document.getElementById('download-link').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 0, 20000);
    const ShownPrompt save = prompts.shown().first();
    QCOMPARE(save.kind, QStringLiteral("save"));
    QCOMPARE(save.title, QStringLiteral("엑셀 파일 저장"));
    QCOMPARE(save.filter, QStringLiteral("Excel Files (*.xls *.xlsx *.csv);;All Files (*)"));
    // The suggested name has to keep the extension of the file being downloaded.
    QVERIFY2(save.directory.endsWith(QStringLiteral(".xlsx")), qPrintable(save.directory));
    QVERIFY(log.contains(LogLevel::Debug, QStringLiteral("[링크 엑셀 다운로드 시작] ") + target));
    // An xlsx file is a zip archive and begins with PK. This is polled, as the file may still be
    // growing when it is first seen.
    const auto isZip = [&target] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) && file.read(2) == "PK";
    };
    QTRY_VERIFY_WITH_TIMEOUT(isZip(), 20000);

    // Cancelled: the download is dropped and nothing is written.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    // No answer is queued this time, and the save dialog then counts as cancelled.
    runJs(host->page, QStringLiteral("document.getElementById('download-link').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.shown().size(), 2, 10000);
    QTest::qWait(1000);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
}

int main(int argc, char *argv[])
{
    // Qt WebEngine needs this attribute, and it has to be set before the application object
    // exists. That is why the test has its own main and does not use QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The test object contains a widget, so it can be created only after the application. Declared
    // later, it is also destroyed first.
    TestWebPageLoader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_page_loader.moc"
