// The recipients and sending column of the message pages. For now it holds the face and the state
// that the main window and the account bar rely on; the tabs and the send are built here later.
#pragma once

#include "platform/http_client.h"

#include <memory>

#include <QJsonObject>
#include <QJsonValue>
#include <QWidget>

class MainWindow;
class MessagePanelLeft;

class MessagePanelRight final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessagePanelRight)

public:
    // `parent` is the MainContent, from which the main window is taken.
    MessagePanelRight(MessagePanelLeft *left_panel, QWidget *parent, const QJsonObject &user_data);

    MessagePanelLeft *left_panel;
    std::shared_ptr<plat::http::Session> session; // the editor panel's
    QJsonObject user_data;
    MainWindow *main_window = nullptr;
    QJsonValue money; // the balance as the service gave it: a number or a text holding one
    long long sendable_count = 0;
    long long remaining_count = 0;
    int tab_index = 0;

    // Recounts what the balance pays for.
    void update_status_info();
};
