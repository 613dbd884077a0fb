#include "ui/web_page_loader.h"

#include <QVBoxLayout>
#include <QWebEngineView>

WebPageLoader::WebPageLoader(std::shared_ptr<plat::http::Session> session_, MainWindow *main_window_)
    : session(std::move(session_))
    , main_window(main_window_)
    , webview(new QWebEngineView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webview);
}

void WebPageLoader::load_page_with_post(const QString &url, const QMap<QString, QString> &,
                                        const QMap<QString, QString> &data)
{
    webview->load(QUrl(url + QStringLiteral("?usercode=") + data.value(QStringLiteral("usercode")) +
                       QStringLiteral("&userid=") + data.value(QStringLiteral("userid"))));
}
