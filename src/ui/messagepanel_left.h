// The message editor column of the message pages. For now it holds the face and the state that
// the main window and the recipients panel rely on; the editor itself is built here later.
#pragma once

#include "platform/http_client.h"

#include <memory>

#include <QJsonObject>
#include <QString>
#include <QWidget>

class MessagePanelLeft final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessagePanelLeft)

public:
    // `parent` is the MainContent, from which the account record is taken.
    explicit MessagePanelLeft(const QString &panel_type = QStringLiteral("sms"), QWidget *parent = nullptr);

    QString panel_type;
    QJsonObject user_data;
    QString usercode;
    std::shared_ptr<plat::http::Session> session; // the editor's own session, without the login cookie

    void update_panel(const QString &panel_type);
    void update_byte_count();
    void show_multi_tab_ui(const QString &panel_type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
