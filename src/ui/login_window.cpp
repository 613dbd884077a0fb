/*
 * Stacks the title bar, a picture, the login form and a hint text in one column of a frameless,
 * fixed-size window. The form carries out the login and closes this window itself, so no result is
 * handled here. Tab order and start focus come last, as they need the finished layout.
 */
#include "ui/login_window.h"

#include "config/kor.h"
#include "lib/accessibility.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "ui/login_body.h"
#include "ui/top_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

LoginWindow::LoginWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(QStringLiteral("Plumora 로그인"));
    // Without the system frame there is no native title bar; the TopBar below brings the minimize
    // and close buttons.
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(1024, 800);
    setStyleSheet(QStringLiteral("#LoginWindow { background-color: white; border: 1px solid #555; }"));

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    top_bar = new TopBar(this);

    picture_label = new QLabel(central);
    picture_label->setFixedHeight(200);
    picture_label->setAlignment(Qt::AlignCenter);
    const QPixmap picture(resource_path(QStringLiteral("img/loing_ti3.png")));
    // If the picture cannot be loaded the label stays blank, and its fixed height keeps the layout
    // unchanged.
    if (!picture.isNull())
        picture_label->setPixmap(picture);

    login_body = new LoginBody(this);

    hint_label = new QLabel(central);
    hint_label->setFixedHeight(250);
    hint_label->setTextFormat(Qt::RichText);
    hint_label->setText(QStringLiteral("- 아이디와 비밀번호를 입력해주세요.<br />"
                                       "- 아이디 저장 이용시 보안에 주의해 주세요.<br />"
                                       "- Plumora 계정이 없으신 경우 회원가입을 해주세요."));
    hint_label->setFont(FontManager::get_font(12, QStringLiteral("MEDIUM")));
    hint_label->setStyleSheet(QStringLiteral("color: #616161;"));
    // The bottom margin takes 80 of the 250 pixels, so the text is centred in the upper 170.
    hint_label->setContentsMargins(50, 0, 0, 80);

    column->addWidget(top_bar);
    column->addWidget(picture_label);
    // As the only stretched row, the form gets the height the others leave: 800 - 200 - 250 = 350
    // pixels, less the title bar.
    column->addWidget(login_body, 1);
    column->addWidget(hint_label);

    // Reading order: the window buttons at the top, then the form, then the notices.
    a11y::tabChain({top_bar->minimize_button, top_bar->close_button, login_body->id_input,
                    login_body->pw_input, login_body->login_button, login_body->save_id_check,
                    login_body->find_button, login_body->join_button, login_body->notice_view});

    // Typing at start goes to the form, not to the first button of the title bar.
    login_body->focus_start_field();
}
