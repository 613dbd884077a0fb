#include "lib/btnmake.h"

#include "lib/func.h"

QString styleSheetPath(const QString &relative_path)
{
    return resource_path(relative_path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

MakeButton::MakeButton(const QString &key_, const QString &normal, const QString &hover, QWidget *parent)
    : QPushButton(parent)
    , key(key_)
    , normal_image(styleSheetPath(normal))
    , hover_image(styleSheetPath(hover))
{
    setObjectName(key);
    setFixedSize(50, 50);
    setCursor(Qt::PointingHandCursor);
    showImage(normal_image);
}

void MakeButton::set_active(bool active_)
{
    active = active_;
    showImage(active ? hover_image : normal_image);
}

void MakeButton::enterEvent(QEvent *event)
{
    if (!active)
        showImage(hover_image);
    QPushButton::enterEvent(event);
}

void MakeButton::leaveEvent(QEvent *event)
{
    if (!active)
        showImage(normal_image);
    QPushButton::leaveEvent(event);
}

void MakeButton::showImage(const QString &path)
{
    m_shown = path;
    setStyleSheet(QStringLiteral("QPushButton { border: none; background-color: transparent;"
                                 " background-image: url(\"%1\"); background-repeat: no-repeat;"
                                 " background-position: center; }")
                      .arg(path));
}
