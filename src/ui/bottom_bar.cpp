/*
 * Builds a fixed-height strip with a logout button, a charge button and a countdown label, and
 * asks for logout when the countdown runs out. A one-second timer drives tick(), which lowers
 * remaining_seconds, redraws the label and emits logout_requested at zero; the logout button emits
 * the same signal, so a listener handles both alike.
 */
#include "ui/bottom_bar.h"

#include "lib/accessibility.h"
#include "lib/font_manager.h"
#include "lib/func.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

QPushButton *makeBarButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(FontManager::get_font(10, QStringLiteral("MEDIUM")));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 5px; background-color: #3d3d3d;"
                       " color: #ffffff; padding: 5px 10px 5px 10px; }"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

BottomBar::BottomBar(QWidget *parent)
    : QWidget(parent)
    , timer(new QTimer(this))
    , timer_label(new QLabel(QStringLiteral("60:00"), this))
    , logout_button(makeBarButton(QStringLiteral("로그아웃"), this))
    , charge_button(makeBarButton(QStringLiteral("요금충전"), this))
{
    setObjectName(QStringLiteral("BottomBar"));
    setFixedHeight(35);
    // A QWidget subclass does not paint a style sheet background without this attribute, so the
    // blue set below would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#BottomBar { background-color: #579adf; color: white; }"));

    timer_label->setFont(FontManager::get_font(11));
    timer_label->setStyleSheet(QStringLiteral("color: black; background-color: white;"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 5);
    layout->addWidget(logout_button);
    layout->addWidget(charge_button);
    layout->addStretch();
    layout->addWidget(timer_label);

    a11y::setAccessible(logout_button, QStringLiteral("로그아웃"));
    a11y::setAccessible(charge_button, QStringLiteral("요금충전"), QStringLiteral("브라우저에서 엽니다"));

    connect(logout_button, &QPushButton::clicked, this, &BottomBar::logout_requested);
    connect(charge_button, &QPushButton::clicked, this,
            [] { open_webpage(QStringLiteral("/order/order.html")); });

    remaining_seconds = resettime;
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &BottomBar::tick);
    timer->start();
}

QString BottomBar::countdown_text(int remaining)
{
    // A count below zero reads 00 : 00. 3600 gives 60 : 00 and 3599 gives 59 : 59.
    remaining = std::max(remaining, 0);
    return QStringLiteral("로그인 유지 시간: %1 : %2")
        .arg(remaining / 60, 2, 10, QLatin1Char('0'))
        .arg(remaining % 60, 2, 10, QLatin1Char('0'));
}

void BottomBar::tick()
{
    if (!timer->isActive())
        return;
    remaining_seconds -= 1;
    timer_label->setText(countdown_text(remaining_seconds));
    if (remaining_seconds <= 0) {
        // Stopped before the signal goes out, so a slot that runs its own event loop gets no
        // further tick and no second logout request.
        timer->stop();
        emit logout_requested();
    }
}

void BottomBar::reset_timer()
{
    remaining_seconds = resettime;
}

void BottomBar::setPaused(bool paused)
{
    // A second pause in a row would read the already stopped timer, set m_runBeforePause to false
    // and keep the countdown from resuming.
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_runBeforePause = timer->isActive();
        timer->stop();
    } else if (m_runBeforePause) {
        reset_timer();
        timer->start();
    }
}
