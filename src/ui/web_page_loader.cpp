#include "ui/web_page_loader.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "core/text/log_text.h"
#include "lib/func.h"
#include "lib/prompts.h"
#include "lib/web_trust.h"
#include "ui/login_body.h"

#include <cstdio>
#include <exception>

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

namespace {

void printLine(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const QString kDialogStyle =
    QStringLiteral("QMessageBox { padding: 20px; }"
                   "QMessageBox QLabel { font-size: 13px; padding: 20px 10px 20px 10px; }"
                   "QPushButton { min-width: 80px; min-height: 20px; font-size: 13px; padding: 6px;"
                   " background-color: white; border: 1px solid #CCCCCC; }");

void prepareScriptDialog(QMessageBox &box, const QString &msg)
{
    box.setWindowTitle(QStringLiteral("Plumora"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<div height=\"60\">") + msg + QStringLiteral("</div>"));
    guard_message_links(box); // the page's text may hold links of any scheme
    box.setStyleSheet(kDialogStyle);
}

bool is_service_origin(const QUrl &url)
{
    const QUrl home(cfg::HOME_URL());
    return url.scheme().compare(home.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(home.host(), Qt::CaseInsensitive) == 0 && url.port(443) == home.port(443);
}

// Only pages of the service itself may talk to the program: a page of any other origin gets no
// channel, so its bridge calls go nowhere.
void offer_service_channel(QWebEnginePage *page, QWebChannel *channel, const QUrl &url)
{
    QWebChannel *wanted = channel && is_service_origin(url) ? channel : nullptr;
    if (page->webChannel() != wanted)
        page->setWebChannel(wanted);
}

// Plain http is refused: what it carries can be read and changed on the way. A main-frame
// navigation elsewhere loses the channel before the new page can use it.
bool admit_navigation(QWebEnginePage *page, QWebChannel *channel, const QUrl &url, bool isMainFrame)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        logger().warning(QStringLiteral("http 주소로는 이동하지 않습니다 : ") +
                         url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return false;
    }
    if (isMainFrame && !is_service_origin(url))
        offer_service_channel(page, channel, url);
    return true;
}

// The page of a pop-up is the engine's own in everything but certificate errors, which follow the
// same rule as every other page of the program, and its reach, which is that of the main page.
class PopupPage final : public QWebEnginePage
{
public:
    PopupPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::urlChanged, this,
                [this](const QUrl &url) { offer_service_channel(this, m_channel, url); });
    }

    // Set while the pop-up is still blank, as the main page's is: a first address elsewhere takes it
    // away again before that page loads.
    void setServiceChannel(QWebChannel *channel)
    {
        m_channel = channel;
        setWebChannel(channel);
    }

protected:
    bool certificateError(const QWebEngineCertificateError &error) override
    {
        try {
            return accept_certificate_error(error);
        } catch (const std::exception &e) {
            logger().error(QStringLiteral("인증서 확인 중 오류 : ") + QString::fromUtf8(e.what()));
            return false;
        }
    }

    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        try {
            return admit_navigation(this, m_channel, url, isMainFrame) &&
                   QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        } catch (const std::exception &e) {
            logger().error(QStringLiteral("팝업 이동 확인 중 오류 : ") + QString::fromUtf8(e.what()));
            return false;
        }
    }

private:
    QPointer<QWebChannel> m_channel;
};

// Keeps a print dialog ahead of the view it prints: a close of the view while the dialog runs (a
// pop-up closing with its main window at an idle logout, say) would delete both under the dialog's
// own event loop. The dialog is closed first; the view's close is held back and done once the
// dialog has returned. A close of the window that holds the view only closes the dialog and goes on.
class PrintDialogGuard final : public QObject
{
public:
    PrintDialogGuard(QWidget *view, QDialog *dialog)
        : QObject(dialog)
        , m_view(view)
        , m_dialog(dialog)
    {
        view->installEventFilter(this);
        if (!view->isWindow())
            view->window()->installEventFilter(this);
    }

    bool closeHeldBack() const { return m_closeHeldBack; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !m_dialog || !m_dialog->isVisible())
            return false;
        m_dialog->reject();
        if (watched != m_view)
            return false;
        m_closeHeldBack = true;
        event->ignore();
        return true;
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QDialog> m_dialog;
    bool m_closeHeldBack = false;
};

// The one print dialog open in the program: a print asked for while it runs would run a second
// dialog inside the first one's event loop.
QPointer<QPrintDialog> g_printDialog;

// Closes a pop-up once the main window it belongs to has been closed (logout, idle logout, the
// close button): a pop-up left behind would keep showing the account's page and keep the program
// running with no main window.
class CloseWithMainWindow final : public QObject
{
public:
    CloseWithMainWindow(QWidget *mainWindow, QWidget *popup)
        : QObject(popup)
        , m_popup(popup)
    {
        mainWindow->installEventFilter(this);
        connect(mainWindow, &QObject::destroyed, popup, &QWidget::close);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            // Only a close that went through counts: look once the event has been handled.
            QPointer<QWidget> window(static_cast<QWidget *>(watched));
            QPointer<QWidget> popup(m_popup);
            QTimer::singleShot(0, this, [window, popup] {
                if (popup && (!window || !window->isVisible()))
                    popup->close();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_popup;
};

const char *const kInjectScript = R"JS(
(function () {
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        if (typeof QWebChannel === 'undefined') {
            console.warn('qt 객체가 존재하지 않습니다. QWebChannel 연결 실패');
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            window.bridge = channel.objects.bridge;
            document.addEventListener('click', function () { window.bridge.onUserActivity(); });
            document.addEventListener('keydown', function () { window.bridge.onUserActivity(); });
        });
    } else {
        console.warn('qt 객체가 존재하지 않습니다. QWebChannel 연결 실패');
    }
})();
)JS";

} // namespace

// ---- WebEventBridge ------------------------------------------------------------------------------

WebEventBridge::WebEventBridge(QWidget *main_window_, QWebEngineView *webview_)
    : main_window(main_window_)
    , webview(webview_)
{}

WebEventBridge::~WebEventBridge()
{
    // A print still painting would be left with a deleted printer: keep that one printer for good.
    if (m_printing && printer)
        new std::shared_ptr<QPrinter>(printer);
}

void WebEventBridge::onUserActivity()
{
    try {
        if (main_window)
            QMetaObject::invokeMethod(main_window, "reset_logout_timer", Qt::DirectConnection);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("onUserActivity 오류 : ") + QString::fromUtf8(e.what()));
    }
}

void WebEventBridge::triggerPrint()
{
    try {
        printLine("✅ Print triggered from JS");
        if (g_printDialog) {
            logger().warning(QStringLiteral("인쇄 대화상자가 열려 있어 새 인쇄 요청을 무시합니다."));
            return;
        }
        if (m_printing) {
            logger().warning(QStringLiteral("인쇄가 진행 중이라 새 인쇄 요청을 무시합니다."));
            return;
        }
        if (!webview)
            return;
        // While the dialog runs, its event loop may delete this bridge, its view and with it the
        // dialog: everything used afterwards is held here or looked at through a guard.
        QPointer<WebEventBridge> self(this);
        QPointer<QWebEngineView> view(webview);
        const std::shared_ptr<QPrinter> requested = std::make_shared<QPrinter>();
        printer = requested;
        QPointer<QPrintDialog> dialog = new QPrintDialog(requested.get(), view);
        QPointer<PrintDialogGuard> guard = new PrintDialogGuard(view, dialog);
        g_printDialog = dialog;
        const int result = prompts::exec(*dialog);
        g_printDialog = nullptr;
        const bool closeView = guard && guard->closeHeldBack();
        delete dialog.data();
        if (closeView && view)
            QMetaObject::invokeMethod(view, "close", Qt::QueuedConnection);
        if (!self || !view || closeView || result != QDialog::Accepted)
            return;
        m_printing = true;
        view->page()->print(requested.get(), [self, keep = requested](bool success) {
            (void)keep;
            if (self) {
                self->m_printing = false;
                self->handlePrintResult(success);
            }
        });
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("triggerPrint 오류 : ") + QString::fromUtf8(e.what()));
    }
}

void WebEventBridge::handlePrintResult(bool success)
{
    try {
        printLine(success ? "🖨️ Print success" : "❌ Print failed");
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("handlePrintResult callback exception: ") +
                       QString::fromUtf8(e.what()));
    }
}

// ---- CustomWebEngineView -------------------------------------------------------------------------

CustomWebEngineView::CustomWebEngineView(QWidget *parent)
    : QWebEngineView(parent)
{}

void CustomWebEngineView::set_disabled_context_menu_urls(const QStringList &urls)
{
    disabled_context_menu_urls = urls;
}

bool CustomWebEngineView::context_menu_allowed() const
{
    const QString current = url().toString().toLower();
    for (const QString &fragment : disabled_context_menu_urls) {
        if (current.contains(fragment.toLower()))
            return false;
    }
    return true;
}

void CustomWebEngineView::contextMenuEvent(QContextMenuEvent *event)
{
    try {
        if (!context_menu_allowed()) {
            event->ignore();
            return;
        }
        QWebEngineView::contextMenuEvent(event);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("컨텍스트 메뉴 오류 : ") + QString::fromUtf8(e.what()));
    }
}

// ---- CustomWebEnginePage -------------------------------------------------------------------------

CustomWebEnginePage::CustomWebEnginePage(QWebEngineProfile *profile, QWidget *parent, QWidget *main_window_)
    : QWebEnginePage(profile, parent)
    , main_window(main_window_)
{
    connect(this, &QWebEnginePage::urlChanged, this,
            [this](const QUrl &url) { offer_service_channel(this, m_serviceChannel, url); });
}

void CustomWebEnginePage::set_service_channel(QWebChannel *channel)
{
    m_serviceChannel = channel;
    setWebChannel(channel);
}

bool CustomWebEnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    try {
        return admit_navigation(this, m_serviceChannel, url, isMainFrame) &&
               QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("페이지 이동 확인 중 오류 : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

CustomWebEnginePage::~CustomWebEnginePage() = default;

void CustomWebEnginePage::clear_popup_ref()
{
    popup_window = nullptr;
}

QWebEnginePage *CustomWebEnginePage::createWindow(WebWindowType)
{
    try {
        if (popup_window) {
            popup_window->raise();
            popup_window->activateWindow();
            return popup_window->page();
        }
        auto *view = new QWebEngineView();
        view->setAttribute(Qt::WA_DeleteOnClose);
        auto *popupPage = new PopupPage(profile(), view);
        connect(popupPage, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
        view->setPage(popupPage);
        view->setWindowTitle(QStringLiteral("Plumora 팝업"));
        view->resize(600, 800);
        view->show();

        popup_window = view;
        connect(view, &QObject::destroyed, this, &CustomWebEnginePage::clear_popup_ref);
        if (main_window)
            new CloseWithMainWindow(main_window, view);

        // The pop-up's bridge and channel live exactly as long as the pop-up, which may outlive
        // this page when the main window moves on to another page.
        auto *popupBridge = new WebEventBridge(main_window, view);
        connect(view, &QObject::destroyed, popupBridge, [popupBridge] { delete popupBridge; });
        auto *popupChannel = new QWebChannel(view);
        popupChannel->registerObject(QStringLiteral("bridge"), popupBridge);
        popupPage->setServiceChannel(popupChannel);
        popup_channel = popupChannel;
        popup_bridge = popupBridge;
        return popupPage;
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("팝업 생성 오류 : ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void CustomWebEnginePage::javaScriptAlert(const QUrl &, const QString &msg)
{
    try {
        QMessageBox box;
        prepareScriptDialog(box, msg);
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        prompts::exec(box);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("javaScriptAlert 오류 : ") + QString::fromUtf8(e.what()));
    }
}

bool CustomWebEnginePage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    try {
        QMessageBox box;
        prepareScriptDialog(box, msg);
        box.setIcon(QMessageBox::Question);
        return prompts::askYesNo(box);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("javaScriptConfirm 오류 : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void CustomWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                   const QString &message, int lineNumber,
                                                   const QString &sourceID)
{
    // Put together in one piece: chained arg() would read a "%1" in the page's own text as a
    // place for the next value.
    // The page's address carries the account's code in its query, and so may the page's own text.
    const QString line = core::logtext::maskUsercodeInQueries(
        QStringLiteral("JS Console (") + QString::number(static_cast<int>(level)) + QStringLiteral("): ") +
        message + QStringLiteral(" (line ") + QString::number(lineNumber) + QStringLiteral(" in ") +
        sourceID + QLatin1Char(')'));
    if (level == InfoMessageLevel)
        logger().debug(line);
    else
        logger().info(line);
}

bool CustomWebEnginePage::certificateError(const QWebEngineCertificateError &error)
{
    try {
        return accept_certificate_error(error);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("인증서 확인 중 오류 : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// ---- WebPageLoader -------------------------------------------------------------------------------

const QStringList &WebPageLoader::context_menu_blocklist()
{
    static const QStringList list{QStringLiteral("msglist.html"),  QStringLiteral("denylist.html"),
                                  QStringLiteral("cashlist.html"), QStringLiteral("orderlist.html"),
                                  QStringLiteral("myuser.html"),   QStringLiteral("myinfo.html")};
    return list;
}

QString WebPageLoader::page_address(const QString &url, const QMap<QString, QString> &data)
{
    // The account's values are percent-encoded: an "&" or "#" in them must not change the request.
    const auto encoded = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    return url + QStringLiteral("?usercode=") + encoded(data.value(QStringLiteral("usercode"))) +
           QStringLiteral("&userid=") + encoded(data.value(QStringLiteral("userid")));
}

WebPageLoader::WebPageLoader(std::shared_ptr<plat::http::Session> session_, QWidget *main_window_)
    : session(std::move(session_))
    , main_window(main_window_)
    , profile(QWebEngineProfile::defaultProfile())
    , cookie_store(nullptr)
    , webview(nullptr)
    , page(nullptr)
    , channel(nullptr)
{
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &WebPageLoader::handle_download_requested);

    cookie_store = profile->cookieStore();
    set_cookies_to_webview(cfg::HOME_URL());

    webview = new CustomWebEngineView(this);
    page = new CustomWebEnginePage(profile, webview, main_window);
    webview->setPage(page);
    webview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    bridge = std::make_unique<WebEventBridge>(main_window, webview);
    channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("bridge"), bridge.get());
    page->set_service_channel(channel);

    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) { inject_js(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webview);
}

WebPageLoader::~WebPageLoader()
{
    // The channel and the page refer to the bridge: take it off the channel before it goes.
    if (channel && bridge)
        channel->deregisterObject(bridge.get());
}

void WebPageLoader::set_cookies_to_webview(const QString &, const std::function<void()> &follow_up)
{
    const std::optional<std::string> value = session ? session->cookieValue("PHPSESSID") : std::nullopt;
    if (!value || value->empty())
        return;
    if (follow_up) {
        follow_up();
        return;
    }
    // The same cookie the login writes, for the same host and path, so it replaces that one.
    LoginBody::set_cookie_to_webengine(QStringLiteral("PHPSESSID"), QString::fromStdString(*value),
                                       QUrl(cfg::HOME_URL()).host());
}

void WebPageLoader::load_page_with_post(const QString &url, const QMap<QString, QString> &,
                                        const QMap<QString, QString> &data)
{
    try {
        const QString address = page_address(url, data);
        webview->set_disabled_context_menu_urls(context_menu_blocklist());
        set_cookies_to_webview(address, [this, address] { webview->load(QUrl(address)); });
        QStringList names;
        if (session) {
            for (const std::string &name : session->cookieNames())
                names << QString::fromStdString(name);
        }
        logger().debug(QStringLiteral("받은 쿠키 : ") + names.join(QStringLiteral(", ")));
    } catch (const std::exception &e) {
        webview->setHtml(QStringLiteral("<h1>예외 발생: ") + QString::fromUtf8(e.what()).toHtmlEscaped() +
                         QStringLiteral("</h1>"));
    }
}

void WebPageLoader::inject_js()
{
    page->runJavaScript(QString::fromUtf8(kInjectScript));
}

void WebPageLoader::handle_download_requested(QWebEngineDownloadItem *download)
{
    try {
        const QString suggested = download->downloadFileName().section(QLatin1Char('/'), -1);
        const QString path =
            prompts::getSaveFileName(nullptr, QStringLiteral("엑셀 파일 저장"), suggested,
                                     QStringLiteral("Excel Files (*.xls *.xlsx *.csv);;All Files (*)"));
        if (path.isEmpty()) {
            download->cancel();
            return;
        }
        const QFileInfo target(path);
        download->setDownloadDirectory(target.absolutePath());
        download->setDownloadFileName(target.fileName());
        download->accept();
        logger().debug(QStringLiteral("[링크 엑셀 다운로드 시작] ") + path);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("다운로드 처리 오류 : ") + QString::fromUtf8(e.what()));
        download->cancel();
    }
}
