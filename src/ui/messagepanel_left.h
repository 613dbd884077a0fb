// The message editor column of the message pages: title and text within their EUC-KR budgets,
// advertising marking, sender numbers, saved texts, images, reservation and split sending.
#pragma once

#include "lib/editor_panel.h"
#include "platform/http_client.h"

#include <memory>

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class CustomCalendarWidget;
class KoreanLineEdit;
class KoreanPlainTextEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class UnsendableMarker;

class MessagePanelLeft final : public QWidget, public EditorPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessagePanelLeft)

public:
    // `parent` is the MainContent, from which the account record is taken.
    explicit MessagePanelLeft(const QString &panel_type = QStringLiteral("sms"), QWidget *parent = nullptr);
    ~MessagePanelLeft() override;

    QString panel_type;
    QJsonObject user_data;
    QString usercode;
    std::shared_ptr<plat::http::Session> session; // the editor's own session, without the login cookie

    // Three slots each (index 0..2), "" for an empty slot. The image dialog works on these very
    // lists; they always hold exactly three entries.
    QStringList filename;                    // the service's stored name of each attached image
    QStringList image_paths;                 // the local file of each attached image
    QPointer<CustomCalendarWidget> calendar; // the latest calendar pop-up

    // The face, in layout order.
    KoreanLineEdit *title_edit = nullptr;
    KoreanPlainTextEdit *content_edit = nullptr;
    QPushButton *image_button = nullptr;
    QLabel *byte_label = nullptr;
    UnsendableMarker *unsendable_marker = nullptr; // under the byte label while something cannot be sent
    QPushButton *btn_special_char = nullptr;
    QPushButton *btn_insert_name = nullptr;
    QPushButton *btn_save_msg = nullptr;
    QPushButton *btn_storage = nullptr;
    QCheckBox *chk_reject = nullptr;
    QPushButton *btn_reject_manage = nullptr;
    QComboBox *sender_combo = nullptr; // entries: display text, data = the number as the service sent it
    QPushButton *btn_refresh_sender = nullptr;
    // Reservation and split sending.
    QCheckBox *chk_reserve = nullptr;
    QLineEdit *date_edit = nullptr;
    QPushButton *calendar_button = nullptr;
    QComboBox *hour_combo = nullptr;
    QComboBox *min_combo = nullptr;
    QCheckBox *chk_split = nullptr;
    QLineEdit *split_per_min = nullptr;
    QLineEdit *split_per_person = nullptr;

    // EditorPanel
    QWidget *editorWidget() override { return this; }
    QString editorUsercode() const override { return usercode; }
    KoreanLineEdit *titleEditor() const override { return title_edit; }
    KoreanPlainTextEdit *contentEditor() const override { return content_edit; }
    QStringList &imageNames() override { return filename; }
    QStringList &imagePaths() override { return image_paths; }
    SendSummary sendSummary() const override;

public slots:
    void update_panel(const QString &panel_type);
    void update_byte_count();
    void update_byte_title();
    void show_multi_tab_ui(const QString &panel_type);
    void get_sendphone_list();
    void open_sendphone_page();
    void open_reject_page();
    void set_insert_name();
    void set_rejeck_value();
    void add_mymsg();
    void open_special_char_dialog();
    void open_storage_dialog();
    void open_image_window();
    void show_calendar_popup();
    void set_date_from_calendar(const QDate &date);
    void toggle_reserve_fields(int state);
    void toggle_split_fields(int state);

signals:
    // The image dialog has closed: the slots may hold other images now.
    void images_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEditor(QVBoxLayout *layout);
    void buildOptions(QVBoxLayout *layout);

    bool m_splitForbidden = false; // the account may not split sends; reached once, kept
    // The byte label's spoken count, and the alert once the text reaches its budget.
    void announceByteCount(int count, int max_byte);
    bool m_byteLimitAnnounced = false;
};
