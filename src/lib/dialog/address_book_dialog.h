// The service's address book: filter by group and keyword, page through it, hand entries to the
// general list, save the filtered book as a workbook.
#pragma once

#include "core/text/phone.h"
#include "lib/import_rejects.h"
#include "platform/http_client.h"

#include <cstddef>
#include <memory>

#include <QDialog>
#include <QJsonObject>
#include <QVector>

struct AddressListPage;
struct WholeListAdd;
class AddressListJob;
class CheckBoxHeader;
class KoreanLineEdit;
class LoadingOverlay;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

class AddressBookDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressBookDialog)

public:
    explicit AddressBookDialog(const QJsonObject &user_data, QWidget *parent = nullptr);
    ~AddressBookDialog() override;

    // Largest answer taken for the whole filtered list: a million entries are some 120 MB.
    static constexpr std::size_t kWholeListMaxBytes = std::size_t(512) << 20;

    std::shared_ptr<plat::http::Session> session; // the dialog's own, without the login's cookie
    QJsonObject user_data;
    QString usercode; // read once, at construction
    int current_page = 1;
    int total_pages = 1;
    int scale = 15;
    LoadingOverlay *loading = nullptr;

    QComboBox *main_category = nullptr; // data: the group code
    QComboBox *sub_category = nullptr;
    QRadioButton *radio_name = nullptr;
    QRadioButton *radio_phone = nullptr;
    KoreanLineEdit *search_input = nullptr;
    QPushButton *btn_search = nullptr;
    QTableWidget *table = nullptr;
    CheckBoxHeader *header = nullptr;
    QPushButton *btn_select_add = nullptr;
    QPushButton *btn_all_add = nullptr;
    QPushButton *btn_excel = nullptr;
    QPushButton *btn_clear = nullptr;
    QComboBox *page_combo = nullptr; // data: the page number
    QLabel *total_label = nullptr;
    QLabel *progress_label = nullptr; // the export's percentage, under the overlay
    AddressListJob *job = nullptr;    // the whole-list add or export under way, else null

    // Fills the table, the page count and the page list from one answer.
    void populate_table(const AddressListPage &answer);
    // The check box of a table row, or null.
    QCheckBox *row_check_box(int row) const;

public slots:
    void load_main_categories();
    void load_sub_categories();
    void search_address_book();
    void on_page_changed(int index);
    void toggle_all_checkboxes(bool checked);
    void on_select_add_clicked();
    void on_all_add_clicked();
    void clear_table();
    void export_excel();

    // Closing the dialog stops a whole-list request under way: nothing of it is added or saved.
    void done(int result) override;

signals:
    // The accepted entries (name, number as eleven digits; one pair per number), how many of the
    // considered entries had a mobile number, and how many were considered.
    void selectedRows(const QVector<core::RecipientPair> &pairs, int valid, int considered);
    // Before selectedRows (and also when no entry was a mobile number): the entries not handed over.
    void rejectedRows(const ImportRejectsPtr &rows);

private:
    // The address-list request for the current filter.
    plat::http::FormFields list_fields(int page, int rows) const;
    void add_group_rows(QComboBox *list, const QJsonObject &answer);
    void set_page_count(int pages);
    // The whole list asked for on a worker, the dialog disabled under the overlay meanwhile.
    void startJob(AddressListJob *started);
    // The job's end: the overlay hidden, the dialog enabled, the job let go.
    void endJob();
    void on_all_add_done(const WholeListAdd &result);
    void on_all_add_failed(const QString &why);
    void on_export_done(int cutCells);
    void on_export_failed(const QString &why);
};
