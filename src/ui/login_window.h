// The first window: the login form beside the service's notice page.
#pragma once

#include <QMainWindow>

class LoginBody;
class TopBar;
class QLabel;

class LoginWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWindow)

public:
    explicit LoginWindow(QWidget *parent = nullptr);

    TopBar *top_bar;
    QLabel *picture_label;
    LoginBody *login_body;
    QLabel *hint_label;
};
