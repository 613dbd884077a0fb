#include "lib/calendar.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>

ClickOutsideFilter::ClickOutsideFilter(CustomCalendarWidget *popup_)
    : popup(popup_)
{}

bool ClickOutsideFilter::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}

CustomCalendarWidget::CustomCalendarWidget(QWidget *parent)
    : QWidget(parent)
{
    calendar = new QCalendarWidget(this);
    year_combo = new QComboBox(this);
    month_combo = new QComboBox(this);
    btn_before_month = new QPushButton(this);
    btn_next_month = new QPushButton(this);
    click_filter = new ClickOutsideFilter(this);
}

CustomCalendarWidget::~CustomCalendarWidget()
{
    delete click_filter;
}
