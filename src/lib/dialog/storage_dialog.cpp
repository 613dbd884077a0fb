/*
 * Shows one page of a user's saved messages as cards. load_data requests the page in current_page,
 * parses the answer into all_items and has show_page build new cards from it; change_page and a
 * successful delete go through it again. A card posts its own edit or delete with the dialog's
 * session and usercode, or copies its text into the editor panel. The parsing helpers throw on a
 * malformed answer, and the method that made the request catches and logs it. Pages count from 1,
 * entries of the page list from 0.
 */
#include "lib/dialog/storage_dialog.h"

#include "config/kor.h"
#include "config/logger.h"
#include "lib/accessibility.h"
#include "core/text/list_pages.h"
#include "lib/editor_panel.h"
#include "lib/func.h"
#include "lib/page_list.h"
#include "lib/unsendable_marker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// List, edit and delete all post to this one path; the "mode" field tells them apart.
const QString kMymsgPath = QStringLiteral("/flatformconn/mymsg.php");

// The counterpart of fail, which stores its text as UTF-8: decoded the same way, the Korean
// wording reaches the log unharmed.
QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Since it never returns, the field readers can end in a call to it without a return value of
// their own.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// A text field of a saved message; a null title or text counts as empty.
QString textField(const QJsonObject &item, const QString &key)
{
    const QJsonValue value = item.value(key);
    if (value.isString())
        return value.toString();
    // Only an explicit null counts as empty. A missing key or a value of another type, such as a
    // number, ends the parse of the whole list, so a changed answer format shows up in the log and
    // not as blank cards.
    if (value.isNull())
        return QString();
    fail(value.isUndefined() ? key + QStringLiteral(" 키가 없습니다")
                             : key + QStringLiteral(" 값이 글자가 아닙니다"));
}

// The message code, sent back as text in edit and delete.
QString codeField(const QJsonObject &item)
{
    const QJsonValue value = item.value(QStringLiteral("mymsgcode"));
    if (value.isString())
        return value.toString();
    // A numeric code must be a whole number below 1e15, a range in which a double holds integers
    // exactly and the cast to qint64 loses nothing: 17 becomes "17", while 17.5 is refused. Unlike
    // a title, a null code is an error, since edit and delete need it to name the message.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
    }
    fail(value.isUndefined() ? QStringLiteral("mymsgcode 키가 없습니다")
                             : QStringLiteral("mymsgcode 값을 읽을 수 없습니다"));
}

// Reads the total as a number or as text and throws on everything else. Text is trimmed and must
// be digits only: " 12 " gives 12, while "", "-1" and "1.5" are reported as not being a count.
// Null, booleans and the like match no branch, leave `total` empty and end in that same error.
int totalField(const QJsonValue &value)
{
    std::optional<qint64> total;
    if (value.isDouble()) {
        total = core::listTotalFromNumber(value.toDouble());
        if (!total && value.toDouble() > double(core::kMaxListTotal) && std::isfinite(value.toDouble()))
            fail(QStringLiteral("total 값이 %1 을 넘습니다").arg(core::kMaxListTotal));
    } else if (value.isString()) {
        const QByteArray text = value.toString().trimmed().toUtf8();
        const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                               [](char c) { return c >= '0' && c <= '9'; });
        total = digitsOnly
                    ? core::listTotalFromDigits(std::string_view(text.constData(), size_t(text.size())))
                    : std::nullopt;
        // Digits that still give no total can only be too large, so they get the message naming
        // the limit instead of the general one.
        if (digitsOnly && !total)
            fail(QStringLiteral("total 값이 %1 을 넘습니다").arg(core::kMaxListTotal));
    } else if (value.isUndefined()) {
        fail(QStringLiteral("total 키가 없습니다"));
    }
    if (!total)
        fail(QStringLiteral("total 값이 개수가 아닙니다"));
    // The narrowing relies on core::kMaxListTotal fitting into an int; larger totals have been
    // refused by now.
    return int(*total);
}

} // namespace

namespace storage {

// Takes the whole answer or throws: one malformed entry discards the list, even if it lies beyond
// `max_items`, because each entry is read before the limit is looked at. Entries over the limit
// are only counted: with a limit of 6 and 8 entries, `items` gets the first 6 and `excess` becomes
// 2.
ListAnswer parse_list_answer(const QJsonObject &answer, int max_items)
{
    const QJsonValue info = answer.value(QStringLiteral("info"));
    if (!info.isArray())
        fail(info.isUndefined() ? QStringLiteral("info 키가 없습니다")
                                : QStringLiteral("info 가 목록이 아닙니다"));
    ListAnswer out;
    out.total = totalField(answer.value(QStringLiteral("total")));
    const QJsonArray items = info.toArray();
    out.items.reserve(items.size());
    for (const QJsonValue &entry : items) {
        if (!entry.isObject())
            fail(QStringLiteral("info 에 객체가 아닌 항목이 있습니다"));
        const QJsonObject item = entry.toObject();
        const storage::SavedMessage message{codeField(item), textField(item, QStringLiteral("title")),
                                            textField(item, QStringLiteral("content"))};
        if (out.items.size() < max_items)
            out.items.append(message);
        else
            ++out.excess;
    }
    return out;
}

int page_count(int total, int per_page)
{
    return core::listPageCount(total, per_page);
}

} // namespace storage

// ---- StorageItemWidget --------------------------------------------------------------------------

StorageItemWidget::StorageItemWidget(const storage::SavedMessage &message, StorageDialog *parent_dialog_)
    : QWidget(parent_dialog_)
    , parent_dialog(parent_dialog_)
    , mymsgcode(message.mymsgcode)
{
    // All cards have one fixed size, so the grid's columns line up whatever the texts are.
    setFixedSize(255, 290);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("storage_box"));
    box->setStyleSheet(QStringLiteral(
        "#storage_box { border: 1px solid #CCCCCC; border-radius: 5px; background-color: #EEEEEE; }"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(5, 5, 5, 5);
    boxLayout->setSpacing(0);

    title_edit = new KoreanLineEdit(box);
    title_edit->setMaxLength(40); // a longer saved title is shown, and stored again, cut to 40
    title_edit->setFixedHeight(30);
    title_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: white; border: 1px solid #d9e0e9; border-radius: 3px;"
                       " margin-top: 5px; margin-bottom: 5px; padding-left: 5px; padding-right: 5px; }"));
    title_edit->setText(message.title);
    title_edit->setCursorPosition(0); // a long title shows its beginning
    boxLayout->addWidget(title_edit);

    content_edit = new KoreanPlainTextEdit(box);
    content_edit->document()->setDocumentMargin(5);
    content_edit->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background-color: white; border: 1px solid #d9e0e9; border-radius: 3px; }"));
    content_edit->setPlainText(message.content);
    boxLayout->addWidget(content_edit, 1);

    byte_label = new QLabel(QStringLiteral("0 bytes"), box);
    // Rich text, because set_bytes writes the count inside a coloured span.
    byte_label->setTextFormat(Qt::RichText);
    byte_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    byte_label->setStyleSheet(QStringLiteral("font-size: 13px; border: none;"));
    boxLayout->addWidget(byte_label);
    unsendable_marker = new UnsendableMarker(title_edit, content_edit, box);
    boxLayout->addWidget(unsendable_marker);
    layout->addWidget(box, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    const QString buttonStyle =
        QStringLiteral("QPushButton { color: white; font-size: 15px; background-color: #4d4d4d;"
                       " padding: 4px 10px; border: none; border-radius: 4px; }");
    // The loop runs over the addresses of the members, so that it can create each button and store
    // it in its member.
    for (QPushButton **button : {&btn_input, &btn_edit, &btn_delete}) {
        *button = new QPushButton(this);
        (*button)->setStyleSheet(buttonStyle);
        (*button)->setCursor(Qt::PointingHandCursor);
        // Inside the box a button would otherwise become the default, and Enter in any card's
        // title would click it: card 1's "입력" replacing the editor's unsaved text.
        (*button)->setAutoDefault(false);
        buttons->addWidget(*button);
    }
    btn_input->setText(QStringLiteral("입력"));
    btn_edit->setText(QStringLiteral("수정"));
    btn_delete->setText(QStringLiteral("삭제"));
    layout->addLayout(buttons);

    a11y::setAccessible(title_edit, QStringLiteral("보관 메시지 제목"));
    a11y::setAccessible(content_edit, QStringLiteral("보관 메시지 내용"));
    a11y::tabMovesFocus(content_edit);
    a11y::setAccessible(btn_input, QStringLiteral("입력"), QStringLiteral("이 메시지를 편집기에 넣습니다"));
    a11y::setAccessible(btn_edit, QStringLiteral("수정"), QStringLiteral("이 메시지를 고쳐 저장합니다"));
    a11y::setAccessible(btn_delete, QStringLiteral("삭제"),
                        QStringLiteral("이 메시지를 보관함에서 지웁니다"));
    // Connected only after the text is in, so filling the box does not count it; show_page calls
    // set_bytes for the first count.
    connect(content_edit, &QPlainTextEdit::textChanged, this, &StorageItemWidget::set_bytes);
    connect(btn_input, &QPushButton::clicked, this, &StorageItemWidget::input_content_msg);
    connect(btn_edit, &QPushButton::clicked, this, &StorageItemWidget::send_edit_request);
    connect(btn_delete, &QPushButton::clicked, this, &StorageItemWidget::send_delete_request);
}

void StorageItemWidget::set_bytes()
{
    // Over 2000 bytes the card's text is cut with its notice; text EUC-KR cannot hold keeps the
    // previous count.
    if (const std::optional<int> count = get_byte_count(content_edit))
        byte_label->setText(QStringLiteral("<span style='color:red'>%1</span> bytes").arg(*count));
}

// Copies what the card shows now, including changes not yet saved to the service. The dialog stays
// open, and without a panel nothing happens.
void StorageItemWidget::input_content_msg()
{
    EditorPanel *panel = parent_dialog->editor_panel();
    if (!panel)
        return;
    // The editor's own change handlers then hold both to its budgets.
    panel->titleEditor()->setText(title_edit->text());
    panel->contentEditor()->setPlainText(content_edit->toPlainText());
}

// Saves the card's present title and text under its code. Success takes two checks: the HTTP
// status, then the result code in the body. The list is not loaded again, as the card already
// shows what was sent. Exceptions are caught and logged here because they must not pass through
// Qt's signal delivery.
void StorageItemWidget::send_edit_request()
{
    try {
        const plat::http::Response response =
            service_post(parent_dialog->session.get(), kMymsgPath,
                         form_fields({{QStringLiteral("mode"), QStringLiteral("edit")},
                                      {QStringLiteral("usercode"), parent_dialog->usercode},
                                      {QStringLiteral("mymsgcode"), mymsgcode},
                                      {QStringLiteral("title"), title_edit->text()},
                                      {QStringLiteral("msg"), content_edit->toPlainText()}}),
                         plat::http::Timeouts::standard());
        if (response.status != 200) {
            show_custom_warning(QStringLiteral("수정실패"));
            return;
        }
        const QJsonObject answer = parse_json_object(response.body);
        // With status 200 the service can still refuse the edit, so the body decides which message
        // is shown.
        show_custom_warning(service_code_ok(answer) ? QStringLiteral("수정이 완료 되었습니다.")
                                                    : QStringLiteral("수정 실패 되었습니다."));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("[ERR] send_edit_request 요청 실패: ") + exceptionText(e));
    }
}

// Deletes the message under the card's code, and on success reloads the page so that the following
// messages move up. A refused delete leaves the cards as they are.
void StorageItemWidget::send_delete_request()
{
    // The reload replaces this card too; it is only scheduled for deletion, so this handler runs
    // to its end on a live object.
    StorageDialog *dialog = parent_dialog;
    try {
        const plat::http::Response response =
            service_post(dialog->session.get(), kMymsgPath,
                         form_fields({{QStringLiteral("mode"), QStringLiteral("delete")},
                                      {QStringLiteral("usercode"), dialog->usercode},
                                      {QStringLiteral("mymsgcode"), mymsgcode}}),
                         plat::http::Timeouts::standard());
        if (response.status != 200) {
            show_custom_warning(QStringLiteral("삭제실패"));
            return;
        }
        const QJsonObject answer = parse_json_object(response.body);
        if (!service_code_ok(answer)) {
            show_custom_warning(QStringLiteral("삭제 실패 되었습니다."));
            return;
        }
        // The reload comes before the message, so the list is already up to date behind it. Its
        // result is not looked at: the message is deleted on the service whether or not the new
        // list arrives.
        dialog->load_data();
        show_custom_warning(QStringLiteral("삭제 완료 되었습니다."));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("[ERR] send_delete_request 요청 실패: ") + exceptionText(e));
    }
}

// ---- StorageDialog ------------------------------------------------------------------------------

StorageDialog::StorageDialog(EditorPanel *parent)
    : QDialog(parent ? parent->editorWidget() : nullptr)
    , session(make_session())
    , m_panel(parent)
{
    // The dialog copies the usercode once; its own requests and those of its cards all use this
    // copy.
    if (parent)
        usercode = parent->editorUsercode();
    setWindowTitle(QStringLiteral("Plumora 문자 보관함"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(QStringLiteral("StorageDialog { background-color: white; }"));
    resize(800, 600);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *cardArea = new QWidget(this);
    grid_layout = new QGridLayout(cardArea);
    grid_layout->setSpacing(5);
    grid_layout->setContentsMargins(10, 0, 10, 0);
    grid_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(cardArea, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    bottom->setContentsMargins(18, 3, 18, 3);
    totalnum = new QLabel(QStringLiteral("총 1 개"), this);
    bottom->addWidget(totalnum);
    bottom->addStretch();
    page_selector = new QComboBox(this);
    QString arrow = resource_path(QStringLiteral("img/arrow_down.png"));
    // In a style sheet a backslash starts an escape, so a Windows path in url() needs forward
    // slashes.
    arrow.replace(QLatin1Char('\\'), QLatin1Char('/'));
    page_selector->setStyleSheet(
        QStringLiteral(
            "QComboBox { border: 1px solid #CCCCCC; background-color: white; padding: 2px 3px;"
            " height: 20px; border-radius: 3px; }"
            "QComboBox::drop-down { width: 15px; border-top-right-radius: 3px;"
            " border-bottom-right-radius: 3px; }"
            "QComboBox::down-arrow { image: url(\"%1\"); width: 5px; height: 5px; }"
            "QComboBox:disabled { background-color: #f0f0f0; color: #505050;"
            " selection-background-color: #a0a0a0; }"
            // the open list's highlighted entry would otherwise be white on white
            "QComboBox QAbstractItemView { selection-background-color: #e3f2fd; selection-color: black; }")
            .arg(arrow));
    makePageList(page_selector, QStringLiteral(" 페이지"));
    bottom->addWidget(page_selector);
    a11y::setAccessible(page_selector, QStringLiteral("페이지"));
    bottom->addWidget(new QLabel(QStringLiteral(" / "), this));
    totalpage = new QLabel(QStringLiteral("전체 1"), this);
    bottom->addWidget(totalpage);
    layout->addLayout(bottom);

    connect(page_selector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StorageDialog::change_page);

    // The page must be set before the load, which puts it into the request. If this first load
    // fails, the dialog still opens, without cards and with the starting texts of the labels.
    current_page = 1;
    load_data();
}

// Returns true only once a page has been fetched, parsed and shown. A status other than 200 brings
// up a warning, while an exception goes to the log alone. If the list cannot be fetched or read,
// all_items, the page list and the cards stay as they were; current_page is not put back here,
// change_page does that for its own calls.
bool StorageDialog::load_data()
{
    // Refilling the page list must not load pages by itself; the blocker lifts on every way out.
    const QSignalBlocker quiet(page_selector);
    try {
        // Repeats only for an empty page after the first: if page 3 has lost its last message,
        // page 2 is requested next. Page 1 is accepted even when empty, so the loop comes to an
        // end.
        for (;;) {
            const plat::http::Response response =
                service_post(session.get(), kMymsgPath,
                             form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                          {QStringLiteral("page"), QString::number(current_page)},
                                          {QStringLiteral("scale"), QString::number(items_per_page)},
                                          {QStringLiteral("usercode"), usercode}}),
                             plat::http::Timeouts::standard());
            if (response.status != 200) {
                show_custom_warning(QStringLiteral("문자 보관함 목록 불러오기 실패"));
                return false;
            }
            storage::ListAnswer list =
                storage::parse_list_answer(parse_json_object(response.body), items_per_page);
            if (list.excess > 0)
                logger().warning(QStringLiteral("문자 보관함 목록: 응답의 %1개 중 요청한 %2개만 표시합니다")
                                     .arg(list.items.size() + list.excess)
                                     .arg(items_per_page));
            if (list.items.isEmpty() && current_page > 1) {
                --current_page; // the page has emptied, e.g. its last message was deleted
                continue;
            }
            // Taken over only after the whole answer has been parsed, so a malformed one cannot
            // leave half a list behind.
            all_items = std::move(list.items);
            total_pages = storage::page_count(list.total, items_per_page);
            // The list must have its new number of entries before one is selected. The selection
            // also follows current_page when the loop above has stepped back.
            setPageCount(page_selector, total_pages);
            if (current_page <= total_pages)
                page_selector->setCurrentIndex(current_page - 1);
            totalpage->setText(QStringLiteral("전체 ") + QString::number(total_pages));
            totalnum->setText(QStringLiteral("총 ") + QString::number(list.total) + QStringLiteral(" 건"));
            show_page();
            return true;
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("문자 보관함 목록 불러오기 실패: ") + exceptionText(e));
    }
    return false;
}

// Replaces all cards with new ones made from all_items; unsaved changes in the old cards are lost.
// Each old card leaves the grid and is hidden at once, so it neither takes up a cell nor shows
// through until it is deleted.
void StorageDialog::show_page()
{
    // Deleted later, not now: the card whose button started this reload is still in its handler.
    for (StorageItemWidget *card : qAsConst(m_cards)) {
        grid_layout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    for (int i = 0; i < all_items.size(); ++i) {
        auto *card = new StorageItemWidget(all_items.at(i), this);
        // Three cards to a row, filled from the left: the fifth card, i = 4, goes to row 1, column
        // 1. Adding it to the grid makes the card area its parent widget, which is why a card
        // keeps its own pointer to the dialog.
        grid_layout->addWidget(card, i / 3, i % 3);
        m_cards.append(card);
    }
    // Without this the labels would stay at "0 bytes" until a text is edited, as the cards do not
    // count while they are being built.
    for (StorageItemWidget *card : qAsConst(m_cards))
        card->set_bytes();
}

// Runs when another entry of the page list is chosen. Entry 2 stands for page 3; the page shown so
// far is kept in `shown` in case the load fails.
void StorageDialog::change_page(int index)
{
    // A combo box reports -1 when it has no selection, and no page belongs to that.
    if (index < 0)
        return;
    const int shown = current_page;
    current_page = index + 1;
    if (load_data())
        return;
    // The page list goes back to the page whose cards are still shown, so that the failed page can
    // be picked again.
    current_page = shown;
    // Selecting the old entry would otherwise call this method again and start another request.
    const QSignalBlocker quiet(page_selector);
    if (shown - 1 < page_selector->count())
        page_selector->setCurrentIndex(shown - 1);
}
