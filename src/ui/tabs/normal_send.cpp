// Placeholder build of the general tab: its table and the members the panel reads.
#include "ui/tabs/normal_send.h"

#include "lib/mytable.h"
#include "ui/messagepanel_right.h"

#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

GeneralSendTab::GeneralSendTab(MessagePanelRight *panel_)
    : QWidget(panel_)
    , panel(panel_)
{
    auto *layout = new QVBoxLayout(this);
    model = new MyTableModel(this);
    table = new QTableView(this);
    table->setModel(model);
    layout->addWidget(table);
}

GeneralSendTab::~GeneralSendTab() = default;

bool GeneralSendTab::get_send_able_number(long long count) const
{
    return panel && panel->remaining_count - count > 0;
}

void GeneralSendTab::add_row_table(const QVector<core::RecipientPair> &, int, int) {}
void GeneralSendTab::clear_table() {}
void GeneralSendTab::open_add_dialog() {}
void GeneralSendTab::open_address_dialog() {}
void GeneralSendTab::load_excel_file() {}
void GeneralSendTab::on_excel_loaded(const QVector<core::RecipientPair> &, int, int) {}
void GeneralSendTab::on_excel_error(const QString &) {}
void GeneralSendTab::open_paste_dialog() {}
void GeneralSendTab::handle_paste_result(const QVector<core::RecipientPair> &, int, int) {}

bool GeneralSendTab::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
