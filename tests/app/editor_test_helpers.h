// Helpers of the message editor tests: a main window for an account of the stand-in service, typing
// as the keyboard does, and what the service recorded.
#pragma once

#include "config/kor.h"
#include "lib/func.h"
#include "lib/login.h"
#include "session_test_helpers.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPair>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace edtest {

// Makes an account on the service; its usercode, or an empty text when the admin command failed.
inline QString addAccount(const StandInService &service, const QString &id, const QStringList &extra = {})
{
    const QByteArray out =
        testhelp::runAdmin(service, QStringList{QStringLiteral("add-account"), QStringLiteral("--id"), id,
                                                QStringLiteral("--password"), QStringLiteral("pw-12345")} +
                                        extra);
    return QString::fromUtf8(out).trimmed();
}

// A shown main window for the account, its message panels on the page of `type`. The caller has a
// ScriptedPrompts in place: the editor loads its sender numbers while it is built.
inline MainWindow *newMainWindow(const QString &usercode, const QJsonObject &dealerinfo = {},
                                 const QString &type = QStringLiteral("sms"))
{
    const QJsonObject myinfo{
        {"usercode", usercode}, {"userid", "editor"}, {"company", "편집상사"}, {"money", "1000"}};
    auto *w = new MainWindow(buildUserData(myinfo, dealerinfo), make_session());
    w->main_content->load_widget(QStringLiteral("msg"), type);
    w->show();
    return w;
}

// Declared after a service of the test's own: deletes the windows, and with them their sessions'
// open connections, before the service stops (a stop waits for the connections it still serves).
struct WindowsGone
{
    WindowsGone() = default;
    WindowsGone(const WindowsGone &) = delete;
    WindowsGone &operator=(const WindowsGone &) = delete;
    ~WindowsGone() { testhelp::deleteProgramWindows(); }
};

inline MessagePanelLeft *editorOf(MainWindow *w)
{
    return w->main_content->left_panel;
}

// The centre of the month grid's cell showing `day`, for a real click; `view` is the grid. Days of
// the neighbouring months shown in the grid are below 15 after it and above 22 before it, so a
// day from 15 to 22 is always the month's own.
inline QPoint dayCell(QCalendarWidget *calendar, int day, QAbstractItemView **view)
{
    *view = calendar->findChild<QTableView *>();
    QAbstractItemModel *model = (*view)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            if (index.data().toString() == QString::number(day))
                return (*view)->visualRect(index).center();
        }
    }
    return {};
}

// One key press per character carrying that character, as a keyboard (or an input method) sends it.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline QString countLabel(int count, int max_byte)
{
    return QStringLiteral("<span style='color:red'>%1</span> / %2 bytes").arg(count).arg(max_byte);
}

// The form fields (name, value) of the requests the service recorded on `path`, oldest first.
inline QList<QList<QPair<QString, QString>>> recordedForms(const StandInService &service, const QString &path)
{
    QByteArray output;
    QList<QList<QPair<QString, QString>>> forms;
    if (service.admin({QStringLiteral("requests"), QStringLiteral("--path"), path}, &output) != 0)
        return forms;
    for (const QJsonValue &request : QJsonDocument::fromJson(output).array()) {
        QList<QPair<QString, QString>> fields;
        for (const QJsonValue &field : request.toObject().value(QStringLiteral("fields")).toArray()) {
            const QJsonArray pair = field.toArray();
            fields.append({pair.at(0).toString(), pair.at(1).toString()});
        }
        forms.append(fields);
    }
    return forms;
}

} // namespace edtest
