#include "lib/checkboxheader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

// ---- The address book's header ------------------------------------------------------------------

CheckBoxHeader::CheckBoxHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setSectionsClickable(true);
}

void CheckBoxHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0)
        return;
    QStyleOptionButton option;
    option.rect = QRect(rect.x() + 8, rect.y() + 12, 20, 20);
    option.state = QStyle::State_Enabled | (is_checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, this);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent *event)
{
    if (logicalIndexAt(event->pos()) == 0) {
        is_checked = !is_checked;
        emit stateChanged(is_checked);
        updateSection(0);
    }
    QHeaderView::mousePressEvent(event);
}

// ---- The merge list's header --------------------------------------------------------------------

CheckBoxHeaderMerge::CheckBoxHeaderMerge(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{}

void CheckBoxHeaderMerge::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
}

void CheckBoxHeaderMerge::mousePressEvent(QMouseEvent *event)
{
    QHeaderView::mousePressEvent(event);
}
