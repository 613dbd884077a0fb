// The spreadsheet merge tab: one personalised text per spreadsheet row.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class BetterElideDelegate;
class CheckBoxHeaderMerge;
class ExcelMergeTableModel;
class MainContent;
class MergeReportWidget;
class MessagePanelRight;
class PaddingDelegate;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace core::sheet {
struct Table;
}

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
    MergeReportWidget *merge_report = nullptr; // the report line under the hint
    QPushButton *upload_btn = nullptr;
    QPushButton *clear_btn = nullptr;

    // Shows a table read from a file (what load_excel does once the file is read): the old table
    // and the editor's placeholders go, the new rows come with every column unticked.
    void show_table(core::sheet::Table table);
    // Reads the workbook at `path` and shows it as load_excel does once a file is chosen; false
    // (with the notice load_excel shows) when it cannot be read.
    bool load_excel_file(const QString &path);

    // The workbook on show as it was when read: "" and 0 without one.
    QString loaded_path;
    qint64 loaded_size = 0;
    qint64 loaded_modified_ms = 0;

signals:
    // The table was replaced or cleared.
    void table_changed();

public slots:
    void load_excel();
    void clear_table();
    void handle_checkbox_click(int column);
    void handle_checked_changed(int column, bool checked);
    void on_receiver_column_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *editor() const;
    bool handleDragEvent(QEvent *event);
    void setTableModel(ExcelMergeTableModel *m);
    void applyTableLook();
    void setColumnWidths();
    void recount();

    PaddingDelegate *m_padding = nullptr;
    BetterElideDelegate *m_elide = nullptr;
    int m_delegatedColumns = 0;     // columns that carry a delegate of their own
    QWidget *m_dropFrame = nullptr; // outlines the table while a file is dragged over it
};
