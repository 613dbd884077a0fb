#include "ui/top_bar.h"

#include "config/cfg.h"
#include "lib/func.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

WindowDrag::WindowDrag(QWidget *window)
    : m_window(window)
{}

void WindowDrag::press(const QMouseEvent &event)
{
    if (event.button() == Qt::LeftButton)
        m_last = event.globalPos();
}

void WindowDrag::move(const QMouseEvent &event)
{
    if (!m_last || event.buttons() != Qt::LeftButton || !m_window)
        return;
    const QPoint now = event.globalPos();
    m_window->move(m_window->pos() + (now - *m_last));
    m_last = now;
}

void WindowDrag::release()
{
    m_last.reset();
}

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

TopBar::TopBar(QWidget *window)
    : QWidget(window)
    , target_window(window)
    , logo_label(new QLabel(this))
    , version_label(new QLabel(QStringLiteral("v") + cfg::APP_VERSION, this))
    , minimize_button(makeWindowButton(QStringLiteral("img/minibtn.png"), this))
    , close_button(makeWindowButton(QStringLiteral("img/closebtn.png"), this))
    , m_drag(window)
{
    setObjectName(QStringLiteral("TopBar"));
    setFixedHeight(40);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#TopBar { background-color: white; }"));

    const QPixmap logo(resource_path(QStringLiteral("img/logo.png")));
    if (!logo.isNull())
        logo_label->setPixmap(logo.scaled(120, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo_label->setContentsMargins(5, 10, 0, 0);
    version_label->setStyleSheet(QStringLiteral("font-size: 14px; color: #919191;"));
    version_label->setContentsMargins(5, 20, 0, 0);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(logo_label);
    layout->addWidget(version_label);
    layout->addStretch();
    layout->addWidget(minimize_button);
    layout->addWidget(close_button);

    connect(minimize_button, &QPushButton::clicked, this, [this] { target_window->showMinimized(); });
    connect(close_button, &QPushButton::clicked, this, [this] { target_window->close(); });
}

void TopBar::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(*event);
    QWidget::mousePressEvent(event);
}

void TopBar::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(*event);
    QWidget::mouseMoveEvent(event);
}

void TopBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.release();
    QWidget::mouseReleaseEvent(event);
}
