// Placeholder build of the merge tab: the members the panel reads.
#include "ui/tabs/excel_merge_send.h"

#include "lib/checkboxheader.h"
#include "lib/mytable.h"
#include "ui/main_content.h"
#include "ui/messagepanel_right.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

ExcelMergeTab::ExcelMergeTab(MessagePanelRight *panel_)
    : QWidget(panel_)
    , main_content(panel_ ? qobject_cast<MainContent *>(panel_->parentWidget()) : nullptr)
    , panel(panel_)
{
    auto *layout = new QVBoxLayout(this);
    table = new QTableView(this);
    header = new CheckBoxHeaderMerge(Qt::Horizontal, table);
    table->setHorizontalHeader(header);
    receiver_combo = new QComboBox(this);
    receiver_combo->addItem(QStringLiteral("수신번호선택"));
    chk_same_phone = new QCheckBox(QStringLiteral("중복번호허용"), this);
    layout->addWidget(table);
    layout->addWidget(receiver_combo);
    layout->addWidget(chk_same_phone);
}

ExcelMergeTab::~ExcelMergeTab() = default;

void ExcelMergeTab::load_excel() {}
void ExcelMergeTab::clear_table() {}
void ExcelMergeTab::handle_checkbox_click(int) {}
void ExcelMergeTab::handle_checked_changed(int, bool) {}
void ExcelMergeTab::on_receiver_column_changed() {}

bool ExcelMergeTab::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
