// Shows one of the service's own pages inside the main window, logged in with the login session:
// the view, its page with pop-ups and script dialogs, and the bridge page script talks to.
#pragma once

#include "platform/http_client.h"

#include <functional>
#include <memory>

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

class QPrinter;
class QWebChannel;
class QWebEngineCookieStore;
class QWebEngineDownloadItem;
class QWebEngineProfile;

// What page script may call on the object "bridge".
class WebEventBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebEventBridge)

public:
    WebEventBridge(QWidget *main_window, QWebEngineView *webview);
    ~WebEventBridge() override;

    QPointer<QWidget> main_window;
    QPointer<QWebEngineView> webview; // the view whose page this bridge prints
    // Shared with the print in flight: the engine paints into it on a thread of its own until the
    // print reports back, which may be after this bridge or its page is gone.
    std::shared_ptr<QPrinter> printer;

    void handlePrintResult(bool success);
    bool isPrinting() const { return m_printing; }

private:
    bool m_printing = false;

public slots:
    void onUserActivity();
    void triggerPrint();
};

class CustomWebEngineView final : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomWebEngineView)

public:
    explicit CustomWebEngineView(QWidget *parent = nullptr);

    QStringList disabled_context_menu_urls;
    void set_disabled_context_menu_urls(const QStringList &urls);
    // False on pages whose address holds one of the fragments, whatever their letter case.
    bool context_menu_allowed() const;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

class CustomWebEnginePage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomWebEnginePage)

public:
    CustomWebEnginePage(QWebEngineProfile *profile, QWidget *parent, QWidget *main_window);
    ~CustomWebEnginePage() override;

    QPointer<QWidget> main_window;
    QPointer<QWebEngineView> popup_window;
    QPointer<WebEventBridge> popup_bridge; // owned by the pop-up view it serves
    QPointer<QWebChannel> popup_channel;

    void clear_popup_ref();
    // The channel the page gets while it shows a page of HOME_URL's origin, and only then.
    void set_service_channel(QWebChannel *channel);

protected:
    // Plain http is refused; a page of another origin loses the channel.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    bool certificateError(const QWebEngineCertificateError &error) override;

private:
    QPointer<QWebChannel> m_serviceChannel;
};

class WebPageLoader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPageLoader)

public:
    WebPageLoader(std::shared_ptr<plat::http::Session> session, QWidget *main_window);
    ~WebPageLoader() override;

    // Loads `url` with the usercode and userid of `data` in its query; `headers` is not used.
    void load_page_with_post(const QString &url, const QMap<QString, QString> &headers,
                             const QMap<QString, QString> &data);

    // Writes the session's PHPSESSID into the engine, or, with a follow-up, runs it instead. Nothing
    // happens at all while the session has no PHPSESSID.
    void set_cookies_to_webview(const QString &url, const std::function<void()> &follow_up = {});
    void inject_js();
    void handle_download_requested(QWebEngineDownloadItem *download);

    std::shared_ptr<plat::http::Session> session;
    QPointer<QWidget> main_window;
    QWebEngineProfile *profile;
    QWebEngineCookieStore *cookie_store;
    CustomWebEngineView *webview;
    CustomWebEnginePage *page;
    std::unique_ptr<WebEventBridge> bridge;
    QWebChannel *channel;

    // The page address with the account in its query, each value percent-encoded.
    static QString page_address(const QString &url, const QMap<QString, QString> &data);
    static const QStringList &context_menu_blocklist();
};
