/*
 * Builds the common part of a title bar and one plain bar based on it. The WindowTitleBar
 * constructor creates the labels and buttons as children and wires the two buttons to the window,
 * but puts nothing in a layout; a derived constructor such as TopBar's has to do that. Dragging
 * runs through three mouse handlers that share m_dragFrom: a press sets it, each move shifts the
 * window by the pointer's last step, and a release clears it.
 */
#include "ui/top_bar.h"

#include "config/cfg.h"
#include "lib/accessibility.h"
#include "lib/func.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

// A 14 x 14 image button without border.
QPushButton *makeWindowButton(const QString &image, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFixedSize(14, 14);
    button->setIcon(QIcon(resource_path(image)));
    button->setIconSize(QSize(14, 14));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

WindowTitleBar::WindowTitleBar(QWidget *window, int logo_top, int version_top)
    : QWidget(window)
    , target_window(window)
    , logo_label(new QLabel(this))
    , version_label(new QLabel(QStringLiteral("v") + cfg::APP_VERSION, this))
    , minimize_button(makeWindowButton(QStringLiteral("img/minibtn.png"), this))
    , close_button(makeWindowButton(QStringLiteral("img/closebtn.png"), this))
{
    setFixedHeight(40);
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the background-color rules of the derived bars would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    a11y::setAccessible(minimize_button, QStringLiteral("창 최소화"));
    a11y::setAccessible(close_button, QStringLiteral("닫기"), QStringLiteral("프로그램을 닫습니다"));
    a11y::setAccessible(logo_label, QStringLiteral("Plumora"));

    const QPixmap logo(resource_path(QStringLiteral("img/logo.png")));
    // An image that fails to load gives a null pixmap and leaves the label empty. Otherwise the
    // logo is fitted inside 120 x 34 with its proportions kept: a 240 x 34 image becomes 120 x 17.
    if (!logo.isNull())
        logo_label->setPixmap(logo.scaled(120, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo_label->setContentsMargins(5, logo_top, 0, 0);
    version_label->setStyleSheet(QStringLiteral("font-size: 14px; color: #919191;"));
    version_label->setContentsMargins(5, version_top, 0, 0);

    connect(minimize_button, &QPushButton::clicked, this, [this] {
        if (target_window)
            target_window->showMinimized();
    });
    connect(close_button, &QPushButton::clicked, this, [this] {
        if (target_window)
            target_window->close();
    });
}

void WindowTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragFrom = event->globalPos();
    QWidget::mousePressEvent(event);
}

void WindowTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // The comparison is exact, so the window stays put while a second button is held along with
    // the left one.
    if (m_dragFrom && event->buttons() == Qt::LeftButton && target_window) {
        const QPoint now = event->globalPos();
        // Moves by the step since the last event: a window at (100, 50) with the pointer going
        // from (400, 60) to (405, 58) lands at (105, 48). Screen coordinates are needed because
        // positions relative to the bar would shift as the window itself moves.
        target_window->move(target_window->pos() + (now - *m_dragFrom));
        m_dragFrom = now;
    }
    QWidget::mouseMoveEvent(event);
}

void WindowTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of any button ends the drag; moving the window again takes a new left press.
    m_dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}

TopBar::TopBar(QWidget *window)
    : WindowTitleBar(window, 10, 20)
{
    // Must match the #TopBar selector below, which limits the white background to the bar itself.
    setObjectName(QStringLiteral("TopBar"));
    setStyleSheet(QStringLiteral("#TopBar { background-color: white; }"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(logo_label);
    layout->addWidget(version_label);
    layout->addStretch();
    layout->addWidget(minimize_button);
    layout->addWidget(close_button);
}
