// The main window after login: account bar, menu bar, central area and the bottom bar with the
// idle-logout countdown.
#pragma once

#include "platform/http_client.h"

#include <memory>

#include <QJsonObject>
#include <QMainWindow>
#include <QString>

class BottomBar;
class MainContent;
class TopMainBar;
class TopMenuBar;

class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // `user_data` is the account record of the login answer: every key of `myinfo`, `dealerinfo`
    // (an object with the view_* and use_split flags) and `defaultmenu`. Throws when the record
    // cannot be shown (a balance that is not a number); the caller then drops the window.
    // Once closed, the window deletes itself as soon as no modal dialog is open.
    MainWindow(const QJsonObject &user_data, std::shared_ptr<plat::http::Session> session);

    QJsonObject user_data;                        // never changed after construction
    std::shared_ptr<plat::http::Session> session; // the login session
    TopMainBar *top_bar = nullptr;
    TopMenuBar *top_menu = nullptr;
    MainContent *main_content = nullptr;
    BottomBar *bottom_bar = nullptr;

public slots:
    // Puts the idle countdown back to 60 minutes; nothing while the bottom bar is not built yet.
    void reset_logout_timer();
    // The menu bar's page_requested: message panels or a service page.
    void load_page(const QString &key);
    // The bottom bar's logout_requested: stop counting, open a new login window, close this one.
    void return_to_login();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Resets the idle countdown of the main window that `widget` lives in, if it lives in one. For the
// event filters of the panels and tabs.
void resetIdleCountdownOf(const QWidget *widget);

// True for the presses that count as user activity: mouse-button and key presses.
bool isUserActivity(const QEvent *event);
