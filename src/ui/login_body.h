// The login form and the notice view, and the login exchange with the service.
#pragma once

#include "lib/login.h"
#include "platform/http_client.h"

#include <memory>

#include <QPointer>
#include <QString>
#include <QWidget>

class KoreanLineEdit;
class MainWindow;
class QCheckBox;
class QLabel;
class QPushButton;
class QWebEngineView;

class LoginBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginBody)

public:
    explicit LoginBody(QWidget *login_window);

    // Gives the keyboard to the field still to fill in: the id, or the password when an id is
    // remembered. The window calls it once the form is in place (moving a widget drops its focus).
    void focus_start_field();

    // Stores the web engine's copy of the session cookie (path "/", one day, Secure, not
    // HttpOnly) in the default profile, for the origin "https://" + domain.
    static void set_cookie_to_webengine(const QString &name, const QString &value, const QString &domain);

    std::shared_ptr<plat::http::Session> session; // the login session: new and empty per form
    Save_ID saved_id;
    QPointer<MainWindow> main_window; // the window the last successful login built

    QLabel *id_label;
    KoreanLineEdit *id_input;
    QLabel *pw_label;
    KoreanLineEdit *pw_input;
    QPushButton *login_button;
    QCheckBox *save_id_check;
    QPushButton *find_button;
    QPushButton *join_button;
    QWidget *notice_part;
    QWebEngineView *notice_view;

public slots:
    void handle_login();

private:
    void completeLogin(const QJsonObject &answer);
};
