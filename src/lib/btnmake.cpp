/*
 * Draws image buttons through style sheets and paints a delete button into table cells. A
 * MakeButton resolves both image paths once; hover events and set_active() then choose between
 * them, and showImage() puts the choice on screen. While active is set, the pointer entering or
 * leaving changes nothing. The delegate creates no widget: it paints the button over the cell and
 * handles the mouse release itself.
 */
#include "lib/btnmake.h"

#include "lib/func.h"
#include "lib/mytable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// A backslash is an escape character in a style sheet, so "img\a.png" has to become "img/a.png"
// inside url().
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
    // Deactivating shows the normal image even while the pointer is still over the button.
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
    // Remembered for shownImage(), since the path is otherwise only buried in the style sheet
    // text.
    m_shown = path;
    setStyleSheet(QStringLiteral("QPushButton { border: none; background-color: transparent;"
                                 " background-image: url(\"%1\"); background-repeat: no-repeat;"
                                 " background-position: center; }")
                      .arg(path));
}

ButtonDelegate::ButtonDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // The painter is shared with the other cells, so pen and render hint must be restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A cell of 100 x 30 gives a button of 70 x 24.
    const QRectF button = QRectF(option.rect).adjusted(15, 3, -15, -3);
    QPainterPath path;
    path.addRoundedRect(button, 4, 4);
    painter->fillPath(path, QColor(QStringLiteral("#000000")));
    painter->setPen(Qt::white);
    painter->drawText(button, Qt::AlignCenter, QStringLiteral("삭제"));
    painter->restore();
}

QSize ButtonDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(60, 30);
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->pos()) && index.isValid()) {
            // Our own list says which row went through its delete button; other models just lose it.
            if (auto *list = qobject_cast<MyTableModel *>(model))
                list->removeRow(index.row());
            else if (model)
                model->removeRow(index.row(), index.parent());
            // The row may be gone by now, so index must not reach the base class.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
