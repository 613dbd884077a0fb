/*
 * Fills the central area with either the pair of message panels or one web page. The constructor
 * builds both panels once and ends by showing the SMS view; load_widget then empties the layout
 * and puts in what was asked for. The panels stay children of this widget and keep their contents
 * while a page is shown, whereas a page host is made anew for each request.
 */
#include "ui/main_content.h"

#include "config/logger.h"
#include "ui/draft_controller.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/web_page_loader.h"

#include <QHBoxLayout>
#include <QWebEngineView>

MainContent::MainContent(std::shared_ptr<plat::http::Session> session_, MainWindow *main_window_,
                         const QJsonObject &user_data_)
    : QWidget(main_window_)
    , session(std::move(session_))
    , main_window(main_window_)
    , user_data(user_data_)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("MainContent"));
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("#MainContent { background: transparent; }"));
    m_layout->setContentsMargins(10, 0, 10, 5);
    m_layout->setSpacing(0);

    // The panels read the account record and the main window from this object while they are built.
    left_panel = new MessagePanelLeft(QStringLiteral("sms"), this);
    // Built after the left panel, which its constructor takes as an argument.
    right_panel = new MessagePanelRight(left_panel, this, user_data);
    drafts = new DraftController(this);
    load_widget(QStringLiteral("msg"), QStringLiteral("sms"));
}

void MainContent::load_widget(const QString &kind, const QString &argument,
                              const QMap<QString, QString> &headers, const QMap<QString, QString> &data)
{
    // Refused before anything is taken out, so an unknown kind leaves the current view as it was.
    if (kind != QLatin1String("msg") && kind != QLatin1String("web")) {
        logger().warning(QStringLiteral("알 수 없는 화면 종류 : ") + kind);
        return;
    }

    if (current_widget) {
        m_layout->removeWidget(current_widget);
        current_widget->hide();
        current_widget->deleteLater();
        current_widget = nullptr;
    }
    // Leaving the layout does not hide a widget, so each panel is hidden too. On the constructor's
    // call neither is in the layout yet and indexOf gives -1.
    for (QWidget *panel : {static_cast<QWidget *>(left_panel), static_cast<QWidget *>(right_panel)}) {
        if (m_layout->indexOf(panel) >= 0) {
            m_layout->removeWidget(panel);
            panel->hide();
        }
    }

    if (kind == QLatin1String("web")) {
        auto *host = new WebPageLoader(session, main_window);
        // Connected before the load starts, so that its end cannot be missed.
        attachLoadLogger(host, argument);
        host->load_page_with_post(argument, headers, data);
        m_layout->addWidget(host);
        host->show();
        current_widget = host;
        return;
    }

    panel_type = argument.isEmpty() ? QStringLiteral("sms") : argument;
    m_layout->addWidget(left_panel);
    m_layout->addWidget(right_panel);
    left_panel->show();
    right_panel->show();
    // The type is stored first because update_byte_count takes its limit from it.
    left_panel->update_panel(panel_type);
    left_panel->update_byte_count();
    left_panel->show_multi_tab_ui(panel_type);
    right_panel->update_status_info();
}

// The lambda must disconnect itself, but its handle exists only once connect has returned; the
// shared holder is therefore captured empty and filled afterwards.
void MainContent::attachLoadLogger(WebPageLoader *host, const QString &url)
{
    // Only the first load of a host is reported; its later loads (links inside the page) are not.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(host->webview, &QWebEngineView::loadFinished, host, [url, connection](bool ok) {
        if (ok)
            logger().debug(url + QStringLiteral(" 페이지 로드됨"));
        else
            logger().error(url + QStringLiteral(" 페이지 로드 실패"));
        QObject::disconnect(*connection);
    });
}
