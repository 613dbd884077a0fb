#include "lib/calendar.h"

#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/btnmake.h"

#include <cstdio>
#include <exception>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// True when `widget` is the pop-up or lies in it, its own drop-down lists included (they are
// windows of their own and may reach past the pop-up's edge).
bool belongsTo(const QWidget *widget, const QWidget *popup)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == popup)
            return true;
    }
    return false;
}

// The open list draws its highlighted entry in the box's white: without colours of its own the entry
// under the pointer would be white on white.
QString listStyle()
{
    return QStringLiteral(
               "QComboBox { border: 1px solid #CCCCCC; background-color: white; padding: 3px 5px; }"
               "QComboBox QAbstractItemView { selection-background-color: #e3f2fd; selection-color: black; }"
               "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right;"
               " width: 20px; border-top-right-radius: 3px; border-bottom-right-radius: 3px; }"
               "QComboBox::down-arrow { image: url(\"%1\"); width: 8px; height: 8px; }")
        .arg(styleSheetPath(QStringLiteral("img/arrow_down.png")));
}

QString arrowStyle(const QString &image)
{
    return QStringLiteral("QPushButton { border: none; background-image: url(\"%1\");"
                          " background-repeat: no-repeat; background-position: center; }")
        .arg(styleSheetPath(image));
}

} // namespace

ClickOutsideFilter::ClickOutsideFilter(CustomCalendarWidget *popup_)
    : QObject(popup_)
    , popup(popup_)
{}

bool ClickOutsideFilter::eventFilter(QObject *watched, QEvent *event)
{
    // A press reaches the application filter once for its window and once for each widget it is
    // offered to; the widget deliveries say where it went.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    try {
        if (!popup || !popup->isVisible() || belongsTo(static_cast<QWidget *>(watched), popup))
            return false;
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPos();
        if (!popup->geometry().contains(at))
            popup->hide();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("달력 닫기 에러 : ") + QString::fromUtf8(e.what()));
    }
    return false;
}

CustomCalendarWidget::CustomCalendarWidget(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Plumora"));
    // A pop-up left open must not keep the program running once its main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    btn_before_month = new QPushButton(this);
    btn_before_month->setFixedSize(18, 18);
    btn_before_month->setCursor(Qt::PointingHandCursor);
    btn_before_month->setStyleSheet(arrowStyle(QStringLiteral("img/arrow_left.png")));
    btn_next_month = new QPushButton(this);
    btn_next_month->setFixedSize(18, 18);
    btn_next_month->setCursor(Qt::PointingHandCursor);
    btn_next_month->setStyleSheet(arrowStyle(QStringLiteral("img/arrow_right.png")));

    year_combo = new QComboBox(this);
    year_combo->setFixedSize(70, 30);
    year_combo->setStyleSheet(listStyle());
    for (int year = first_year; year <= last_year; ++year)
        year_combo->addItem(QString::number(year), year);
    month_combo = new QComboBox(this);
    month_combo->setFixedSize(50, 30);
    month_combo->setStyleSheet(listStyle());
    for (int month = 1; month <= 12; ++month)
        month_combo->addItem(QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')), month);

    calendar = new QCalendarWidget(this);
    // The day names in Korean, as every text of the program, whatever language the system speaks.
    calendar->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    calendar->setFixedWidth(230);
    calendar->setNavigationBarVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setStyleSheet(QStringLiteral("QCalendarWidget QAbstractItemView { font-size: 13px;"
                                           " background-color: white; selection-background-color: #595959;"
                                           " selection-color: white; }"));
    // The grid's cells take the widget's font, and its hidden headers keep each column at least as
    // wide as that font wants: with the program's 12-point default a week would not fit in 230 px.
    QFont dayFont = calendar->font();
    dayFont.setPixelSize(13);
    calendar->setFont(dayFont);
    if (auto *days = calendar->findChild<QTableView *>()) {
        days->horizontalHeader()->setMinimumSectionSize(0);
        days->verticalHeader()->setMinimumSectionSize(0);
        days->viewport()->setCursor(Qt::PointingHandCursor);
        a11y::setAccessible(days, QStringLiteral("날짜"),
                            QStringLiteral("화살표로 날짜 이동, Enter로 선택, Esc로 닫기"));
    }

    auto *navigation = new QHBoxLayout;
    navigation->addWidget(btn_before_month);
    navigation->addStretch();
    navigation->addWidget(year_combo);
    navigation->addWidget(new QLabel(QStringLiteral("년"), this));
    navigation->addWidget(month_combo);
    navigation->addWidget(new QLabel(QStringLiteral("월"), this));
    navigation->addStretch();
    navigation->addWidget(btn_next_month);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(navigation);
    layout->addWidget(calendar);

    const QDate today = QDate::currentDate();
    calendar->setSelectedDate(today);
    showPageInLists(today.year(), today.month());

    connect(year_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CustomCalendarWidget::update_calendar);
    connect(month_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CustomCalendarWidget::update_calendar);
    connect(btn_before_month, &QPushButton::clicked, this, [this] { change_month(-1); });
    connect(btn_next_month, &QPushButton::clicked, this, [this] { change_month(1); });
    // Paging in the grid itself (keyboard) keeps the lists telling the month shown.
    connect(calendar, &QCalendarWidget::currentPageChanged, this, &CustomCalendarWidget::showPageInLists);
    connect(calendar, &QCalendarWidget::clicked, this, [this](const QDate &date) {
        emit date_selected(date);
        hide();
    });
    // Enter on a day picks it as a click does; Escape closes the pop-up; the grid has the keys.
    connect(calendar, &QCalendarWidget::activated, this, [this](const QDate &date) {
        emit date_selected(date);
        hide();
    });
    a11y::setAccessible(btn_before_month, QStringLiteral("이전 달"));
    a11y::setAccessible(btn_next_month, QStringLiteral("다음 달"));
    a11y::setAccessible(year_combo, QStringLiteral("년"));
    a11y::setAccessible(month_combo, QStringLiteral("월"));
    a11y::setAccessible(calendar, QStringLiteral("예약 날짜 달력"),
                        QStringLiteral("화살표로 날짜 이동, Enter로 선택, Esc로 닫기"));
    a11y::escapeCloses(this);
    setTabOrder(btn_before_month, year_combo);
    setTabOrder(year_combo, month_combo);
    setTabOrder(month_combo, btn_next_month);
    setTabOrder(btn_next_month, calendar);
    calendar->setFocus(Qt::OtherFocusReason);

    click_filter = new ClickOutsideFilter(this);
    qApp->installEventFilter(click_filter);
}

CustomCalendarWidget::~CustomCalendarWidget()
{
    qApp->removeEventFilter(click_filter);
}

void CustomCalendarWidget::update_calendar()
{
    const QDate first(year_combo->currentData().toInt(), month_combo->currentData().toInt(), 1);
    if (first.isValid())
        calendar->setSelectedDate(first);
}

void CustomCalendarWidget::change_month(int step)
{
    int year = year_combo->currentText().toInt();
    int month = month_combo->currentText().toInt() + step;
    if (month > 12) {
        month = 1;
        ++year;
    } else if (month < 1) {
        month = 12;
        --year;
    }
    const int first = year_combo->itemData(0).toInt();
    const int last = year_combo->itemData(year_combo->count() - 1).toInt();
    if (year < first || year > last) {
        std::fputs("유효한 날짜 범위를 벗어났습니다.\n", stdout);
        std::fflush(stdout);
        return;
    }
    showPageInLists(year, month);
    update_calendar();
}

void CustomCalendarWidget::showPageInLists(int year, int month)
{
    const QSignalBlocker yearBlocker(year_combo);
    const QSignalBlocker monthBlocker(month_combo);
    if (const int y = year_combo->findData(year); y >= 0)
        year_combo->setCurrentIndex(y);
    if (const int m = month_combo->findData(month); m >= 0)
        month_combo->setCurrentIndex(m);
}
