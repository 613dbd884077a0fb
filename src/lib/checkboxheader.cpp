#include "lib/checkboxheader.h"

#include <QMouseEvent>
#include <QPainter>

// ---- The address book's header ------------------------------------------------------------------

CheckBoxHeader::CheckBoxHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{}

void CheckBoxHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent *event)
{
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
