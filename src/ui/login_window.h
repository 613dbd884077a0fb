// The first window: the login form beside the service's notice page.
#pragma once

#include <QMainWindow>

class LoginWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWindow)

public:
    explicit LoginWindow(QWidget *parent = nullptr);
};
