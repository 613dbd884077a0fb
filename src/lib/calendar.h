// The date pop-up of the reservation fields and the filter that hides it on a press outside it.
#pragma once

#include <QDate>
#include <QObject>
#include <QWidget>

class QCalendarWidget;
class QComboBox;
class QPushButton;

class CustomCalendarWidget;

// Hides its pop-up on any mouse-button press outside the pop-up; the press goes on to its target.
class ClickOutsideFilter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClickOutsideFilter)

public:
    explicit ClickOutsideFilter(CustomCalendarWidget *popup);
    CustomCalendarWidget *popup;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class CustomCalendarWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomCalendarWidget)

public:
    explicit CustomCalendarWidget(QWidget *parent = nullptr);
    ~CustomCalendarWidget() override;

    QCalendarWidget *calendar = nullptr;
    QComboBox *year_combo = nullptr;
    QComboBox *month_combo = nullptr;
    QPushButton *btn_before_month = nullptr;
    QPushButton *btn_next_month = nullptr;
    ClickOutsideFilter *click_filter = nullptr;

signals:
    void date_selected(const QDate &date);
};
