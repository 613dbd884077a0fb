// The spreadsheet merge tab: one personalised text per spreadsheet row.
#pragma once

#include <QWidget>

class CheckBoxHeaderMerge;
class ExcelMergeTableModel;
class MainContent;
class MessagePanelRight;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

class ExcelMergeTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExcelMergeTab)

public:
    explicit ExcelMergeTab(MessagePanelRight *panel);
    ~ExcelMergeTab() override;

    MainContent *main_content = nullptr; // the panel's parent: reaches the editor and the panel
    MessagePanelRight *panel;
    ExcelMergeTableModel *model = nullptr; // none before the first load and after a clear
    QTableView *table = nullptr;
    CheckBoxHeaderMerge *header = nullptr;
    QComboBox *receiver_combo = nullptr; // entry 0 "수신번호선택", entry i the heading of column i - 1
    QCheckBox *chk_same_phone = nullptr;
    QLabel *info_label = nullptr;
    QPushButton *upload_btn = nullptr;
    QPushButton *clear_btn = nullptr;

public slots:
    void load_excel();
    void clear_table();
    void handle_checkbox_click(int column);
    void handle_checked_changed(int column, bool checked);
    void on_receiver_column_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
