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
// Installed on the whole application by the pop-up it watches.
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

// A month grid with its own year and month lists, shown as a window of its own. A click on a day
// sends date_selected and hides the window.
class CustomCalendarWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomCalendarWidget)

public:
    explicit CustomCalendarWidget(QWidget *parent = nullptr);
    ~CustomCalendarWidget() override;

    static constexpr int first_year = 2000;
    static constexpr int last_year = 2030;

    QCalendarWidget *calendar = nullptr;
    QComboBox *year_combo = nullptr;  // 2000..2030, data the year
    QComboBox *month_combo = nullptr; // "01".."12", data 1..12
    QPushButton *btn_before_month = nullptr;
    QPushButton *btn_next_month = nullptr;
    ClickOutsideFilter *click_filter = nullptr;

public slots:
    // Selects the first day of the year and month the two lists show (the grid follows).
    void update_calendar();
    // One month back (-1) or on (+1) from what the lists show; nothing outside the year list.
    void change_month(int step);

signals:
    void date_selected(const QDate &date);

private:
    void showPageInLists(int year, int month);
};
