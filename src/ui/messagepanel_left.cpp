#include "ui/messagepanel_left.h"

#include "lib/func.h"
#include "lib/login.h"
#include "ui/main_content.h"
#include "ui/main_window.h"

#include <QEvent>

MessagePanelLeft::MessagePanelLeft(const QString &panel_type_, QWidget *parent)
    : QWidget(parent)
    , panel_type(panel_type_)
    , session(make_session())
{
    if (auto *content = qobject_cast<MainContent *>(parent))
        user_data = content->user_data;
    usercode = jsonText(user_data.value(QStringLiteral("usercode")));

    setObjectName(QStringLiteral("messagePanelLeft"));
    setFixedWidth(250);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#messagePanelLeft { background-color: #edf2f8;"
                                 " border-left: 1px solid #d9e0e9; border-bottom: 1px solid #d9e0e9; }"));

    install_event_filters_recursively(this, this);
    update_byte_count();
}

void MessagePanelLeft::update_panel(const QString &panel_type_)
{
    panel_type = panel_type_;
}

void MessagePanelLeft::update_byte_count() {}

void MessagePanelLeft::show_multi_tab_ui(const QString &) {}

bool MessagePanelLeft::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserActivity(event))
        resetIdleCountdownOf(this);
    return QWidget::eventFilter(watched, event);
}
