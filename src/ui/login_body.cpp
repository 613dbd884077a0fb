/*
 * Shows the login form beside a web view of notices, posts the entered id and password to the
 * service, and opens the main window when the login is accepted. handle_login() turns away empty
 * fields, bad statuses and refusals; completeLogin() then checks the answer, copies the session
 * cookie into the web engine, builds the main window on the same session and closes the login
 * window. What completeLogin() throws is caught and logged in handle_login(), and a throw before
 * the new window is shown leaves the form open for another try.
 */
#include "ui/login_body.h"

#include "config/cfg.h"
#include "config/kor.h"
#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/func.h"
#include "lib/weblink.h"
#include "ui/draft_controller.h"
#include "ui/main_content.h"
#include "ui/main_window.h"

#include <exception>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkCookie>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

QLabel *makeFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Starts from the application font, so the labels keep its family and differ only in size and
    // weight.
    QFont font = QApplication::font();
    font.setPointSize(13);
    font.setBold(true);
    label->setFont(font);
    return label;
}

KoreanLineEdit *makeField(const QString &placeholder, QWidget *parent)
{
    auto *field = new KoreanLineEdit(parent);
    field->setFixedSize(280, 40);
    field->setPlaceholderText(placeholder);
    // Scoped to the field: a bare declaration list would also style its context menu.
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { padding: 5px; font-size: 16px; border: 1px solid #ccc; border-radius: 4px; }"));
    return field;
}

QPushButton *makeLinkButton(const QString &text, const QString &path, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(100, 30);
    // No inner space at the sides: at 100 pixels "아이디/PW 찾기" would otherwise be cut off.
    button->setStyleSheet(
        QStringLiteral("QPushButton { font-size: 14px; color: white; background-color: #555555;"
                       " border: 1px solid #ccc; border-radius: 6px; padding: 5px 0px; }"));
    button->setCursor(Qt::PointingHandCursor);
    // The path is captured by value because the reference ends with this call, while clicks come
    // much later. With the button as context, the connection ends when the button does.
    QObject::connect(button, &QPushButton::clicked, button, [path] { open_webpage(path); });
    return button;
}

} // namespace

// The widget must sit inside the window that is to go away after a login, since completeLogin()
// closes whatever window() returns. The session made here collects the login's cookies and is
// handed on to MainWindow.
LoginBody::LoginBody(QWidget *login_window)
    : QWidget(login_window)
    , session(make_session())
{
    auto *form = new QWidget(this);
    form->setFixedSize(400, 300);

    id_label = makeFieldLabel(QStringLiteral("아이디 : "), form);
    id_input = makeField(QStringLiteral("아이디"), form);
    pw_label = makeFieldLabel(QStringLiteral("비밀번호 : "), form);
    pw_input = makeField(QStringLiteral("비밀번호"), form);
    pw_input->setEchoMode(QLineEdit::Password);
    a11y::setAccessible(id_input, QStringLiteral("아이디"));
    a11y::setAccessible(pw_input, QStringLiteral("비밀번호"));

    login_button = new QPushButton(QStringLiteral("로그인"), form);
    login_button->setFixedSize(380, 60);
    login_button->setStyleSheet(
        QStringLiteral("QPushButton { font-weight: bold; font-size: 20px; color: white;"
                       " background-color: #0c70c5; border: 1px solid #ccc;"
                       " border-radius: 6px; padding: 5px; }"));
    login_button->setCursor(Qt::PointingHandCursor);

    save_id_check = new QCheckBox(QStringLiteral("아이디 저장"), form);
    save_id_check->setStyleSheet(QStringLiteral("QCheckBox { font-size: 15px; }"));
    find_button =
        makeLinkButton(QStringLiteral("아이디/PW 찾기"), QStringLiteral("/member/findpw.html"), form);
    join_button = makeLinkButton(QStringLiteral("회원가입"), QStringLiteral("/member/agree.html"), form);
    a11y::setAccessible(login_button, QStringLiteral("로그인"));
    a11y::setAccessible(save_id_check, QStringLiteral("아이디 저장"));
    a11y::setAccessible(find_button, QStringLiteral("아이디/PW 찾기"), QStringLiteral("브라우저에서 엽니다"));
    a11y::setAccessible(join_button, QStringLiteral("회원가입"), QStringLiteral("브라우저에서 엽니다"));

    auto *formLayout = new QFormLayout;
    formLayout->addRow(id_label, id_input);
    formLayout->addRow(pw_label, pw_input);
    formLayout->addRow(login_button);
    auto *optionsRow = new QHBoxLayout;
    optionsRow->addWidget(save_id_check);
    optionsRow->addWidget(find_button);
    optionsRow->addWidget(join_button);
    auto *formColumn = new QVBoxLayout(form);
    formColumn->addLayout(formLayout);
    formColumn->addLayout(optionsRow);
    formColumn->addStretch(); // the options row stays right below the login button

    notice_part = new QWidget(this);
    notice_part->setFixedSize(500, 300);
    notice_view = new QWebEngineView(notice_part);
    // The page is replaced before its settings are touched: they belong to the page, so a change
    // made earlier would be lost with the old one. The view is the new page's parent and deletes
    // it.
    notice_view->setPage(new weblink::CustomWebEnginePage(notice_view));
    notice_view->page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    a11y::setAccessible(notice_view, QStringLiteral("공지사항"));
    auto *noticeLayout = new QVBoxLayout(notice_part);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->addWidget(notice_view);

    auto *row = new QHBoxLayout(this);
    row->addWidget(form, 1);
    row->addWidget(notice_part, 2);

    connect(login_button, &QPushButton::clicked, this, &LoginBody::handle_login);
    // Enter in either field clicks the button, so keyboard and mouse take the same way into
    // handle_login().
    connect(id_input, &QLineEdit::returnPressed, login_button, &QPushButton::click);
    connect(pw_input, &QLineEdit::returnPressed, login_button, &QPushButton::click);

    const QString remembered = saved_id.load_id();
    // The box is ticked along with the text because handle_login() passes its state to saved_id at
    // each attempt; it has to show that an id is stored.
    if (!remembered.isEmpty()) {
        id_input->setText(remembered);
        save_id_check->setChecked(true);
    }

    // Loading goes on in the background, so the form can be used before the notices appear.
    notice_view->load(QUrl(cfg::HOME_URL() + QStringLiteral("/flatformconn/notice.php")));
}

void LoginBody::focus_start_field()
{
    (id_input->text().isEmpty() ? id_input : pw_input)->setFocus(Qt::OtherFocusReason);
}

void LoginBody::set_cookie_to_webengine(const QString &name, const QString &value, const QString &domain)
{
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    // A cookie without a date lasts only for the engine's session; the day counts from this call.
    cookie.setExpirationDate(QDateTime::currentDateTime().addDays(1));
    // The origin is https: the engine's copy never travels over plain http.
    cookie.setSecure(true);
    cookie.setHttpOnly(false);
    // The origin the store gets is "https://" and the host; QUrl puts an IPv6 host in brackets.
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(domain);
    // The store works asynchronously: the call returns before the cookie is in place and reports
    // no result here.
    QWebEngineProfile::defaultProfile()->cookieStore()->setCookie(cookie, origin);
}

void LoginBody::handle_login()
{
    // Spaces around the entry are cut, so an id of spaces only ends up empty and is stopped by the
    // check below.
    const QString id = id_input->text().trimmed();
    const QString password = pw_input->text().trimmed();
    // Runs ahead of the checks, so the choice to remember the id is passed on even when the
    // attempt fails.
    saved_id.handle_login(id, save_id_check->isChecked());

    if (id.isEmpty() || password.isEmpty()) {
        show_custom_warning(QStringLiteral("아이디와 비밀번호를 모두 입력해주세요."));
        return;
    }

    try {
        const plat::http::Response response =
            service_post(session.get(), QStringLiteral("/flatformconn/login.php"),
                         form_fields({{QStringLiteral("mode"), QStringLiteral("login")},
                                      {QStringLiteral("userid"), id},
                                      {QStringLiteral("userpw"), password}}),
                         plat::http::Timeouts::none());
        if (response.status != 200) {
            show_custom_warning(QStringLiteral("로그인 정보가 정확하지 않습니다."));
            logger().error(QStringLiteral("로그인 서버 연결에 실패 : ") + QString::number(response.status));
            return;
        }
        const QJsonObject answer = parse_json_object(response.body);
        // Status 200 says only that the service answered; whether the login was accepted is in the
        // body. A refusal has to carry a string msg, which goes to the user and, in another form,
        // to the log. Without one the answer counts as broken and takes the exception path.
        if (!service_code_ok(answer)) {
            const QJsonValue msg = answer.value(QStringLiteral("msg"));
            if (!msg.isString())
                throw std::runtime_error("로그인 거절 응답에 msg 가 없습니다");
            show_custom_warning(refusalHtml(msg.toString()));
            logger().info(QStringLiteral("로그인 실패 : ") + id + QLatin1Char(' ') +
                          refusalLogText(msg.toString()));
            return;
        }
        completeLogin(answer);
    } catch (const std::exception &e) {
        // Throws from anything above, completeLogin() included, end here or in the handler below,
        // because an exception must not leave a slot and pass through Qt's event loop.
        logger().error(QStringLiteral("로그인 서버 연결에 실패 : ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("로그인 서버 연결에 실패 : 알 수 없는 오류"));
    }
}

// The order matters: the answer and the session are checked before anything is changed, then the
// cookie is copied, and only then is the window built. A failed check thus leaves nothing to undo.
void LoginBody::completeLogin(const QJsonObject &answer)
{
    // A missing key yields an undefined value, whose isObject() is false, so absent and wrongly
    // typed entries are refused alike.
    const QJsonValue myinfo = answer.value(QStringLiteral("myinfo"));
    const QJsonValue dealerinfo = answer.value(QStringLiteral("dealerinfo"));
    if (!myinfo.isObject())
        throw std::runtime_error("로그인 응답에 myinfo 가 없습니다");
    if (!dealerinfo.isObject())
        throw std::runtime_error("로그인 응답에 dealerinfo 가 없습니다");
    const QJsonObject user_data = buildUserData(myinfo.toObject(), dealerinfo.toObject());

    // An empty cookie value is refused just like a missing cookie.
    const std::optional<std::string> sessionId = session->cookieValue("PHPSESSID");
    if (!sessionId || sessionId->empty())
        throw std::runtime_error("로그인 세션에 PHPSESSID 쿠키가 없습니다");
    // Done before the main window exists, so the cookie is handed over ahead of the pages loaded
    // below. host() drops scheme, port and path, since the callee wants the bare host.
    set_cookie_to_webengine(QStringLiteral("PHPSESSID"), QString::fromStdString(*sessionId),
                            QUrl(cfg::HOME_URL()).host());

    QStringList names;
    // Only the names are logged: the value of a session cookie is a credential and stays out of
    // the file.
    for (const std::string &name : session->cookieNames())
        names << QString::fromStdString(name);
    logger().info(QStringLiteral("login 받은 쿠키 : ") + names.join(QStringLiteral(", ")));

    // Owned here until it is on screen: a failure before that leaves no stray window behind.
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(user_data, session);
    window->main_content->load_widget(
        QStringLiteral("web"), cfg::HOME_URL() + QStringLiteral("/appweb2/keepalive.php"),
        {{QStringLiteral("USER_AGENT"), cfg::USER_AGENT}},
        {{QStringLiteral("usercode"), jsonText(user_data.value(QStringLiteral("usercode")))},
         {QStringLiteral("userid"), jsonText(user_data.value(QStringLiteral("userid")))}});
    // A defaultmenu that is missing or not a string gives an empty page name here.
    window->main_content->load_widget(QStringLiteral("msg"),
                                      user_data.value(QStringLiteral("defaultmenu")).toString());
    window->show();
    // The member is a QPointer, so it turns null by itself when the window is deleted.
    main_window = window.release(); // from here on it deletes itself once closed
    // Once the login has gone and the pages stand: a draft of this account is offered back.
    QTimer::singleShot(0, main_window->main_content->drafts, &DraftController::offer_restore);
    // Comes after show(): by default Qt quits when the last visible window closes, so the main
    // window must be up first. The draft offer queued above runs only after this slot has returned
    // to the event loop, with the login window already closed.
    this->window()->close();
    logger().info(jsonText(user_data.value(QStringLiteral("userid"))) + QStringLiteral(" 로그인 완료"));
}
