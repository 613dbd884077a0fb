/*
 * Builds the recipient side of the message page and carries a send from the button to the
 * service's answer. Of the two tabs, tab_index decides which one is counted, previewed and sent;
 * text, sender and options come from the left panel. A send passes the checks and the
 * confirmation, is copied from the widgets into a snapshot, and runs on a worker whose queued
 * signals come back as finished, error or unknown. Each of these ends the busy state, and of them
 * only a finished send that the service accepted clears the recipients.
 */
#include "ui/messagepanel_right.h"

#include "config/kor.h"
#include "config/logger.h"
#include "core/progress.h"
#include "core/sheet/sheet.h"
#include "core/text/send_counts.h"
#include "core/text/send_record.h"
#include "lib/accessibility.h"
#include "lib/dialog/preview_dialog.h"
#include "lib/dialog/send_confirm_dialog.h"
#include "lib/func.h"
#include "lib/loading_widget.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "lib/prompts.h"
#include "lib/send_snapshot.h"
#include "lib/thread.h"
#include "ui/draft_controller.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/send_outcome.h"
#include "ui/send_warnings.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/merge_report_widget.h"
#include "ui/tabs/normal_send.h"
#include "ui/top_main_bar.h"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kNoRecipients = QStringLiteral("보낼사람 목록이 없습니다.");

QString buttonLook(const QString &background)
{
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; border-radius: 5px; }")
        .arg(background);
}

} // namespace

// The session is shared with the left panel, so sends go out on the editor's own session. Without
// a left panel it is null and the message type falls back to sms.
MessagePanelRight::MessagePanelRight(MessagePanelLeft *left_panel_, QWidget *parent,
                                     const QJsonObject &user_data_)
    : QWidget(parent)
    , left_panel(left_panel_)
    , session(left_panel_ ? left_panel_->session : nullptr)
    , user_data(user_data_)
    , money(user_data_.value(QStringLiteral("money")))
{
    if (auto *content = qobject_cast<MainContent *>(parent))
        main_window = content->main_window;

    setObjectName(QStringLiteral("MessagePanelRight"));
    // A plain QWidget subclass paints no stylesheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#MessagePanelRight { background-color: #edf2f8; border-right: 1px solid #d9e0e9;"
                       " border-bottom: 1px solid #d9e0e9; }"));
    setContentsMargins(0, 0, 0, 0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("recipientTabs"));
    tabs->setStyleSheet(QStringLiteral(
        "QTabWidget { background-color: #edf2f8; font-size: 14px; margin: 0; padding: 0; }"
        "QTabWidget::pane { background-color: #edf2f8; border: none; border-right: 1px solid #d9e0e9;"
        " margin: 0; padding: 0; }"
        "QTabBar::tab { background-color: #e4e4e4; color: #5d5d5d; border: 1px solid #a6acb3; border-bottom: "
        "none;"
        " border-top-left-radius: 5px; border-top-right-radius: 5px; width: 120px; height: 35px;"
        " margin-right: 2px; padding: 0; }"
        "QTabBar::tab:selected { background-color: #edf2f8; color: black; border-top: 3px solid #00232f; }"));
    tabs->tabBar()->setCursor(Qt::PointingHandCursor);
    tab1 = new GeneralSendTab(this);
    tab2 = new ExcelMergeTab(this);
    // The order fixes the numbers tab_index is compared with: 0 is the general list, 1 the merge
    // table. A tab inserted ahead of either would break those comparisons.
    tabs->addTab(tab1, QStringLiteral("일반발송"));
    tabs->addTab(tab2, QStringLiteral("엑셀 머지전송"));
    a11y::setAccessible(tabs->tabBar(), QStringLiteral("받는 사람 탭"));
    a11y::setAccessible(tabs, QStringLiteral("받는 사람"));
    layout->addWidget(tabs);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(10, 10, 10, 10);
    footerLayout->setSpacing(10);

    auto *status = new QHBoxLayout;
    status_label1 = new QLabel(footer);
    status_label2 = new QLabel(footer);
    status_label3 = new QLabel(footer);
    for (QLabel *label : {status_label1, status_label2, status_label3}) {
        label->setTextFormat(Qt::RichText);
        label->setStyleSheet(QStringLiteral("font-size: 13px; color: #333;"));
        status->addWidget(label);
        status->addStretch();
    }
    chk_save_phone = new QCheckBox(QStringLiteral("발송연락처 주소록저장"), footer);
    chk_save_phone->setStyleSheet(QStringLiteral("font-size: 13px;"));
    a11y::setAccessible(chk_save_phone, QStringLiteral("발송연락처 주소록저장"));
    status->addWidget(chk_save_phone);
    footerLayout->addLayout(status);

    auto *buttons = new QHBoxLayout;
    btn_send = new QPushButton(QStringLiteral("메시지 발송"), footer);
    btn_preview = new QPushButton(QStringLiteral("발송전 미리보기"), footer);
    btn_send->setStyleSheet(buttonLook(QStringLiteral("#316bbc")));
    btn_preview->setStyleSheet(buttonLook(QStringLiteral("#1ac1c1")));
    buttons->addStretch();
    for (QPushButton *b : {btn_send, btn_preview}) {
        b->setFixedSize(150, 35);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    footerLayout->addLayout(buttons);
    layout->addWidget(footer);

    // Connected once both tabs are in: adding the first one makes it current.
    connect(tabs, &QTabWidget::currentChanged, this, &MessagePanelRight::on_tab_changed);
    connect(btn_send, &QPushButton::clicked, this, &MessagePanelRight::handle_send);
    connect(btn_preview, &QPushButton::clicked, this, &MessagePanelRight::handle_preview);
    a11y::setAccessible(btn_send, QStringLiteral("메시지 발송"), QStringLiteral("Ctrl+Enter"));
    a11y::setAccessible(btn_preview, QStringLiteral("발송전 미리보기"));
    // Ctrl+Enter anywhere in the editor column sends, through every check of the button.
    if (left_panel) {
        // Qt has separate codes for the main Enter key (Key_Return) and the keypad one
        // (Key_Enter), so each needs its own shortcut. The context set below limits both to focus
        // within the editor column; the default one would cover the whole window.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), left_panel);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, &MessagePanelRight::handle_send);
        }
    }

    update_status_info();
    loading = new LoadingOverlay(this);
}

MessagePanelRight::~MessagePanelRight()
{
    // A send still uploading ends on its own; the thread goes once it has.
    releaseWorkerThread(thread, this);
}

QString MessagePanelRight::get_paneltype()
{
    const QString current_type = left_panel ? left_panel->panel_type : QStringLiteral("sms");
    logger().info(QStringLiteral("현재 선택한 메시지 유형 : ") + current_type);
    return current_type;
}

// The merge tab counts only while it is active and has a table; otherwise the general list does.
int MessagePanelRight::waitingCount() const
{
    // With the merge tab active but no model the count is 0; the general list is not used in its
    // place.
    if (tab_index == 1)
        return tab2 && tab2->model ? tab2->model->rowCount() : 0;
    return tab1 ? tab1->model->rowCount() : 0;
}

// Recomputes the three figures from the money held in this object and the price stored under pay_
// plus the message type, for example pay_lms. Nothing is fetched here, so it has to be called
// again after the money, the type or the recipients change.
void MessagePanelRight::update_status_info()
{
    const QString type = get_paneltype();
    sendable_count = core::sendableCount(money, user_data.value(QStringLiteral("pay_") + type));
    const long long waiting = waitingCount();
    // Example: 100 sendable and 130 waiting would give -30, which is held at 0; with 30 waiting it
    // gives 70.
    remaining_count = std::max(0LL, sendable_count - waiting);
    if (!status_label1)
        return; // still being built
    const QString red = QStringLiteral("<span style='color:red'>%1</span>");
    status_label1->setText(QStringLiteral("발송대기 건수 : %1건").arg(red.arg(core::withThousands(waiting))));
    status_label2->setText(
        QStringLiteral("전송 후 잔여건수 : %1건").arg(red.arg(core::withThousands(remaining_count))));
    status_label3->setText(
        QStringLiteral("전송 가능 건수 : %1건").arg(red.arg(core::withThousands(sendable_count))));
    status_label1->setAccessibleName(QStringLiteral("발송대기 건수 %1건").arg(core::withThousands(waiting)));
    status_label2->setAccessibleName(
        QStringLiteral("전송 후 잔여건수 %1건").arg(core::withThousands(remaining_count)));
    status_label3->setAccessibleName(
        QStringLiteral("전송 가능 건수 %1건").arg(core::withThousands(sendable_count)));
}

// Switching tabs empties both lists, so recipients entered on one tab do not survive a visit to
// the other. The index is stored first, so a count taken during the clearing already refers to the
// new tab.
void MessagePanelRight::on_tab_changed(int index)
{
    tab_index = index;
    if (tab1)
        tab1->clear_table();
    if (tab2)
        tab2->clear_table();
    logger().info(QStringLiteral("현재 선택한 탭 인덱스: %1").arg(index));
}

QPair<QStringList, QStringList> MessagePanelRight::get_tab1_name_phone_list(int limit)
{
    if (!tab1)
        return {};
    return generalNamesAndPhones(*tab1->model, limit);
}

// The names stay empty. The combo has one entry ahead of the columns, so index 3 means table
// column 2, and index 0, which handle_send refuses, gives -1, as a missing combo does.
QPair<QStringList, QStringList> MessagePanelRight::get_tab2_name_phone_list()
{
    if (!tab2 || !tab2->model)
        return {};
    return {QStringList(),
            mergeReceivers(tab2->model->table(),
                           tab2->receiver_combo ? tab2->receiver_combo->currentIndex() - 1 : -1)};
}

QStringList MessagePanelRight::get_final_messages(int count)
{
    if (!tab2 || !tab2->model || !left_panel)
        return {};
    return core::sheet::mergeMessages(tab2->model->table(), left_panel->content_edit->toPlainText(),
                                      tab2->model->checkedColumns(), count);
}

void MessagePanelRight::handle_preview()
{
    try {
        const int count = waitingCount();
        if (count == 0) {
            show_custom_warning(QStringLiteral("미리보기할 목록이 없습니다."));
            return;
        }
        const QString templ = left_panel ? left_panel->content_edit->toPlainText() : QString();
        QStringList samples;
        if (tab_index == 0) {
            // replace() changes the string in place, so every name starts from a fresh copy of the
            // template: with the name 고객, [이름]님 becomes 고객님. The returned pair lives until the
            // loop ends, because the range binds directly to its member.
            for (const QString &name : get_tab1_name_phone_list(3).first)
                samples << QString(templ).replace(QStringLiteral("[이름]"), name);
        } else {
            samples = get_final_messages(3);
            if (samples.isEmpty()) {
                show_custom_warning(
                    QStringLiteral("체크된 제목이 없습니다.<br />치환하고 싶은 제목을 체크해주세요."));
                return;
            }
        }
        PreviewDialog dialog(this, samples, count, left_panel);
        if (tab_index == 1 && tab2->merge_report)
            dialog.addMergeReport(tab2->merge_report->current());
        prompts::exec(dialog);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("미리보기 오류 : ") + QString::fromUtf8(e.what()));
    }
}

// Runs the checks in a fixed order; the first that fails shows its notice and ends the attempt.
// Only acceptance of the confirmation leads to send_message, which reads the widgets afresh.
void MessagePanelRight::handle_send()
{
    // Ctrl+Enter held or pressed again while a check's notice or the confirmation is open: one is enough.
    if (m_sendChecking)
        return;
    m_sendChecking = true;
    // The guard clears the flag on every way out, early returns and exceptions included; without
    // it one failed check would block all later sends. send_message returns once the worker has
    // started, so the flag does not cover the upload, which the busy state marks instead.
    const auto done = qScopeGuard([this] { m_sendChecking = false; });
    try {
        if (!left_panel)
            return;
        // addPhone is the data of an entry that stands for no number, so it is refused just as an
        // empty choice is.
        const QString sender = left_panel->sender_combo->currentData().toString();
        if (sender.isEmpty() || sender == QLatin1String("addPhone")) {
            show_custom_warning(
                QStringLiteral("발신번호를 선택해주세요.\n등록된 번호가 없을시 발신자번호를 추가해주세요."));
            return;
        }
        const QString content = left_panel->content_edit->toPlainText();
        if (content.isEmpty()) {
            show_custom_warning(QStringLiteral("문자내용을 입력해주세요."));
            return;
        }
        // One filled slot is enough: the names "", "", "a.jpg" pass, three empty ones do not.
        // Types other than mms skip this check.
        if (left_panel->panel_type == QLatin1String("mms") &&
            std::all_of(left_panel->filename.cbegin(), left_panel->filename.cend(),
                        [](const QString &name) { return name.isEmpty(); })) {
            show_custom_warning(QStringLiteral("이미지를 첨부해주세요."));
            return;
        }
        if (tab_index == 0 && tab1->model->rowCount() == 0) {
            show_custom_warning(kNoRecipients);
            return;
        }
        if (tab_index == 1 && (!tab2->model || tab2->model->rowCount() == 0)) {
            show_custom_warning(kNoRecipients);
            return;
        }
        if (tab_index == 1 && tab2->receiver_combo->currentIndex() <= 0) {
            show_custom_warning(QStringLiteral("수신번호를 선택해주세요."));
            return;
        }
        // The text is lowered first, so [Web발신] and [WEB발신] are both caught; the search string
        // must therefore stay in lower case.
        if (content.toLower().contains(QStringLiteral("[web발신]"))) {
            show_custom_warning(QStringLiteral("[Web발신] 단어는 통신사에서 자동으로 붙는 단어입니다.\n"
                                               "[Web발신] 단어는 별도로 넣지 않으셔도 됩니다."));
            return;
        }
        SendConfirmDialog dialog(left_panel, waitingCount(), this);
        dialog.addWarnings(sendWarnings(left_panel, waitingCount()));
        if (prompts::exec(dialog) == QDialog::Accepted)
            send_message();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("발송 확인 오류 : ") + QString::fromUtf8(e.what()));
    }
}

// Gathers what the widgets hold into plain data, so it must run on the GUI thread. The left panel
// must exist, which handle_send has checked. Yes/no options are set to Y only when ticked;
// otherwise the record keeps its initial value.
SendSnapshot MessagePanelRight::takeSendSnapshot()
{
    SendSnapshot snapshot;
    core::SendRecord &r = snapshot.record;
    const QString type = left_panel->panel_type;
    r.msgtype = type == QLatin1String("lms") ? 2 : type == QLatin1String("mms") ? 3 : 1;
    r.sendernum = left_panel->sender_combo->currentData().toString();
    if (tab_index == 1) {
        // Only the active tab's recipients are taken. The receiver column is again the combo index
        // less one: index 1 is column 0.
        snapshot.fromMerge = true;
        if (tab2 && tab2->model) {
            snapshot.merge = tab2->model->table();
            snapshot.checkedColumns = tab2->model->checkedColumns();
            snapshot.receiverColumn = tab2->receiver_combo ? tab2->receiver_combo->currentIndex() - 1 : -1;
        }
    } else if (tab1) {
        snapshot.general = tab1->model->snapshot();
    }
    r.msgtitle = left_panel->title_edit->text();
    r.msgcontent = left_panel->content_edit->toPlainText();
    // The date and time go in only with the box ticked, so values still standing in the fields
    // while it is off are not sent. The split fields below follow the same rule.
    if (left_panel->chk_reserve->isChecked()) {
        r.reservcheck = QStringLiteral("Y");
        r.reservdate = left_panel->date_edit->text();
        r.reservhour = left_panel->hour_combo->currentText();
        r.reservmin = left_panel->min_combo->currentText();
    }
    if (left_panel->chk_split->isChecked()) {
        r.splitcheck = QStringLiteral("Y");
        r.splitmin = left_panel->split_per_min->text();
        r.splitman = left_panel->split_per_person->text();
    }
    if (tab2 && tab2->chk_same_phone->isChecked())
        r.allowphone = QStringLiteral("Y");
    r.imgfilename1 = left_panel->filename.value(0);
    r.imgfilename2 = left_panel->filename.value(1);
    r.imgfilename3 = left_panel->filename.value(2);
    if (chk_save_phone->isChecked())
        r.adddiary = QStringLiteral("Y");
    return snapshot;
}

// The true set in send_message needs a matching false, or the window stays busy: a declined
// repeat, on_send_finished, on_send_error and on_send_unknown each give it.
void MessagePanelRight::setBusy(bool busy)
{
    setWindowBusy(loading, main_window, busy);
}

void MessagePanelRight::send_message()
{
    try {
        setBusy(true);
        // The record itself is made on the worker, from a copy of what the widgets hold now.
        SendSnapshot snapshot = takeSendSnapshot();
        const QString usercode = jsonText(user_data.value(QStringLiteral("usercode")));
        // Only after a send whose outcome stayed unknown is there a mark to compare with; only
        // then is the record made here as well, from a copy of the snapshot.
        if (send_outcome::has_live_mark(usercode)) {
            SendSnapshot copy = snapshot;
            if (!send_outcome::confirm_not_repeat(usercode, copy.build(), nullptr)) {
                setBusy(false);
                return;
            }
        }
        logger().info(jsonText(user_data.value(QStringLiteral("userid"))) +
                      QStringLiteral(" 메시지 발송 시작"));
        releaseWorkerThread(thread, this);
        thread = new MessageSenderThread(std::move(snapshot), session, user_data);
        // Queued delivery makes the slots run in the panel's thread, where widgets may be touched,
        // although the work is done on another. The connections are made before start(), so no
        // early signal is missed.
        connect(thread, &MessageSenderThread::finished, this, &MessagePanelRight::on_send_finished,
                Qt::QueuedConnection);
        connect(thread, &MessageSenderThread::error, this, &MessagePanelRight::on_send_error,
                Qt::QueuedConnection);
        connect(thread, &MessageSenderThread::outcome_unknown, this, &MessagePanelRight::on_send_unknown,
                Qt::QueuedConnection);
        connect(
            thread, &MessageSenderThread::uploadProgress, this,
            [this](qint64 sent, qint64 total) {
                // A queued progress report can arrive after the overlay has been hidden.
                if (loading && loading->isVisible())
                    loading->setProgressText(core::uploadProgressText(sent, total));
            },
            Qt::QueuedConnection);
        thread->start();
    } catch (const std::exception &e) {
        // A failure before the worker runs takes the same path as one it reports, so the busy
        // state ends here too.
        on_send_error(QString::fromUtf8(e.what()));
    }
}

// Judges the HTTP status first, then the service's own code, then the counts for the report. A
// refusal at either of the first two leaves the recipients and the draft as they were, so the user
// can correct and send again.
void MessagePanelRight::on_send_finished(const QJsonObject &answer)
{
    setBusy(false);
    try {
        const QJsonValue http_code = answer.value(QStringLiteral("http_code"));
        // Only a JSON number equal to 200 passes; a missing value or the string "200" counts as a
        // failure.
        if (!(http_code.isDouble() && http_code.toDouble() == 200.0)) {
            const QString text = QStringLiteral("문자발송 서버 응답 오류: ") + jsonText(http_code);
            logger().error(text);
            show_custom_warning(text);
            return;
        }
        if (!service_code_ok(answer)) {
            const QJsonValue msg = answer.value(QStringLiteral("msg"));
            // A non-empty string msg is shown as it is. Without one a general text is used, with
            // the code appended if the answer has one.
            QString text = msg.isString() ? msg.toString() : QString();
            if (text.isEmpty()) {
                const QJsonValue code = answer.value(QStringLiteral("code"));
                text = code.isUndefined()
                           ? QStringLiteral("발송이 거부되었습니다.")
                           : QStringLiteral("발송이 거부되었습니다. (code : %1)").arg(jsonText(code));
            }
            logger().info(text);
            show_custom_warning(text);
            return;
        }
        if (main_window && main_window->top_bar)
            main_window->top_bar->get_post_money();
        // The send is accepted from here on. Emptying the lists keeps a second press from sending
        // to the same recipients, and the address-book option has to be ticked anew for the next
        // send.
        tab1->clear_table();
        tab2->clear_table();
        chk_save_phone->setChecked(false);
        if (auto *content = qobject_cast<MainContent *>(parentWidget()); content && content->drafts)
            content->drafts->discard();
        const std::optional<QString> report = core::sendReport(answer);
        if (report) {
            logger().info(*report);
            show_custom_warning(*report);
        } else {
            // Unreadable counts do not make the send a failure: the user is told it was received
            // and pointed to the results. Only the field names are logged, not their values.
            const QStringList keys = answer.keys();
            logger().warning(QStringLiteral("발송 결과의 건수를 읽을 수 없습니다 : ") +
                             keys.join(QStringLiteral(", ")));
            show_custom_warning(
                QStringLiteral("발송 요청이 접수되었습니다.<br />성공여부는 발송 결과를 이용해 주세요."));
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("발송 결과 처리 오류 : ") + QString::fromUtf8(e.what()));
    }
}

// Reached from the worker's error signal and directly from send_message when starting fails. The
// recipients and the draft are left alone.
void MessagePanelRight::on_send_error(const QString &msg)
{
    setBusy(false);
    logger().critical(QStringLiteral("발송 오류 발생 : ") + msg);
    show_custom_warning(QStringLiteral("발송 에러 발생: ") + msg);
}

void MessagePanelRight::on_send_unknown(const QString &msg)
{
    setBusy(false);
    try {
        logger().critical(QStringLiteral("발송 결과를 받지 못함 : ") + msg);
        // The worker's fingerprint is handed over with the same usercode that send_message checks
        // for a mark before the next send. thread still points to the worker that reported, as it
        // is replaced only when another send starts.
        send_outcome::report_unknown(jsonText(user_data.value(QStringLiteral("usercode"))),
                                     thread ? thread->fingerprint : core::draft::SendFingerprint(),
                                     main_window);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("발송 결과 확인 안내 오류 : ") + QString::fromUtf8(e.what()));
    }
}
