#include "ui/login_window.h"

LoginWindow::LoginWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Plumora 로그인"));
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(1024, 800);
}
