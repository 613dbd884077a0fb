// Placeholder build of the recipients panel: the members the other parts read.
#include "ui/messagepanel_right.h"

#include "lib/mytable.h"
#include "ui/main_content.h"
#include "ui/messagepanel_left.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/normal_send.h"

#include <QTabWidget>
#include <QVBoxLayout>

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
    auto *layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tab1 = new GeneralSendTab(this);
    tab2 = new ExcelMergeTab(this);
    tabs->addTab(tab1, QStringLiteral("일반발송"));
    tabs->addTab(tab2, QStringLiteral("엑셀 머지전송"));
    layout->addWidget(tabs);
    update_status_info();
}

MessagePanelRight::~MessagePanelRight() = default;

QString MessagePanelRight::get_paneltype()
{
    return left_panel ? left_panel->panel_type : QStringLiteral("sms");
}

QPair<QStringList, QStringList> MessagePanelRight::get_tab1_name_phone_list(int)
{
    return {};
}

QPair<QStringList, QStringList> MessagePanelRight::get_tab2_name_phone_list()
{
    return {};
}

QStringList MessagePanelRight::get_final_messages(int)
{
    return {};
}

void MessagePanelRight::update_status_info() {}
void MessagePanelRight::on_tab_changed(int) {}
void MessagePanelRight::handle_preview() {}
void MessagePanelRight::handle_send() {}
void MessagePanelRight::send_message() {}
void MessagePanelRight::on_send_finished(const QJsonObject &) {}
void MessagePanelRight::on_send_error(const QString &) {}
