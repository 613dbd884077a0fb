#include "ui/messagepanel_right.h"

#include "ui/main_content.h"
#include "ui/messagepanel_left.h"

MessagePanelRight::MessagePanelRight(MessagePanelLeft *left_panel_, QWidget *parent,
                                     const QJsonObject &user_data_)
    : QWidget(parent)
    , left_panel(left_panel_)
    , session(left_panel_ ? left_panel_->session : nullptr)
    , user_data(user_data_)
    , money(user_data_.value(QStringLiteral("money")))
{
    if (auto *content = qobject_cast<MainContent *>(parent))
        main_window = content->main_window;

    setObjectName(QStringLiteral("MessagePanelRight"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MessagePanelRight { background-color: #edf2f8;"
                                 " border-right: 1px solid #d9e0e9; border-bottom: 1px solid #d9e0e9; }"));
    setContentsMargins(0, 0, 0, 0);
    update_status_info();
}

void MessagePanelRight::update_status_info() {}
