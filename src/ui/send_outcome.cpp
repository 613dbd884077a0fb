/*
 * Guards against sending the same record twice when an earlier send ended without an answer.
 * report_unknown stores that send's fingerprint as a mark of the account and tells the user to
 * look at the history. Before a later send, confirm_not_repeat loads the account's marks, compares
 * the new record with them and asks the user if one matches. The marks in drafts are the one state
 * the functions share.
 */
#include "ui/send_outcome.h"

#include "config/logger.h"
#include "lib/draft_store.h"
#include "lib/prompts.h"
#include "ui/main_window.h"
#include "ui/top_menu_bar.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

namespace send_outcome {

namespace {

// Both notices after a send look alike: the program's title and a warning; only their buttons differ.
void prepareWarning(QMessageBox &box, const QString &text)
{
    box.setWindowTitle(QStringLiteral("Plumora"));
    box.setIcon(QMessageBox::Warning);
    box.setText(text);
}

} // namespace

const QString kUnknownNotice = QStringLiteral(
    "발송 요청은 전송되었지만 결과를 받지 못했습니다. 중복 발송을 막으려면 발송내역에서 먼저 확인하세요.");
const QString kRepeatQuestion =
    QStringLiteral("같은 내용이 이미 발송되었을 수 있습니다. 그래도 보내시겠습니까?");

bool has_live_mark(const QString &usercode)
{
    return !core::draft::liveMarks(drafts::loadMarks(usercode), QDateTime::currentSecsSinceEpoch()).isEmpty();
}

bool confirm_not_repeat(const QString &usercode, const core::SendRecord &record, QWidget *parent)
{
    // One reading of the clock serves both checks, so a mark cannot be live for the first and
    // expired for the second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QVector<core::draft::SendFingerprint> marks = drafts::loadMarks(usercode);
    // The count first: digesting a long record is only worth it when a mark could match.
    if (!core::draft::mayRepeat(marks, record.phone.size(), now))
        return true;
    if (!core::draft::isRepeat(marks, core::draft::sendFingerprint(record, QDateTime::currentDateTimeUtc()),
                               now))
        return true;
    QMessageBox box(parent);
    prepareWarning(box, kRepeatQuestion);
    QPushButton *cancel = box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    QPushButton *send = box.addButton(QStringLiteral("보내기"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    // Enter and Escape both land on the cancel button, so a reflex key press refuses the repeat;
    // going ahead takes the send button itself.
    box.setEscapeButton(cancel);
    prompts::exec(box);
    const bool go = box.clickedButton() == send;
    logger().info(go ? QStringLiteral("같은 내용의 재발송을 확인했습니다")
                     : QStringLiteral("같은 내용의 재발송을 취소했습니다"));
    return go;
}

void report_unknown(const QString &usercode, const core::draft::SendFingerprint &mark, MainWindow *main)
{
    // Without a digest there is nothing to compare later, so no mark is kept, but the user still
    // gets the notice.
    if (!mark.digest.isEmpty())
        drafts::addMark(usercode, mark);
    QMessageBox box(main);
    prepareWarning(box, kUnknownNotice);
    QPushButton *history = box.addButton(QStringLiteral("발송내역"), QMessageBox::ActionRole);
    QPushButton *ok = box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    prompts::exec(box);
    if (box.clickedButton() == history && main && main->top_menu)
        main->top_menu->set_active_button(QStringLiteral("menuBtn4"));
}

} // namespace send_outcome
