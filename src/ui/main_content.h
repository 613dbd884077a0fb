// The central area of the main window: the two message panels side by side, kept for the window's
// life, or one service page in their place.
#pragma once

#include "platform/http_client.h"

#include <memory>

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QWidget>

class DraftController;
class MainWindow;
class MessagePanelLeft;
class MessagePanelRight;
class QHBoxLayout;
class WebPageLoader;

class MainContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainContent)

public:
    MainContent(std::shared_ptr<plat::http::Session> session, MainWindow *main_window,
                const QJsonObject &user_data);

    // Kind "msg": the message panels of the type `argument` (sms, lms, mms; empty is sms).
    // Kind "web": a new page host loading the address `argument` with `headers` and the form `data`.
    // The page host on show is deleted once the current event is handled; the panels are only
    // taken out, never rebuilt.
    void load_widget(const QString &kind, const QString &argument = QString(),
                     const QMap<QString, QString> &headers = {}, const QMap<QString, QString> &data = {});

    std::shared_ptr<plat::http::Session> session; // the login session, for the service pages
    MainWindow *main_window;
    QJsonObject user_data;
    QString panel_type = QStringLiteral("sms");
    MessagePanelLeft *left_panel = nullptr;
    MessagePanelRight *right_panel = nullptr;
    WebPageLoader *current_widget = nullptr; // the page host on show, or none
    DraftController *drafts = nullptr;       // the account's draft of the two panels

private:
    void attachLoadLogger(WebPageLoader *host, const QString &url);

    QHBoxLayout *m_layout;
};
