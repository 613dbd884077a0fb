// The general recipients tab: one row per recipient, filled by hand, by paste, from a file or from
// the address book.
#pragma once

#include "core/text/phone.h"
#include "lib/thread.h"

#include <memory>

#include <QJsonObject>
#include <QPointer>
#include <QVector>
#include <QWidget>

class AddressBookDialog;
class ExcelLoaderThread;
class LoadingOverlay;
class MainWindow;
class MessagePanelRight;
class MyTableModel;
class PasteWorker;
class QPushButton;
class QTableView;
class QThread;
class RejectedSaveThread;
class QFrame;

namespace core::sheet {
class RejectedRows;
}

class GeneralSendTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneralSendTab)

public:
    explicit GeneralSendTab(MessagePanelRight *panel);
    ~GeneralSendTab() override;

    MessagePanelRight *panel;
    MainWindow *main_window = nullptr;
    QJsonObject user_data;
    MyTableModel *model = nullptr;
    QTableView *table = nullptr;
    QPushButton *btn_add = nullptr;
    QPushButton *btn_address = nullptr;
    QPushButton *btn_excel = nullptr;
    QPushButton *btn_excel_paste = nullptr;
    QPushButton *btn_clear = nullptr;
    QPushButton *btn_save_rejected = nullptr; // "제외된 번호 저장": enabled while rows are kept
    LoadingOverlay *loading = nullptr;
    QPointer<AddressBookDialog> address_dialog;
    ExcelLoaderThread *thread = nullptr; // the latest file import, kept until the next one
    QThread *worker_thread = nullptr;    // the running paste job's thread (deletes itself when done)
    PasteWorker *worker = nullptr;       // the running paste job (deleted when it has reported)
    // The rows the imports since the last clear did not add; read by a save while it runs.
    std::shared_ptr<core::sheet::RejectedRows> rejected_rows;

    // True when the panel's remaining count minus `count` stays above 0.
    bool get_send_able_number(long long count) const;

public slots:
    // Adds a batch: the pairs (name, number), how many looked-at entries held a mobile number and
    // how many were looked at; checks the capacity and reports.
    void add_row_table(const QVector<core::RecipientPair> &valid_rows, int phone_count, int total_count);
    void clear_table();
    void open_add_dialog();
    void open_address_dialog();
    void load_excel_file();
    void on_excel_loaded(const QVector<core::RecipientPair> &pairs, int phone_count, int total_count);
    void on_excel_error(const QString &msg);
    void open_paste_dialog();
    void handle_paste_result(const QVector<core::RecipientPair> &pairs, int phone_count, int total_count);
    // The rows an import did not add, handed over before its batch; kept until a clear.
    void keep_rejected(const ImportRejectsPtr &rows);
    void save_rejected_rows();
    // An .xlsx, .xls or .csv file read as "엑셀파일" reads the one chosen in its dialog.
    void import_excel_path(const QString &path);
    // Text (dropped on the list) read as "엑셀붙여넣기" reads the dialog's text.
    void import_pasted_text(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The overlay and the disabled main window of an import, from its start until its report.
    void setBusy(bool busy);
    void updateRejectedButton();
    // Drops on the list: files and text.
    bool handleDragEvent(QEvent *event);
    void showDropMarker(bool shown);

    ImportRejectsPtr m_pendingRejects; // of the batch about to be added
    RejectedSaveThread *m_saver = nullptr;
    QFrame *m_dropMarker = nullptr;
    bool m_busy = false;
};
