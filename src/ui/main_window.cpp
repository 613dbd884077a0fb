#include "ui/main_window.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/loading_widget.h"
#include "lib/login.h"
#include "lib/prompts.h"
#include "ui/bottom_bar.h"
#include "ui/draft_controller.h"
#include "ui/login_window.h"
#include "ui/main_content.h"
#include "ui/top_main_bar.h"
#include "ui/top_menu_bar.h"

#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

MainWindow::MainWindow(const QJsonObject &user_data_, std::shared_ptr<plat::http::Session> session_)
    : QMainWindow(nullptr)
    , user_data(user_data_)
    , session(std::move(session_))
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Plumora"));
    setFixedSize(1024, 800);
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("#MainWindow { background-color: white; border: 1px solid #555; }"));

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    setCentralWidget(central);

    top_bar = new TopMainBar(this);
    top_menu = new TopMenuBar(this);
    connect(top_menu, &TopMenuBar::page_requested, this, &MainWindow::load_page);

    main_content = new MainContent(session, this, user_data);
    bottom_bar = new BottomBar(this);
    connect(bottom_bar, &BottomBar::logout_requested, this, &MainWindow::return_to_login);

    column->addWidget(top_bar);
    column->addWidget(top_menu);
    column->addWidget(main_content, 1);
    column->addWidget(bottom_bar);

    top_bar->set_user_data(user_data);

    // Reading order, once every part is in its place: the balance and its refresh stand left of the
    // window buttons, which come before the menu.
    a11y::tabChain({top_bar->refresh_button, top_bar->minimize_button, top_bar->close_button});
}

void MainWindow::reset_logout_timer()
{
    if (bottom_bar)
        bottom_bar->reset_timer();
}

void MainWindow::load_page(const QString &key)
{
    if (key == QLatin1String("sms") || key == QLatin1String("lms") || key == QLatin1String("mms")) {
        main_content->load_widget(QStringLiteral("msg"), key);
        return;
    }
    const QString path = TopMenuBar::page_path(key);
    if (path.isEmpty())
        return;
    main_content->load_widget(
        QStringLiteral("web"), cfg::HOME_URL() + path, {{QStringLiteral("USER_AGENT"), cfg::USER_AGENT}},
        {{QStringLiteral("usercode"), jsonText(user_data.value(QStringLiteral("usercode")))},
         {QStringLiteral("userid"), jsonText(user_data.value(QStringLiteral("userid")))}});
}

void MainWindow::return_to_login()
{
    // The login window must be visible before this one closes, or closing the last window would
    // end the program.
    bottom_bar->timer->stop();
    // On disk before anyone can log in again.
    if (main_content && main_content->drafts)
        main_content->drafts->flush();
    try {
        auto *login = new LoginWindow();
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("로그인 창 열기 실패 : ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("로그인 창 열기 실패"));
    }
    close();
}

namespace {

// A closed main window is never used again, and its page hosts would keep running hidden. It goes
// once no modal dialog or popup menu is open: such a dialog may have been opened by code of this
// window (a notice, a page's script dialog) that carries on, on this window, after it closes.
void releaseWhenNothingModal(const QPointer<QWidget> &window)
{
    if (!window)
        return;
    if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        window->deleteLater();
        return;
    }
    QTimer::singleShot(500, qApp, [window] { releaseWhenNothingModal(window); });
}

} // namespace

bool MainWindow::event(QEvent *event)
{
    // A send or an import began or ended (setWindowBusy).
    if (event->type() == QEvent::DynamicPropertyChange && bottom_bar &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == kWindowBusyProperty)
        bottom_bar->setPaused(isWindowBusy(this));
    return QMainWindow::event(event);
}

namespace {

// The window is disabled during a send or an import, but the window system still delivers its
// close: closing then cuts the upload and the user never learns how the send went.
bool closeDuringJobConfirmed()
{
    try {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Plumora"));
        box.setIcon(QMessageBox::Question);
        box.setText(QStringLiteral("발송 중입니다. 창을 닫으면 발송 결과를 확인할 수 없습니다. 닫을까요?"));
        return prompts::askYesNo(box);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("창 닫기 확인 오류 : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isWindowBusy(this) && !closeDuringJobConfirmed()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (bottom_bar)
        bottom_bar->timer->stop();
    if (main_content && main_content->drafts)
        main_content->drafts->flush();
    releaseWhenNothingModal(this);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    reset_logout_timer();
    QMainWindow::mousePressEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    reset_logout_timer();
    QMainWindow::keyPressEvent(event);
}

void resetIdleCountdownOf(const QWidget *widget)
{
    if (!widget)
        return;
    if (auto *main = qobject_cast<MainWindow *>(widget->window()))
        main->reset_logout_timer();
}

bool isUserActivity(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        return true;
    default:
        return false;
    }
}
