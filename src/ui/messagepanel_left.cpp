// Placeholder build of the editor panel: the members the other panels read, without the editor's
// own behaviour yet.
#include "ui/messagepanel_left.h"

#include "config/kor.h"
#include "config/logger.h"
#include "lib/calendar.h"
#include "lib/dialog/special_char_dialog.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mmsfileupload.h"
#include "lib/prompts.h"
#include "ui/main_content.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QIntValidator>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MessagePanelLeft::MessagePanelLeft(const QString &panel_type_, QWidget *parent)
    : QWidget(parent)
    , panel_type(panel_type_)
    , session(make_session())
    , filename{QString(), QString(), QString()}
    , image_paths{QString(), QString(), QString()}
{
    if (auto *content = qobject_cast<MainContent *>(parent))
        user_data = content->user_data;
    usercode = jsonText(user_data.value(QStringLiteral("usercode")));

    setObjectName(QStringLiteral("messagePanelLeft"));
    setFixedWidth(250);

    auto *layout = new QVBoxLayout(this);
    title_edit = new KoreanLineEdit(this);
    title_edit->setMaxLength(40);
    content_edit = new KoreanPlainTextEdit(this);
    image_button = new QPushButton(QStringLiteral("이미지 첨부"), this);
    byte_label = new QLabel(QStringLiteral("0 / 90 bytes"), this);
    btn_special_char = new QPushButton(this);
    btn_insert_name = new QPushButton(this);
    btn_save_msg = new QPushButton(this);
    btn_storage = new QPushButton(this);
    chk_reject = new QCheckBox(QStringLiteral("광고표기 사용"), this);
    btn_reject_manage = new QPushButton(QStringLiteral("수신거부 관리"), this);
    sender_combo = new QComboBox(this);
    sender_combo->addItem(QStringLiteral("발신번호선택"), QString());
    btn_refresh_sender = new QPushButton(QStringLiteral("새로고침"), this);
    chk_reserve = new QCheckBox(QStringLiteral("예약발송"), this);
    date_edit = new QLineEdit(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), this);
    date_edit->setReadOnly(true);
    calendar_button = new QPushButton(this);
    hour_combo = new QComboBox(this);
    min_combo = new QComboBox(this);
    for (int i = 0; i < 24; ++i)
        hour_combo->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 60; ++i)
        min_combo->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    const QTime now = QTime::currentTime();
    hour_combo->setCurrentIndex(now.hour());
    min_combo->setCurrentIndex(now.minute());
    chk_split = new QCheckBox(QStringLiteral("분할발송"), this);
    split_per_min = new QLineEdit(QStringLiteral("10"), this);
    split_per_min->setValidator(new QIntValidator(0, 999, split_per_min));
    split_per_person = new QLineEdit(QStringLiteral("1000"), this);
    split_per_person->setValidator(new QIntValidator(0, 999999, split_per_person));
    for (QWidget *w : std::initializer_list<QWidget *>{
             title_edit, content_edit, image_button, byte_label, btn_special_char, btn_insert_name, btn_save_msg,
             btn_storage, chk_reject, btn_reject_manage, sender_combo, btn_refresh_sender, chk_reserve, date_edit,
             calendar_button, hour_combo, min_combo, chk_split, split_per_min, split_per_person})
        layout->addWidget(w);
    for (QWidget *w : std::initializer_list<QWidget *>{date_edit, calendar_button, hour_combo, min_combo,
                                                       split_per_min, split_per_person})
        w->setEnabled(false);

    connect(content_edit, &QPlainTextEdit::textChanged, this, &MessagePanelLeft::update_byte_count);
    connect(title_edit, &QLineEdit::textChanged, this, &MessagePanelLeft::update_byte_title);
    connect(chk_reserve, &QCheckBox::stateChanged, this, &MessagePanelLeft::toggle_reserve_fields);
    connect(chk_split, &QCheckBox::stateChanged, this, &MessagePanelLeft::toggle_split_fields);
    connect(btn_refresh_sender, &QPushButton::clicked, this, &MessagePanelLeft::get_sendphone_list);

    install_event_filters_recursively(this, this);
    show_multi_tab_ui(panel_type);
    get_sendphone_list();
    update_byte_count();
}

MessagePanelLeft::~MessagePanelLeft()
{
    delete calendar;
}

void MessagePanelLeft::update_panel(const QString &panel_type_)
{
    panel_type = panel_type_;
}

void MessagePanelLeft::update_byte_count()
{
    const int max_byte = panel_type == QLatin1String("sms") ? 90 : 2000;
    if (const auto count = apply_byte_budget(content_edit, max_byte, byte_limit_warning(max_byte)))
        byte_label->setText(QStringLiteral("<span style='color:red'>%1</span> / %2 bytes").arg(*count).arg(max_byte));
}

void MessagePanelLeft::update_byte_title()
{
    apply_byte_budget(title_edit, 40, QStringLiteral("제목은 40 바이트를 초과할 수 없습니다."));
}

void MessagePanelLeft::show_multi_tab_ui(const QString &panel_type_)
{
    image_button->setVisible(panel_type_ == QLatin1String("mms"));
    title_edit->setVisible(panel_type_ != QLatin1String("sms"));
}

void MessagePanelLeft::get_sendphone_list()
{
    try {
        const auto response = service_post(session.get(), QStringLiteral("/flatformconn/sendphone.php"),
                                           form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                                        {QStringLiteral("usercode"), usercode}}),
                                           plat::http::Timeouts::standard());
        const QJsonObject answer = parse_json_object(response.body);
        if (response.status != 200 || !service_code_ok(answer))
            return;
        sender_combo->clear();
        sender_combo->addItem(QStringLiteral("발신번호선택"), QString());
        for (const QJsonValue &entry : answer.value(QStringLiteral("info")).toArray()) {
            const QString phone = entry.toObject().value(QStringLiteral("phone")).toString();
            sender_combo->addItem(format_phone_number(phone), phone);
            if (entry.toObject().value(QStringLiteral("defaultphone")).toString() == QLatin1String("Y"))
                sender_combo->setCurrentIndex(sender_combo->count() - 1);
        }
        sender_combo->addItem(QStringLiteral("발신번호 추가하기"), QStringLiteral("addPhone"));
    } catch (const std::exception &e) {
        logger().critical(QStringLiteral("[ERR] 발신번호 불러오기 실패 : ") + QString::fromUtf8(e.what()));
    }
}

void MessagePanelLeft::open_sendphone_page() {}
void MessagePanelLeft::open_reject_page() {}
void MessagePanelLeft::set_insert_name() {}
void MessagePanelLeft::set_rejeck_value() {}
void MessagePanelLeft::add_mymsg() {}

void MessagePanelLeft::open_special_char_dialog()
{
    SpecialCharDialog dialog(content_edit, this);
    prompts::exec(dialog);
}

void MessagePanelLeft::open_storage_dialog()
{
    StorageDialog dialog(this);
    prompts::exec(dialog);
}

void MessagePanelLeft::open_image_window()
{
    ImageWindow dialog(this);
    prompts::exec(dialog);
}

void MessagePanelLeft::show_calendar_popup() {}
void MessagePanelLeft::set_date_from_calendar(const QDate &) {}

void MessagePanelLeft::toggle_reserve_fields(int state)
{
    for (QWidget *w : std::initializer_list<QWidget *>{date_edit, hour_combo, min_combo, calendar_button})
        w->setEnabled(state == Qt::Checked);
}

void MessagePanelLeft::toggle_split_fields(int state)
{
    split_per_min->setEnabled(state == Qt::Checked);
    split_per_person->setEnabled(state == Qt::Checked);
}

bool MessagePanelLeft::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserActivity(event))
        resetIdleCountdownOf(this);
    return QWidget::eventFilter(watched, event);
}
