// Helpers of the tests that take several parts of the message pages together: an account with its
// main window on a message page, typing as an input method commits it, recipients pasted into the
// general list, a confirmed send and what the service stored of it.
#pragma once

#include "config/kor.h"
#include "editor_test_helpers.h"
#include "lib/dialog/paste_dialog.h"
#include "lib/dialog/send_confirm_dialog.h"
#include "send_test_helpers.h"
#include "ui/messagepanel_left.h"
#include "ui/tabs/normal_send.h"

#include <memory>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace pagestest {

// A new account on the service (one registered sender number, 01023456789) and a shown main window
// on the message page of `type`. Null when the account could not be made.
inline MainWindow *openPages(const StandInService &service, const QString &id, const QString &type,
                             const QStringList &extra = {})
{
    const QJsonObject user_data = sendtest::makeAccount(
        service, id,
        QStringList{"--company", id + QStringLiteral("상사"), "--pay-sms", "20", "--pay-lms", "30",
                    "--pay-mms", "60", "--sender", "01023456789"} +
            (extra.contains(QStringLiteral("--money")) ? extra : extra + QStringList{"--money", "100000"}));
    if (user_data.isEmpty())
        return nullptr;
    MainWindow *w = sendtest::newMainWindow(user_data);
    w->main_content->load_widget(QStringLiteral("msg"), type);
    return w;
}

using edtest::editorOf;

// Text as an input method hands it over (Hangul arrives so, not as key presses).
inline void commit(QWidget *edit, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(edit, &event);
}

// Clicks the tab of `index` in the recipients panel's tab bar.
inline void clickTab(MessagePanelRight *panel, int index)
{
    QTabBar *bar = panel->tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// Waits until `prompts` has shown `count` notices.
inline bool waitForMessages(const ScriptedPrompts &prompts, int count, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return prompts.messages().size() >= count; }, timeoutMs);
}

// "엑셀붙여넣기" with `text` applied; true once the general list has reported the batch.
inline bool pasteRecipients(ScriptedPrompts &prompts, GeneralSendTab *tab, const QString &text)
{
    const int before = prompts.messages().size();
    prompts.pushDialog([text](QDialog &d) {
        auto *dialog = qobject_cast<PasteDialog *>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->text_edit->setPlainText(text);
        dialog->btn_apply->click();
        return d.result();
    });
    QTest::mouseClick(tab->btn_excel_paste, Qt::LeftButton);
    return waitForMessages(prompts, before + 1);
}

// "메시지 발송", confirmed with "발송하기". The confirmation's lines go to `lines`; true once the
// send has been reported.
inline bool sendConfirmed(ScriptedPrompts &prompts, MessagePanelRight *panel, QStringList *lines = nullptr,
                          int timeoutMs = 30000)
{
    const int before = prompts.messages().size();
    // Shared: a check that fails before the confirmation leaves this script queued.
    auto confirmed = std::make_shared<bool>(false);
    prompts.pushDialog([lines, confirmed](QDialog &d) {
        auto *dialog = qobject_cast<SendConfirmDialog *>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        *confirmed = true;
        if (lines) {
            for (const QLabel *label : dialog->info_labels)
                *lines << label->text();
        }
        dialog->btn_send->click();
        return d.result();
    });
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    return *confirmed && waitForMessages(prompts, before + 1, timeoutMs);
}

// The only send job of the account: its record exactly as uploaded and its messages.
struct StoredJob
{
    QJsonObject job;
    QByteArray payload;
    QJsonArray messages;
};

inline StoredJob lastJob(const StandInService &service, const QString &id)
{
    const QJsonArray jobs = sendtest::jobsOf(service, id);
    if (jobs.isEmpty())
        return {};
    const QJsonObject job = jobs.last().toObject();
    return {job, job.value(QStringLiteral("payload")).toString().toUtf8(),
            job.value(QStringLiteral("messages")).toArray()};
}

// One field of every stored message, in order.
inline QStringList messageField(const QJsonArray &messages, const QString &key)
{
    QStringList out;
    for (const QJsonValue &m : messages)
        out << m.toObject().value(key).toString();
    return out;
}

} // namespace pagestest
