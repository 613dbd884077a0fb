// The saved-message box: the service's saved titles and texts, six cards a page.
#pragma once

#include "platform/http_client.h"

#include <climits>
#include <memory>

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

class EditorPanel;
class KoreanLineEdit;
class KoreanPlainTextEdit;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class StorageDialog;
class UnsendableMarker;

namespace storage {

struct SavedMessage
{
    QString mymsgcode;
    QString title;
    QString content;
};

struct ListAnswer
{
    QVector<SavedMessage> items;
    int total = 0;
    int excess = 0; // items past max_items, checked and passed over
};

// The `info` and `total` of a list answer, its first max_items items. Throws std::runtime_error
// with a readable text when `info` is not a list of objects with `mymsgcode`, `title` and
// `content`, or `total` is not a whole number (a JSON number or its decimal text) from 0 to
// core::kMaxListTotal.
ListAnswer parse_list_answer(const QJsonObject &answer, int max_items = INT_MAX);

// Pages of `per_page` that `total` fills, rounded up (core::listPageCount).
int page_count(int total, int per_page);

} // namespace storage

// One saved message on the page shown, editable in place.
class StorageItemWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageItemWidget)

public:
    StorageItemWidget(const storage::SavedMessage &message, StorageDialog *parent_dialog);

    StorageDialog *parent_dialog;
    QString mymsgcode;
    KoreanLineEdit *title_edit = nullptr;
    KoreanPlainTextEdit *content_edit = nullptr;
    QLabel *byte_label = nullptr;
    UnsendableMarker *unsendable_marker = nullptr;
    QPushButton *btn_input = nullptr;
    QPushButton *btn_edit = nullptr;
    QPushButton *btn_delete = nullptr;

public slots:
    void input_content_msg();
    void send_edit_request();
    void send_delete_request();
    void set_bytes();
};

class StorageDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageDialog)

public:
    // `parent` is the editor panel, whose usercode and editors the box uses. Page 1 is loaded here.
    explicit StorageDialog(EditorPanel *parent);

    std::shared_ptr<plat::http::Session> session; // the box's own, shared by its cards
    QString usercode;
    int current_page = 1;
    int items_per_page = 6;
    int total_pages = 1;
    QVector<storage::SavedMessage> all_items; // the page shown
    QGridLayout *grid_layout = nullptr;
    QComboBox *page_selector = nullptr;
    QLabel *totalnum = nullptr;
    QLabel *totalpage = nullptr;

    EditorPanel *editor_panel() const { return m_panel; }
    // The cards of the page shown, in order.
    const QList<StorageItemWidget *> &cards() const { return m_cards; }

public slots:
    // Loads `current_page` (a page after the first that has emptied steps back). False when no page
    // could be shown; the cards and counts then stay as they were.
    bool load_data();
    void show_page();
    void change_page(int index);

private:
    EditorPanel *m_panel;
    QList<StorageItemWidget *> m_cards;
};
