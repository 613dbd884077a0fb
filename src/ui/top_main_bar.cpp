/*
 * Shows the account's balance in the title bar and fetches it again on demand. Account data enters
 * through set_user_data(), which checks a record, stores it, passes its balance to the right panel
 * and rewrites the label. A click on the refresh button runs get_post_money(), which posts the
 * stored usercode and feeds the reply's myinfo back into set_user_data(). A record holding a
 * usercode must therefore have been stored before a refresh can work.
 */
#include "ui/top_main_bar.h"

#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/btnmake.h"
#include "lib/func.h"
#include "lib/login.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_right.h"

#include <exception>
#include <stdexcept>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TopMainBar::TopMainBar(MainWindow *main_window_)
    : WindowTitleBar(main_window_, 7, 17)
    , main_window(main_window_)
    , user_label(new QLabel(QStringLiteral("회원명 잔액표시"), this))
    , refresh_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("TopMainBar"));
    setStyleSheet(QStringLiteral("#TopMainBar { background-color: white; }"));

    // The company name comes from the service: never read it as markup.
    user_label->setTextFormat(Qt::PlainText);
    user_label->setStyleSheet(QStringLiteral("font-size: 14px;"));
    user_label->setContentsMargins(0, 3, 0, 0);

    refresh_button->setObjectName(QStringLiteral("refreshButton"));
    refresh_button->setFixedSize(24, 24);
    refresh_button->setToolTip(QStringLiteral("잔액 새로고침"));
    a11y::setAccessible(refresh_button, QStringLiteral("잔액 새로고침"));
    refresh_button->setCursor(Qt::PointingHandCursor);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first path is not
    // taken for the second place.
    refresh_button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; image: url(\"%1\"); }"
                       "QPushButton:hover { image: url(\"%2\"); }")
            .arg(styleSheetPath(QStringLiteral("img/refresh.png")),
                 styleSheetPath(QStringLiteral("img/refreshover.png"))));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(logo_label);
    layout->addWidget(version_label);
    layout->addStretch();
    layout->addWidget(user_label);
    layout->addWidget(refresh_button);
    layout->addSpacing(30);
    layout->addWidget(minimize_button);
    layout->addWidget(close_button);

    connect(refresh_button, &QPushButton::clicked, this, &TopMainBar::get_post_money);
}

void TopMainBar::set_user_data(const QJsonObject &record)
{
    // Worked out before anything is assigned, so a rejected record leaves user_data, the panel and
    // the label agreeing with each other.
    const std::optional<QString> text = balanceText(record);
    if (!text)
        throw std::invalid_argument("잔액이 숫자가 아닙니다 : " +
                                    jsonText(record.value(QStringLiteral("money"))).toStdString());
    // Replaces the old record whole, without merging: a field absent from the new one is gone,
    // including the usercode that the next refresh sends.
    user_data = record;
    // Each link may be null; the panel is then skipped and the bar still shows the new balance.
    if (main_window && main_window->main_content && main_window->main_content->right_panel) {
        MessagePanelRight *panel = main_window->main_content->right_panel;
        // A record without money hands the panel the string "0"; a value that is present goes over
        // with its JSON type unchanged.
        panel->money = record.contains(QStringLiteral("money")) ? record.value(QStringLiteral("money"))
                                                                : QJsonValue(QStringLiteral("0"));
        panel->update_status_info();
    }
    user_label->setText(*text);
    // The accessible name is set apart from the label's text, so it has to follow each change or a
    // screen reader would announce the earlier balance.
    a11y::setAccessible(user_label, *text);
}

void TopMainBar::get_post_money()
{
    // Taken from the stored record, not from the label or the window. A code that is empty after
    // trimming ends in a warning and no request is sent.
    const QString usercode = jsonText(user_data.value(QStringLiteral("usercode"))).trimmed();
    if (usercode.isEmpty()) {
        show_custom_warning(QStringLiteral("잔액 받아오기 usercode error"));
        return;
    }
    try {
        const plat::http::Response response =
            service_post(nullptr, QStringLiteral("/flatformconn/member.php"),
                         form_fields({{QStringLiteral("mode"), QStringLiteral("info")},
                                      {QStringLiteral("usercode"), usercode}}),
                         plat::http::Timeouts::none());
        const QJsonObject answer = parse_json_object(response.body);
        if (service_code_ok(answer)) {
            const QJsonValue myinfo = answer.value(QStringLiteral("myinfo"));
            // Thrown inside the try block, so it ends in the handler below as a log entry, and the
            // bar keeps its previous data.
            if (!myinfo.isObject())
                throw std::runtime_error("응답에 myinfo 가 없습니다");
            set_user_data(myinfo.toObject());
        } else {
            // An answer the service refuses is shown to the user as well as logged, while
            // exceptions are only logged.
            show_custom_warning(QStringLiteral("잔액 받아오기 실패"));
            logger().warning(QStringLiteral("잔액 받아오기 실패 : ") + usercode);
        }
    } catch (const std::exception &e) {
        // Besides request errors, this receives the missing myinfo error and the invalid_argument
        // from set_user_data(); the appended what() text tells them apart.
        logger().error(QStringLiteral("잔액받아오기 서버 연결에 실패했습니다.\n\n") +
                       QString::fromUtf8(e.what()));
    } catch (...) {
        // Qt does not support exceptions leaving a slot, so types not derived from std::exception
        // are stopped here too.
        logger().error(QStringLiteral("잔액받아오기 서버 연결에 실패했습니다.\n\n알 수 없는 오류"));
    }
}
