// Shows one of the service's own pages inside the main window, logged in with the login session.
#pragma once

#include "platform/http_client.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

class MainWindow;
class QWebEngineView;

class WebPageLoader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPageLoader)

public:
    WebPageLoader(std::shared_ptr<plat::http::Session> session, MainWindow *main_window);

    // Loads `url` with the usercode and userid of `data` in its query; `headers` is not used.
    void load_page_with_post(const QString &url, const QMap<QString, QString> &headers,
                             const QMap<QString, QString> &data);

    std::shared_ptr<plat::http::Session> session;
    MainWindow *main_window;
    QWebEngineView *webview; // its loadFinished(bool) reports each load
};
