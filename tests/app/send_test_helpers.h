// Helpers of the send panel and recipient list tests: an account on the stand-in service with a
// main window built for it, the notice texts as the notification shows them, and a look at the
// window at the moment a notice appears.
#pragma once

#include "lib/func.h"
#include "lib/login.h"
#include "session_test_helpers.h"
#include "support/scripted_prompts.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_right.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace sendtest {

// Makes an account (`admin add-account` with `extra`) and gives its login record, as the login
// would have built it from the service's answer. Empty on failure.
inline QJsonObject makeAccount(const StandInService &service, const QString &id, const QStringList &extra)
{
    const QByteArray code =
        testhelp::runAdmin(service, QStringList{QStringLiteral("add-account"), QStringLiteral("--id"), id,
                                                QStringLiteral("--password"), QStringLiteral("pw-12345")} +
                                        extra);
    if (code.isNull())
        return {};
    const QJsonObject account =
        QJsonDocument::fromJson(
            testhelp::runAdmin(service, {QStringLiteral("show-account"), QStringLiteral("--id"), id}))
            .object();
    return buildUserData(account.value(QStringLiteral("myinfo")).toObject(),
                         account.value(QStringLiteral("dealerinfo")).toObject());
}

// The send jobs of an account as the service stored them.
inline QJsonArray jobsOf(const StandInService &service, const QString &id)
{
    return QJsonDocument::fromJson(
               testhelp::runAdmin(service, {QStringLiteral("show-jobs"), QStringLiteral("--id"), id}))
        .array();
}

inline MainWindow *newMainWindow(const QJsonObject &user_data)
{
    auto *w = new MainWindow(user_data, make_session());
    w->show();
    return w;
}

inline MessagePanelRight *panelOf(MainWindow *w)
{
    return w->main_content->right_panel;
}

// What ScriptedPrompts records for a message given to show_custom_warning.
inline QString notice(const QString &message)
{
    return custom_warning_html(message);
}

// True when the notice shown for some message begins with `start`.
inline bool noticeStartsWith(const QString &shown, const QString &start)
{
    const QString full = notice(start);
    return shown.startsWith(full.left(full.indexOf(start) + start.size()));
}

// The window at the moment a notice was shown.
struct AtNotice
{
    bool seen = false;
    bool windowEnabled = false;
    bool overlayVisible = false;
};

// Answers the next dialog (which must be the notice) after noting the window's state.
inline void watchNotice(ScriptedPrompts &prompts, AtNotice &at, QWidget *window, QWidget *overlay)
{
    prompts.pushDialog([&at, window, overlay](QDialog &) {
        at.seen = true;
        at.windowEnabled = window->isEnabled();
        at.overlayVisible = overlay->isVisible();
        return int(QDialog::Accepted);
    });
}

} // namespace sendtest
