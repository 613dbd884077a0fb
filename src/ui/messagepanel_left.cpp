/*
 * Builds and runs the form in which a message is written: title and text with their byte limits,
 * images, the advertising mark, the sender number, and the options for reserved and split sending.
 * The constructor creates the widgets, connects their signals, installs the panel as event filter
 * and then loads the sender numbers from the service. Edits pass through textChanged into the byte
 * budget, whose size for the text depends on panel_type, and sendSummary reads the chosen state
 * back from the widgets. The connected handlers catch standard exceptions and log them, because Qt
 * does not support exceptions that leave a slot.
 */
#include "ui/messagepanel_left.h"

#include "config/cfg.h"
#include "config/kor.h"
#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/btnmake.h"
#include "lib/calendar.h"
#include "lib/dialog/symbol_palette_dialog.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mmsfileupload.h"
#include "lib/prompts.h"
#include "lib/unsendable_marker.h"
#include "ui/main_content.h"
#include "ui/main_window.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Put before the text and taken out again by set_rejeck_value; both directions must use the same
// mark or unticking would not find it.
const QString kAdvertising = QStringLiteral("(광고)");
// Item data of the list's last entry, which is an action and not a number. Phone entries carry
// their number as data and the heading entry an empty string, so open_sendphone_page can tell them
// apart by data alone.
const QString kAddPhone = QStringLiteral("addPhone");

// Adding and removing both build the line here, so the removal matches what was added as long as
// the configured number stays the same.
QString optoutLine()
{
    return QStringLiteral("무료거부") + cfg::OPTOUT_NUMBER();
}

// what() is read as UTF-8 because the messages thrown in this file are Korean and would be garbled
// in the log if read as Latin-1.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Whole numbers in ASCII digits only, up to `top`; empty is allowed. Qt's own integer validator
// also takes signs, blanks and the locale's group separators, which would go out as typed.
class DigitsValidator final : public QIntValidator
{
public:
    DigitsValidator(int top, QObject *parent)
        : QIntValidator(0, top, parent)
    {}

    // Gives only Acceptable or Invalid. A line edit refuses a key that would make its text
    // Invalid, so what is in the field after typing is either empty or a number within the range.
    State validate(QString &input, int &pos) const override
    {
        // Decided here because the base class calls an empty text Intermediate, which the last
        // line would turn into Invalid; the user could then not delete the last digit.
        if (input.isEmpty())
            return Acceptable;
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        // Intermediate counts as a refusal too. With a top of 999, "999" is taken and the fourth
        // digit of "1000" is rejected, whichever of the two other states the base class reports
        // for it.
        return QIntValidator::validate(input, pos) == Acceptable ? Acceptable : Invalid;
    }
};

// One arg call fills every %1, so the type name lands in both the normal and the disabled rule:
// "QLineEdit" gives "QLineEdit { ... }" and "QLineEdit:disabled { ... }".
QString fieldStyle(const QString &type)
{
    return QStringLiteral("%1 { padding: 2px 3px; border: 1px solid #CCCCCC; background-color: white;"
                          " border-radius: 3px; }"
                          "%1:disabled { background-color: #f0f0f0; color: #505050;"
                          " selection-background-color: #a0a0a0; }")
        .arg(type);
}

// The open list draws its highlighted entry in the box's white: without colours of its own the entry
// under the pointer would be white on white.
const QString kListSelection = QStringLiteral(
    "QComboBox QAbstractItemView { selection-background-color: #e3f2fd; selection-color: black; }");

QString timeListStyle()
{
    // The arg call belongs to the last literal alone, as it binds tighter than the plus signs. A
    // %1 added to one of the earlier parts would not be filled here.
    return fieldStyle(QStringLiteral("QComboBox")) + kListSelection +
           QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right;"
                          " width: 15px; border-top-right-radius: 3px; border-bottom-right-radius: 3px; }"
                          "QComboBox::down-arrow { image: url(\"%1\"); width: 5px; height: 5px; }")
               .arg(styleSheetPath(QStringLiteral("img/arrow_down.png")));
}

// The rules select by object name, so the button must be given the same name with setObjectName;
// without it neither colour applies.
QString darkButtonStyle(const QString &name)
{
    return QStringLiteral("QPushButton#%1 { color: white; background-color: #424b5d; border: none; }"
                          "QPushButton#%1:hover { background-color: black; }")
        .arg(name);
}

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(FontManager::get_font(10));
    return l;
}

// Pads with a zero to two places: 7 becomes "07" and 23 stays "23". sendSummary passes these texts
// on as they stand in the lists.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// The order matters: the widgets are built first, then connected, then watched for events, and
// only then are the type, the sender list and the byte count applied to them. The sender list is
// fetched from the service right here, so building the panel includes that request.
MessagePanelLeft::MessagePanelLeft(const QString &panel_type_, QWidget *parent)
    : QWidget(parent)
    , panel_type(panel_type_)
    , session(make_session())
    , filename{QString(), QString(), QString()}
    , image_paths{QString(), QString(), QString()}
{
    // The account record is copied from a MainContent parent, which has set its own copy before it
    // builds this panel. Under another kind of parent the record is not filled here and no user
    // code can be read from it.
    if (auto *content = qobject_cast<MainContent *>(parent))
        user_data = content->user_data;
    usercode = jsonText(user_data.value(QStringLiteral("usercode")));

    setObjectName(QStringLiteral("messagePanelLeft"));
    setFixedWidth(250);
    // A subclass of plain QWidget does not paint the background and border of its style sheet
    // unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#messagePanelLeft { background-color: #edf2f8;"
                                 " border-left: 1px solid #d9e0e9; border-bottom: 1px solid #d9e0e9; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(10, 5, 10, 5);
    buildEditor(layout);
    buildOptions(layout);
    layout->addStretch();

    // Connected only after both build functions have run, so the presets they set reach no
    // handler. The first entry of the sender list, for instance, already changes its current index
    // from -1 to 0.
    connect(title_edit, &QLineEdit::textChanged, this, &MessagePanelLeft::update_byte_title);
    connect(content_edit, &QPlainTextEdit::textChanged, this, &MessagePanelLeft::update_byte_count);
    connect(image_button, &QPushButton::clicked, this, &MessagePanelLeft::open_image_window);
    connect(btn_special_char, &QPushButton::clicked, this, &MessagePanelLeft::open_special_char_dialog);
    connect(btn_insert_name, &QPushButton::clicked, this, &MessagePanelLeft::set_insert_name);
    connect(btn_save_msg, &QPushButton::clicked, this, &MessagePanelLeft::add_mymsg);
    connect(btn_storage, &QPushButton::clicked, this, &MessagePanelLeft::open_storage_dialog);
    // Only the user's click marks or unmarks the text; setting the box from code does not.
    connect(chk_reject, &QCheckBox::clicked, this, &MessagePanelLeft::set_rejeck_value);
    connect(btn_reject_manage, &QPushButton::clicked, this, &MessagePanelLeft::open_reject_page);
    // Index changes made by code arrive here as well, such as those from refilling the list in
    // get_sendphone_list; the handler therefore acts on the entry's data and ignores everything
    // but kAddPhone.
    connect(sender_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MessagePanelLeft::open_sendphone_page);
    connect(btn_refresh_sender, &QPushButton::clicked, this, &MessagePanelLeft::get_sendphone_list);
    connect(chk_reserve, &QCheckBox::stateChanged, this, &MessagePanelLeft::toggle_reserve_fields);
    connect(calendar_button, &QPushButton::clicked, this, &MessagePanelLeft::show_calendar_popup);
    connect(chk_split, &QCheckBox::stateChanged, this, &MessagePanelLeft::toggle_split_fields);

    // Every widget exists now: presses anywhere in the panel count as activity.
    install_event_filters_recursively(this, this);
    // Installing a filter that is already there does not make it run twice: Qt takes the earlier
    // registration out and puts the object in again.
    content_edit->installEventFilter(this);

    // Sets the visibility of the title and the image button for the starting type.
    show_multi_tab_ui(panel_type);
    get_sendphone_list();
    update_byte_count();
}

MessagePanelLeft::~MessagePanelLeft()
{
    // The pop-up is created without a parent, so Qt's deletion of child widgets does not reach it.
    // Deleting a null pointer does nothing, which covers a panel whose calendar was never opened.
    delete calendar;
}

// Builds the upper part from top to bottom: title, text, image button with byte count, marker,
// shortcut buttons, advertising row and sender row. No signals are connected here; the constructor
// does that once buildOptions has run too.
void MessagePanelLeft::buildEditor(QVBoxLayout *layout)
{
    const QFont font10 = FontManager::get_font(10);

    title_edit = new KoreanLineEdit(this);
    title_edit->setPlaceholderText(QStringLiteral("제목을 입력하세요"));
    title_edit->setFixedHeight(30);
    // This limit counts characters, not bytes. The limit of 40 bytes is kept by update_byte_title,
    // which runs after each change of the title.
    title_edit->setMaxLength(40);
    title_edit->setContextMenuPolicy(Qt::PreventContextMenu);
    title_edit->setStyleSheet(QStringLiteral("QLineEdit { background-color: white; border: 1px solid #d9e0e9;"
                                             " border-radius: 3px; margin: 5px 0px; padding: 0px 5px; }"));
    layout->addWidget(title_edit);
    a11y::setAccessible(title_edit, QStringLiteral("제목"), QStringLiteral("40 바이트까지"));

    content_edit = new KoreanPlainTextEdit(this);
    content_edit->setPlaceholderText(QStringLiteral("내용을 입력하세요"));
    content_edit->setFixedHeight(300);
    content_edit->document()->setDocumentMargin(5);
    content_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: white;"
                                               " border: 1px solid #d9e0e9; border-radius: 3px; }"));
    layout->addWidget(content_edit);
    a11y::setAccessible(content_edit, QStringLiteral("메시지 내용"),
                        QStringLiteral("Ctrl+Enter: 메시지 발송"));
    a11y::tabMovesFocus(content_edit);

    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(0);
    countRow->setContentsMargins(5, 5, 5, 5);
    image_button = new QPushButton(QStringLiteral("이미지 첨부"), this);
    image_button->setObjectName(QStringLiteral("image_button"));
    // The text starts right after the 22 px picture; in a face whose text needs more than the
    // 66 px left of 88, the button grows rather than cutting the text.
    constexpr int imagePadding = 22;
    // With a text of 60 px the sum is 82 and the width stays 88; with one of 70 px the sum is 92
    // and the button becomes 92 px wide.
    image_button->setFixedSize(std::max(88, imagePadding + wholePixelWidth(font10, image_button->text())),
                               19);
    image_button->setIconSize(QSize(22, 19));
    image_button->setCursor(Qt::PointingHandCursor);
    image_button->setFont(font10);
    image_button->setStyleSheet(
        QStringLiteral("QPushButton#image_button { border: none; padding-left: 22px; color: #3A3A3A;"
                       " background-image: url(\"%1\"); background-repeat: no-repeat; }"
                       "QPushButton#image_button:hover { color: #379300; background-image: url(\"%2\"); }")
            .arg(styleSheetPath(QStringLiteral("img/addimgbtn.png")),
                 styleSheetPath(QStringLiteral("img/addimgbtn_over.png"))));
    // Hidden until show_multi_tab_ui is called with "mms".
    image_button->hide();
    a11y::setAccessible(image_button, QStringLiteral("이미지 첨부"));
    byte_label = new QLabel(QStringLiteral("0 / 90 bytes"), this);
    // update_byte_count writes the count as a coloured span, which must be rendered as markup and
    // not shown as text.
    byte_label->setTextFormat(Qt::RichText);
    byte_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    byte_label->setFont(font10);
    byte_label->setStyleSheet(QStringLiteral("QLabel { background-color: #edf2f8; color: #1d1e23;"
                                             " margin-right: 5px; border: none; }"));
    // 19 px high, unless a line of the font needs more to keep its descenders: the label then grows
    // by what it lacks, the margins that would have pushed the text out are gone.
    byte_label->ensurePolished();
    // The hint is read after the label has been polished, because only then are the style sheet's
    // margins and border part of it. A hint of 17 leaves the height at 19, a hint of 22 raises it
    // to 22.
    byte_label->setFixedHeight(std::max(19, byte_label->sizeHint().height()));
    countRow->addWidget(image_button);
    countRow->addStretch();
    countRow->addWidget(byte_label);
    layout->addLayout(countRow);
    // Takes both editors, so it can only be made after them.
    unsendable_marker = new UnsendableMarker(title_edit, content_edit, this);
    unsendable_marker->setContentsMargins(5, 0, 5, 3);
    layout->addWidget(unsendable_marker);

    auto *shortcuts = new QGridLayout;
    shortcuts->setSpacing(5);
    shortcuts->setContentsMargins(0, 0, 0, 5);
    // Pairs the address of each member pointer with its object name, so that the loop below can
    // fill the members. The order of the rows also decides the picture number, the spoken name and
    // the place in the grid.
    const std::pair<QPushButton **, const char *> buttons[] = {{&btn_special_char, "btn_special_char"},
                                                               {&btn_insert_name, "btn_insert_name"},
                                                               {&btn_save_msg, "btn_save_msg"},
                                                               {&btn_storage, "btn_storage"}};
    // The index drives everything: for i = 2 the button uses pictures number 03, stands in row 1,
    // column 0 (2 / 2 and 2 % 2) and takes the third spoken name. Moving a row of the table means
    // moving the matching name too.
    for (int i = 0; i < 4; ++i) {
        auto *button = new QPushButton(this);
        const QString name = QString::fromLatin1(buttons[i].second);
        button->setObjectName(name);
        button->setFixedSize(105, 26);
        button->setIconSize(QSize(105, 26));
        button->setCursor(Qt::PointingHandCursor);
        // The arg overload with several strings fills the markers in one pass, so a percent sign
        // inside a picture's path is not mistaken for a marker, as it could be with chained calls.
        button->setStyleSheet(
            QStringLiteral("QPushButton#%1 { border: none; background-image: url(\"%2\"); }"
                           "QPushButton#%1:hover { background-image: url(\"%3\"); }")
                .arg(name, styleSheetPath(QStringLiteral("img/menu/shotbtn_0%1.png").arg(i + 1)),
                     styleSheetPath(QStringLiteral("img/menu/shotbtnover_0%1.png").arg(i + 1))));
        shortcuts->addWidget(button, i / 2, i % 2);
        static const char *const names[] = {"특수문자", "이름넣기", "문자저장", "보관함"};
        // These buttons show a picture and have no text of their own, so a screen reader depends
        // on the name given here.
        a11y::setAccessible(button, QString::fromUtf8(names[i]));
        *buttons[i].first = button;
    }
    layout->addLayout(shortcuts);

    auto *rejectRow = new QHBoxLayout;
    rejectRow->setContentsMargins(5, 5, 5, 5);
    chk_reject = new QCheckBox(QStringLiteral("광고표기 사용"), this);
    chk_reject->setFixedHeight(30);
    chk_reject->setFont(font10);
    chk_reject->setCursor(Qt::PointingHandCursor);
    btn_reject_manage = new QPushButton(QStringLiteral("수신거부 관리"), this);
    btn_reject_manage->setObjectName(QStringLiteral("btn_reject_manage"));
    btn_reject_manage->setFixedSize(105, 30);
    btn_reject_manage->setFont(font10);
    btn_reject_manage->setCursor(Qt::PointingHandCursor);
    btn_reject_manage->setStyleSheet(darkButtonStyle(QStringLiteral("btn_reject_manage")));
    rejectRow->addWidget(chk_reject);
    rejectRow->addWidget(btn_reject_manage);
    layout->addLayout(rejectRow);

    auto *senderGrid = new QGridLayout;
    senderGrid->setContentsMargins(5, 0, 5, 10);
    QLabel *senderTitle = label(QStringLiteral("보내는 사람"), this);
    senderTitle->setFixedHeight(20);
    sender_combo = new QComboBox(this);
    sender_combo->setFixedHeight(25);
    sender_combo->setFont(font10);
    sender_combo->setStyleSheet(
        QStringLiteral("QComboBox { background-color: white; border: 1px solid #CCCCCC; }") + kListSelection);
    // The heading entry stands for no number chosen and has an empty string as its data.
    // get_sendphone_list puts the same entry back first after it clears the list.
    sender_combo->addItem(QStringLiteral("발신번호선택"), QString());
    a11y::setAccessible(sender_combo, QStringLiteral("보내는 사람"));
    btn_refresh_sender = new QPushButton(QStringLiteral("새로고침"), this);
    btn_refresh_sender->setObjectName(QStringLiteral("btn_refresh_sender"));
    btn_refresh_sender->setFixedSize(70, 25);
    btn_refresh_sender->setFont(font10);
    btn_refresh_sender->setCursor(Qt::PointingHandCursor);
    btn_refresh_sender->setStyleSheet(darkButtonStyle(QStringLiteral("btn_refresh_sender")));
    a11y::setAccessible(btn_refresh_sender, QStringLiteral("발신번호 새로고침"));
    a11y::setAccessible(chk_reject, QStringLiteral("광고표기 사용"));
    a11y::setAccessible(btn_reject_manage, QStringLiteral("수신거부 관리"),
                        QStringLiteral("브라우저에서 엽니다"));
    senderGrid->addWidget(senderTitle, 0, 0, 1, 2);
    senderGrid->addWidget(sender_combo, 1, 0);
    senderGrid->addWidget(btn_refresh_sender, 1, 1);
    layout->addLayout(senderGrid);
}

// Builds the reserved-sending and split-sending groups. Their input fields start disabled and are
// switched by toggle_reserve_fields and toggle_split_fields when the user ticks a box.
void MessagePanelLeft::buildOptions(QVBoxLayout *layout)
{
    const QFont font10 = FontManager::get_font(10);
    const QString lineStyle = fieldStyle(QStringLiteral("QLineEdit"));

    // The presets are the moment the panel is built, i.e. the login, and are not refreshed.
    const QDateTime now = QDateTime::currentDateTime();

    auto *reserveGrid = new QGridLayout;
    reserveGrid->setContentsMargins(5, 1, 5, 10);
    reserveGrid->setHorizontalSpacing(0); // the row is as wide as the panel allows
    chk_reserve = new QCheckBox(QStringLiteral("예약발송"), this);
    chk_reserve->setFont(font10);
    date_edit = new QLineEdit(now.date().toString(QStringLiteral("yyyy-MM-dd")), this);
    date_edit->setFixedSize(80, 25);
    date_edit->setFont(font10);
    // The user cannot type a date; a press, Enter or Space on the enabled field opens the calendar
    // instead, through eventFilter. set_date_from_calendar writes the same yyyy-MM-dd form as the
    // preset above.
    date_edit->setReadOnly(true);
    date_edit->setContextMenuPolicy(Qt::PreventContextMenu);
    date_edit->setStyleSheet(lineStyle);
    // At 10 points a full date is a pixel or two wider than what the 80-pixel field leaves inside its
    // padding; giving back the editor's own inner margin keeps the year's first digit in view.
    date_edit->setTextMargins(-2, 0, -2, 0);
    calendar_button = new QPushButton(this);
    calendar_button->setObjectName(QStringLiteral("calendar_button"));
    calendar_button->setFixedSize(20, 20);
    calendar_button->setIcon(QIcon(resource_path(QStringLiteral("img/calendar_icon.png"))));
    calendar_button->setIconSize(QSize(20, 20));
    calendar_button->setCursor(Qt::PointingHandCursor);
    calendar_button->setStyleSheet(QStringLiteral("QPushButton#calendar_button { border: none; }"));
    a11y::setAccessible(chk_reserve, QStringLiteral("예약발송"));
    a11y::setAccessible(date_edit, QStringLiteral("예약 날짜"), QStringLiteral("Enter: 달력 열기"));
    a11y::setAccessible(calendar_button, QStringLiteral("달력 열기"));
    auto *gap = new QLabel(this);
    gap->setFixedWidth(15);
    gap->setStyleSheet(QStringLiteral("border: none;"));
    hour_combo = new QComboBox(this);
    min_combo = new QComboBox(this);
    for (QComboBox *list : {hour_combo, min_combo}) {
        list->setFixedSize(40, 25);
        list->setFont(font10);
        list->setStyleSheet(timeListStyle());
    }
    // Entries are added in counting order from 0, so an entry's index equals its value. At 14:05
    // the presets below select index 14 with the text "14" and index 5 with the text "05".
    for (int h = 0; h < 24; ++h)
        hour_combo->addItem(twoDigits(h));
    for (int m = 0; m < 60; ++m)
        min_combo->addItem(twoDigits(m));
    hour_combo->setCurrentIndex(now.time().hour());
    a11y::setAccessible(hour_combo, QStringLiteral("예약 시"));
    a11y::setAccessible(min_combo, QStringLiteral("예약 분"));
    min_combo->setCurrentIndex(now.time().minute());
    reserveGrid->addWidget(chk_reserve, 0, 0, 1, 7);
    reserveGrid->addWidget(date_edit, 1, 0);
    reserveGrid->addWidget(calendar_button, 1, 1);
    reserveGrid->addWidget(gap, 1, 2);
    reserveGrid->addWidget(hour_combo, 1, 3);
    reserveGrid->addWidget(label(QStringLiteral("시"), this), 1, 4);
    reserveGrid->addWidget(min_combo, 1, 5);
    reserveGrid->addWidget(label(QStringLiteral("분"), this), 1, 6);
    layout->addLayout(reserveGrid);

    auto *splitGrid = new QGridLayout;
    splitGrid->setContentsMargins(5, 0, 5, 0);
    chk_split = new QCheckBox(QStringLiteral("분할발송"), this);
    chk_split->setFont(font10);
    chk_split->setStyleSheet(QStringLiteral("QCheckBox { border: none; }"));
    split_per_min = new QLineEdit(QStringLiteral("10"), this);
    split_per_min->setFixedWidth(40);
    // The field owns its validator through the parent argument; setValidator itself does not take
    // ownership.
    split_per_min->setValidator(new DigitsValidator(999, split_per_min));
    split_per_person = new QLineEdit(QStringLiteral("1000"), this);
    split_per_person->setValidator(new DigitsValidator(999999, split_per_person));
    for (QLineEdit *field : {split_per_min, split_per_person}) {
        field->setFont(font10);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setContextMenuPolicy(Qt::PreventContextMenu);
        field->setStyleSheet(lineStyle);
    }
    a11y::setAccessible(chk_split, QStringLiteral("분할발송"));
    a11y::setAccessible(split_per_min, QStringLiteral("분할 간격 (분마다)"));
    a11y::setAccessible(split_per_person, QStringLiteral("분할 인원 (명에게 발송)"));
    auto *splitGap = new QLabel(this);
    splitGap->setFixedWidth(20);
    splitGrid->addWidget(chk_split, 0, 0, 1, 5);
    splitGrid->addWidget(split_per_min, 1, 0);
    splitGrid->addWidget(label(QStringLiteral("분마다"), this), 1, 1);
    splitGrid->addWidget(splitGap, 1, 2);
    splitGrid->addWidget(split_per_person, 1, 3);
    splitGrid->addWidget(label(QStringLiteral("명에게 발송"), this), 1, 4);
    splitGrid->setColumnStretch(3, 1);
    layout->addLayout(splitGrid);

    // Matches the unticked boxes. stateChanged reports only changes, so the toggle handlers would
    // not bring the fields into this first state by themselves.
    for (QWidget *w : std::initializer_list<QWidget *>{date_edit, calendar_button, hour_combo, min_combo,
                                                       split_per_min, split_per_person})
        w->setEnabled(false);
}

// Only stores the type. The byte limit and the visible fields follow when the caller goes on to
// update_byte_count and show_multi_tab_ui, as MainContent::load_widget does.
void MessagePanelLeft::update_panel(const QString &panel_type_)
{
    panel_type = panel_type_;
}

// Applies the limit of the current type to the text and shows the count. It runs on each text
// change, after a paste by keyboard and after a change of type; going from lms to sms lowers the
// limit from 2000 to 90, so the text has to be checked again although nobody edited it.
void MessagePanelLeft::update_byte_count()
{
    try {
        // Only "sms" has the short limit; each other type gets 2000.
        const int max_byte = panel_type == QLatin1String("sms") ? 90 : 2000;
        // The result may hold no count; the label and its spoken name are then left as they are.
        if (const auto count = apply_byte_budget(content_edit, max_byte, byte_limit_warning(max_byte))) {
            byte_label->setText(
                QStringLiteral("<span style='color:red'>%1</span> / %2 bytes").arg(*count).arg(max_byte));
            announceByteCount(*count, max_byte);
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("update_byte_count 에러 : ") + errorText(e));
    }
}

// Keeps the label's accessible name in step with the count and announces the limit when it is
// reached. The name is plain text because the label's own text contains markup.
void MessagePanelLeft::announceByteCount(int count, int max_byte)
{
    const QString spoken = QStringLiteral("%1 / %2 바이트").arg(count).arg(max_byte);
    byte_label->setAccessibleName(spoken);
    // Said once as the text reaches its budget, not again at every key while it stays there.
    const bool full = count >= max_byte;
    // With a limit of 90, going from 89 to 90 speaks, further calls at 90 stay silent, and
    // dropping to 89 clears the flag so that the next 90 speaks again. Changing to a type with a
    // limit of 2000 clears it as well.
    if (full && !m_byteLimitAnnounced)
        a11y::announce(byte_label, QStringLiteral("바이트 한도에 도달했습니다 : ") + spoken);
    m_byteLimitAnnounced = full;
}

// Keeps the title within 40 bytes for every panel type. The title has no counter on screen, so the
// returned count is not used.
void MessagePanelLeft::update_byte_title()
{
    try {
        const int max_byte = 40;
        apply_byte_budget(title_edit, max_byte,
                          QStringLiteral("제목은 %1 바이트를 초과할 수 없습니다.").arg(max_byte));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("update_byte_title 에러 : ") + errorText(e));
    }
}

// Works from its argument and leaves panel_type alone. Hiding the title does not empty it: a title
// typed for lms is still there after a visit to sms.
void MessagePanelLeft::show_multi_tab_ui(const QString &panel_type_)
{
    image_button->setVisible(panel_type_ == QLatin1String("mms"));
    title_edit->setVisible(panel_type_ != QLatin1String("sms"));
}

// Fetches the account's sender numbers and rebuilds the list from them. The answer is checked for
// status, service code and list before the old entries are cleared. Whatever the user had selected
// is dropped by a refresh; the entry marked as default, or else the heading, becomes current.
void MessagePanelLeft::get_sendphone_list()
{
    try {
        const plat::http::Response response =
            service_post(session.get(), QStringLiteral("/flatformconn/sendphone.php"),
                         form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                      {QStringLiteral("usercode"), usercode}}),
                         plat::http::Timeouts::standard());
        const QJsonObject answer = parse_json_object(response.body);
        // Another status ends the refresh without a notice and with the old list still in place.
        if (response.status != 200)
            return;
        if (!service_code_ok(answer)) {
            // The service answered but refused; this is the failure the user is told about, while
            // exceptions go only to the log.
            show_custom_warning(QStringLiteral("발신번호 목록 불러오기 실패"));
            return;
        }
        // An answer without its list leaves the list the user has, as a refusal does.
        const QJsonValue info = answer.value(QStringLiteral("info"));
        if (!info.isArray())
            throw std::runtime_error(info.isUndefined() ? "응답에 info 가 없습니다"
                                                        : "info 가 목록이 아닙니다");

        sender_combo->clear();
        sender_combo->addItem(QStringLiteral("발신번호선택"), QString());
        for (const QJsonValue &entry : info.toArray()) {
            if (!entry.isObject())
                throw std::runtime_error("발신번호 항목이 객체가 아닙니다");
            const QJsonObject item = entry.toObject();
            const QJsonValue phone = item.value(QStringLiteral("phone"));
            if (!phone.isString())
                throw std::runtime_error("발신번호 phone 이 문자열이 아닙니다");
            // The user sees the formatted number, while the entry's data keeps the number as the
            // service sent it.
            sender_combo->addItem(format_phone_number(phone.toString()), phone.toString());
            // count() - 1 is the entry just added: after the heading and two numbers the count is
            // 3 and the second number has index 2. If several are marked "Y", the last one stays
            // selected; if none is, the heading does, because Qt makes the first entry of an empty
            // list current.
            if (item.value(QStringLiteral("defaultphone")).toString() == QLatin1String("Y"))
                sender_combo->setCurrentIndex(sender_combo->count() - 1);
        }
        // Last, and never made current here: choosing it opens the browser.
        sender_combo->addItem(QStringLiteral("발신번호 추가하기"), kAddPhone);
    } catch (const std::exception &e) {
        logger().critical(QStringLiteral("[ERR] 발신번호 불러오기 실패 : ") + errorText(e));
    }
}

// Runs on every change of the current entry but opens the page only for the action entry,
// recognised by its data and not by its position or text.
void MessagePanelLeft::open_sendphone_page()
{
    try {
        if (sender_combo->currentData().toString() == kAddPhone)
            open_webpage(QStringLiteral("/myinfo/phonelist.html"));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("open_sendphone_page 에러 : ") + errorText(e));
    }
}

void MessagePanelLeft::open_reject_page()
{
    try {
        open_webpage(QStringLiteral("/plumolist/denylist.html"));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("open_reject_page 에러 : ") + errorText(e));
    }
}

void MessagePanelLeft::set_insert_name()
{
    try {
        // Goes in at the caret and replaces a selection if there is one. The change raises
        // textChanged, so the byte limit is applied without a call here.
        content_edit->insertPlainText(QStringLiteral("[이름]"));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("set_insert_name 에러 : ") + errorText(e));
    }
}

// Adds or removes the advertising mark and the opt-out line. It is connected to clicked, which Qt
// emits after the box has changed, so isChecked already gives the new state.
void MessagePanelLeft::set_rejeck_value()
{
    try {
        if (chk_reject->isChecked()) {
            // Signals stay on: the budget cuts an overlong result from its end, the opt-out line first.
            content_edit->setPlainText(kAdvertising + content_edit->toPlainText() + QLatin1Char('\n') +
                                       optoutLine());
            // The cursor is fetched only now because setPlainText has replaced the document's
            // contents and put the caret at the start.
            QTextCursor caret = content_edit->textCursor();
            // The mark has 4 characters, so the caret normally goes to position 4, just before the
            // user's own text. characterCount includes the closing paragraph separator, which
            // makes count - 1 the last valid position; if the limit had left only 3 characters,
            // the count would be 4 and the caret would go to 3.
            caret.setPosition(qMin(kAdvertising.size(), content_edit->document()->characterCount() - 1));
            content_edit->setTextCursor(caret);
            content_edit->setFocus();
        } else {
            QString text = content_edit->toPlainText();
            // Removes each occurrence of the mark, wherever it stands in the text.
            text.remove(kAdvertising);
            // The line breaks before the line go with it, so unticking leaves no blank lines where
            // it stood. The line is escaped because it is meant literally, and characters in the
            // configured number could otherwise act as pattern syntax.
            text.remove(
                QRegularExpression(QStringLiteral("[\\r\\n]*") + QRegularExpression::escape(optoutLine())));
            content_edit->setPlainText(text);
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("set_rejeck_value 에러 : ") + errorText(e));
    }
}

// Stores the title and text in the account's saved messages through the service. Empty text is
// turned away before any request is made; a text of blanks alone counts as content.
void MessagePanelLeft::add_mymsg()
{
    try {
        const QString title = title_edit->text(); // sent also while the field is hidden (SMS)
        const QString content = content_edit->toPlainText();
        if (content.isEmpty()) {
            show_custom_warning(QStringLiteral("문자 내용이 없습니다."));
            return;
        }
        const plat::http::Response response =
            service_post(session.get(), QStringLiteral("/flatformconn/mymsg.php"),
                         form_fields({{QStringLiteral("mode"), QStringLiteral("add")},
                                      {QStringLiteral("usercode"), usercode},
                                      {QStringLiteral("title"), title},
                                      {QStringLiteral("msg"), content}}),
                         plat::http::Timeouts::standard());
        const QJsonObject answer = parse_json_object(response.body);
        // Without status 200 neither notice appears; the two notices below tell only what the
        // service itself answered.
        if (response.status != 200)
            return;
        show_custom_warning(service_code_ok(answer) ? QStringLiteral("문자내용이 저장되었습니다.")
                                                    : QStringLiteral("문자내용 저장 실패"));
    } catch (const std::exception &e) {
        logger().critical(QStringLiteral("[ERR] add_mymsg 실패 : ") + errorText(e));
    }
}

// Copies the current choices into a value, so later edits in the panel do not change a summary
// already taken. Nothing is checked or converted: the texts are passed on as the widgets show
// them.
SendSummary MessagePanelLeft::sendSummary() const
{
    SendSummary s;
    s.panel_type = panel_type;
    // Takes the shown text and not the item data, so this is the formatted number, or the
    // heading's text when no number is chosen.
    s.sender = sender_combo ? sender_combo->currentText() : QString();
    // An empty name means a free image slot. Names in the first and third slots with an empty
    // second one give 2.
    for (const QString &name : filename)
        s.attached_images += name.isEmpty() ? 0 : 1;
    s.reserve = chk_reserve && chk_reserve->isChecked();
    // The date and time fields hold presets even while the box is unticked, so they are copied
    // only when reserving is on; otherwise the presets would look like a choice.
    if (s.reserve) {
        s.reserve_date = date_edit->text();
        s.reserve_hour = hour_combo->currentText();
        s.reserve_minute = min_combo->currentText();
    }
    s.split = chk_split && chk_split->isChecked();
    // The same holds here, as the fields start with 10 and 1000. Either text can also be empty,
    // since the validator lets the user clear the field.
    if (s.split) {
        s.split_per_min = split_per_min->text();
        s.split_per_person = split_per_person->text();
    }
    return s;
}

void MessagePanelLeft::open_special_char_dialog()
{
    try {
        // The dialog lives on the stack and receives the editor itself, so it must be finished
        // before this function returns; exec keeps it alive for that long.
        SpecialCharDialog dialog(content_edit, this);
        prompts::exec(dialog);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("open_special_char_dialog 에러 : ") + errorText(e));
    }
}

void MessagePanelLeft::open_storage_dialog()
{
    try {
        StorageDialog dialog(this);
        prompts::exec(dialog);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("open_storage_dialog 에러 : ") + errorText(e));
    }
}

// Opens the image dialog and then reports a possible change of the attachments.
void MessagePanelLeft::open_image_window()
{
    try {
        ImageWindow dialog(this);
        prompts::exec(dialog);
        // Emitted after the dialog ends, however it was closed, since its result is not looked at.
        // A receiver must therefore cope with being told when nothing has changed.
        emit images_changed();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("open_image_window 에러 : ") + errorText(e));
    }
}

// Makes a new calendar for each opening and discards the previous one. Reached from the button
// and, through eventFilter, from a press, Enter or Space on the date field.
void MessagePanelLeft::show_calendar_popup()
{
    try {
        if (calendar) {
            // Hidden at once because deleteLater acts only when control is back in the event loop;
            // the old pop-up would otherwise stay visible beside the new one.
            calendar->hide();
            calendar->deleteLater(); // may be in the middle of delivering the press that got us here
        }
        // Created without a parent and so a window of its own, which may reach beyond the panel.
        // The destructor has to delete it for the same reason.
        calendar = new CustomCalendarWidget();
        connect(calendar, &CustomCalendarWidget::date_selected, this,
                &MessagePanelLeft::set_date_from_calendar);
        // Relative to the button, which is 20 px high, the point is (-90, 20 - 270) = (-90, -250):
        // the pop-up's upper left corner lies 90 px to the left of and 250 px above the button's.
        calendar->move(calendar_button->mapToGlobal(QPoint(-90, calendar_button->height() - 270)));
        calendar->show();
        calendar->activateWindow();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("show_calendar_popup 에러 : ") + errorText(e));
    }
}

// Receives the day chosen in the pop-up, writes it to the date field in the form of the preset,
// and closes the pop-up.
void MessagePanelLeft::set_date_from_calendar(const QDate &date)
{
    try {
        date_edit->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
        if (calendar)
            calendar->close();
        // The keyboard comes back to the date the pop-up was opened from.
        activateWindow();
        date_edit->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("set_date_from_calendar 에러 : ") + errorText(e));
    }
}

void MessagePanelLeft::toggle_reserve_fields(int state)
{
    try {
        const bool on = state == Qt::Checked;
        // Enabling the date field also switches its keyboard and mouse handling on, as eventFilter
        // opens the calendar only while the field is enabled.
        for (QWidget *w : std::initializer_list<QWidget *>{date_edit, hour_combo, min_combo, calendar_button})
            w->setEnabled(on);
        // A calendar left open after unticking could still write a date into the field that has
        // just been disabled.
        if (!on && calendar)
            calendar->close();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("toggle_reserve_fields 에러 : ") + errorText(e));
    }
}

// Enables the split fields with the box, unless the account may not split. In that case the first
// tick is taken back, the box is disabled and the user is told once; later calls take the tick
// back silently.
void MessagePanelLeft::toggle_split_fields(int state)
{
    try {
        const QJsonObject dealerinfo = user_data.value(QStringLiteral("dealerinfo")).toObject();
        // Only "N" in the account's dealerinfo forbids splitting. Once found, the flag decides
        // without looking at the record's value again.
        if (m_splitForbidden ||
            jsonText(dealerinfo.value(QStringLiteral("use_split"))) == QLatin1String("N")) {
            {
                // setCheckState, unlike setChecked, also records the state as reported while the
                // box is in the middle of its own click: a later tick must reach this handler again.
                const QSignalBlocker blocker(chk_split);
                // Signals are blocked for this call only, since the change would otherwise emit
                // stateChanged and enter this same handler again.
                chk_split->setCheckState(Qt::Unchecked);
            }
            chk_split->setEnabled(false);
            if (!m_splitForbidden) {
                // Set before the notice is shown, so a further call arriving while it is on screen
                // would not produce a second one.
                m_splitForbidden = true;
                show_custom_warning(QStringLiteral("분할 발송을 사용하실 수 없습니다."));
            }
            return;
        }
        const bool on = state == Qt::Checked;
        split_per_min->setEnabled(on);
        split_per_person->setEnabled(on);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("toggle_split_fields 에러 : ") + errorText(e));
    }
}

// Sees events of the panel's widgets before they do. It opens the calendar from the date field,
// schedules a recount after a paste by keyboard, and passes user activity on to the idle
// countdown. Returning true keeps the event from the widget; otherwise the event takes its normal
// course.
bool MessagePanelLeft::eventFilter(QObject *watched, QEvent *event)
{
    try {
        if (isUserActivity(event)) {
            // The filter runs before the editor has handled the key, so counting here at once
            // would still see the old text. The zero timer fires when control is back in the event
            // loop, after the paste.
            if (watched == content_edit && event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<const QKeyEvent *>(event);
                // Count again once the pasted text is in.
                if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier))
                    QTimer::singleShot(0, this, &MessagePanelLeft::update_byte_count);
            } else if (watched == date_edit && event->type() == QEvent::MouseButtonPress &&
                       date_edit->isEnabled()) {
                // A disabled widget drops mouse events itself, but only after the filters have
                // seen them, hence the isEnabled test above. The press is consumed, so the field
                // does not handle it as well.
                show_calendar_popup();
                return true;
            } else if (watched == date_edit && date_edit->isEnabled() &&
                       (a11y::isPlainEnter(event) ||
                        (event->type() == QEvent::KeyPress &&
                         static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Space))) {
                // The keyboard way to the same pop-up, for a field that takes focus but no typing.
                // The key is consumed like the press above.
                show_calendar_popup();
                return true;
            }
            // A press that a child widget accepts does not travel up to MainWindow's own press
            // handlers, so the countdown has to be reset from here.
            resetIdleCountdownOf(this);
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("eventFilter 에러 : ") + errorText(e));
    }
    // Also reached after a logged exception, so an error in the handling above does not take the
    // event away from the widget.
    return QWidget::eventFilter(watched, event);
}
