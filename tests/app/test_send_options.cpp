// Reservation and split sending in the editor panel: the fields and their switches, the calendar
// pop-up (placement, navigation bounds, picking a day, outside presses, one at a time), the split
// permission and the validators.
#include "editor_test_helpers.h"
#include "lib/calendar.h"
#include "lib/font_manager.h"
#include "support/fd_capture.h"
#include "support/scripted_prompts.h"
#include "ui/bottom_bar.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using edtest::dayCell;
using edtest::editorOf;
using edtest::newMainWindow;

// Exercises the reservation and split controls of the left panel in a real main window. The
// service and one account are made once; each test then opens its own window with newMainWindow,
// takes the panel with editorOf and works on its widgets. The calendar pop-up is reached through
// the panel's calendar pointer, which can change when another one opens. After each test cleanup
// removes the windows, so no ticked box or open pop-up carries over.
class TestSendOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void reservationBox();
    void datePress_data();
    void datePress();
    void popupFace();
    void pickADay();
    void monthButtons_data();
    void monthButtons();
    void outsidePresses();
    void onePopupAtATime();
    void untickClosesPopup();

    void splitPermission_data();
    void splitPermission();
    void splitValidators_data();
    void splitValidators();

private:
    StandInService m_service;
    // Set once by initTestCase and only read afterwards, so that all tests share one account.
    QString m_usercode;
};

namespace {

// Relies on topLevel's default argument to leave out hidden pop-ups. The checks that must also
// find hidden ones pass false.
QList<CustomCalendarWidget *> visiblePopups()
{
    return testhelp::topLevel<CustomCalendarWidget>();
}


// A click on the box's label, as the user clicks it.
void clickBox(QCheckBox *box)
{
    // A check box reacts only on its mark and label. The default click position is the middle of
    // the widget, which can lie beyond the label when the box is wide, so the click is placed near
    // the left edge.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Chooses the month through the pop-up's own lists, which makes the calendar follow as it does for
// a user. Entries are found by their number; a year outside 2000 to 2030 is not in the list.
void showMonth(CustomCalendarWidget *popup, int year, int month)
{
    popup->year_combo->setCurrentIndex(popup->year_combo->findData(year));
    popup->month_combo->setCurrentIndex(popup->month_combo->findData(month));
}

} // namespace

void TestSendOptions::initTestCase()
{
    QApplication::setFont(FontManager::get_font(12)); // as the program's start sets it
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
    m_usercode = edtest::addAccount(m_service, QStringLiteral("options"), {"--sender", "0212345678"});
    QVERIFY(!m_usercode.isEmpty());
}

// The pop-up has no parent widget, so Qt does not delete it along with the window. The second
// check shows that none is left, hidden ones included.
void TestSendOptions::cleanup()
{
    testhelp::deleteProgramWindows();
    QVERIFY(testhelp::topLevel<CustomCalendarWidget>(false).isEmpty()); // gone with their panel
}

// Ticks and unticks the box with the mouse and watches the four fields that depend on it. Hour and
// minute are set beforehand to values away from the start of their lists, so that a reset would
// show.
void TestSendOptions::reservationBox()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    const QString date = p->date_edit->text();
    p->hour_combo->setCurrentIndex(23);
    p->min_combo->setCurrentIndex(5);
    const QList<QWidget *> fields{p->date_edit, p->hour_combo, p->min_combo, p->calendar_button};

    clickBox(p->chk_reserve);
    QVERIFY(p->chk_reserve->isChecked());
    for (QWidget *f : fields)
        QVERIFY(f->isEnabled());
    clickBox(p->chk_reserve);
    for (QWidget *f : fields)
        QVERIFY(!f->isEnabled());
    // Unticking keeps the values; they are only not sent.
    QCOMPARE(p->date_edit->text(), date);
    QCOMPARE(p->hour_combo->currentText(), QStringLiteral("23"));
    QCOMPARE(p->min_combo->currentText(), QStringLiteral("05"));
    // The split fields depend on a box of their own and must not follow this one.
    QVERIFY(!p->split_per_min->isEnabled());
}

void TestSendOptions::datePress_data()
{
    QTest::addColumn<bool>("reserve");
    QTest::addColumn<bool>("opens");
    QTest::newRow("reservation off: only the countdown") << false << false;
    QTest::newRow("reservation on: the calendar, the press consumed") << true << true;
}

void TestSendOptions::datePress()
{
    QFETCH(bool, reserve);
    QFETCH(bool, opens);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->chk_reserve->setChecked(reserve);
    // One tick takes the countdown from 3600 to 3599 seconds. A press that counts as activity puts
    // it back to 3600, while a consumed press leaves 3599, so the remaining time tells which
    // happened.
    w->bottom_bar->tick();

    // Only a press without a release, since the calendar must open on the press itself.
    QTest::mousePress(p->date_edit, Qt::LeftButton);

    QCOMPARE(!p->calendar.isNull(), opens);
    QCOMPARE(visiblePopups().size(), opens ? 1 : 0);
    QCOMPARE(w->bottom_bar->remaining_seconds, opens ? 3599 : 3600);
    // The button is released so that it does not stay pressed for the following tests.
    QTest::mouseRelease(p->date_edit, Qt::LeftButton);
}

// Fixes the look and the starting state of the pop-up: its kind of window, place, lists, sizes and
// day names.
void TestSendOptions::popupFace()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    // The window must be on screen before the button's global position can be used as the
    // reference for placement.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    p->chk_reserve->setChecked(true);
    QTest::mouseClick(p->calendar_button, Qt::LeftButton);

    CustomCalendarWidget *popup = p->calendar;
    QVERIFY(popup && popup->isVisible());
    QVERIFY(popup->isWindow() && !popup->parentWidget());
    QCOMPARE(popup->windowTitle(), QStringLiteral("Plumora"));
    const Qt::WindowFlags flags = popup->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The frame's corner, title bar included, lies 90 pixels to the left of the button's corner
    // and 250 above it.
    QCOMPARE(popup->frameGeometry().topLeft(), p->calendar_button->mapToGlobal(QPoint(-90, -250)));

    const QDate today = QDate::currentDate();
    QCOMPARE(popup->calendar->selectedDate(), today);
    QCOMPARE(popup->calendar->monthShown(), today.month());
    // The month is padded to two digits, so March reads 03.
    QCOMPARE(popup->month_combo->currentText(),
             QStringLiteral("%1").arg(today.month(), 2, 10, QLatin1Char('0')));
    // The year list ends at 2030, so in a later year there is no entry to compare. The calendar's
    // own date has already been checked.
    if (today.year() >= 2000 && today.year() <= 2030)
        QCOMPARE(popup->year_combo->currentData().toInt(), today.year());
    // 2000 to 2030 inclusive makes 31 entries, so index 30 is 2030.
    QCOMPARE(popup->year_combo->count(), 31);
    QCOMPARE(popup->year_combo->itemText(0), QStringLiteral("2000"));
    QCOMPARE(popup->year_combo->itemData(30).toInt(), 2030);
    QCOMPARE(popup->month_combo->count(), 12);
    QCOMPARE(popup->month_combo->itemText(0), QStringLiteral("01"));
    QCOMPARE(popup->month_combo->itemData(11).toInt(), 12);
    QCOMPARE(popup->calendar->width(), 230);
    QVERIFY(!popup->calendar->isNavigationBarVisible());
    QCOMPARE(popup->calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    QCOMPARE(popup->btn_before_month->size(), QSize(18, 18));
    QCOMPARE(popup->btn_next_month->size(), QSize(18, 18));
    QCOMPARE(popup->year_combo->size(), QSize(70, 30));
    QCOMPARE(popup->month_combo->size(), QSize(50, 30));
    QAbstractItemView *days = nullptr;
    // Called here only to obtain the calendar's inner table; the returned position is not needed.
    dayCell(popup->calendar, 15, &days);
    QCOMPARE(days->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(days->model()->columnCount(), 7);
    for (int column = 0; column < 7; ++column) // the whole week in view
        QVERIFY(days->viewport()->rect().contains(days->visualRect(days->model()->index(1, column))));
    // The day names are Korean whatever the system's language (the first row heads the columns).
    QStringList dayNames;
    for (int column = 0; column < 7; ++column)
        dayNames << days->model()->index(0, column).data().toString();
    // Both lists are sorted because only the set of names matters here, not the day on which the
    // week starts.
    std::sort(dayNames.begin(), dayNames.end());
    QStringList korean{"월", "화", "수", "목", "금", "토", "일"};
    std::sort(korean.begin(), korean.end());
    QCOMPARE(dayNames, korean);

    // It does not keep the program running once the main window has gone.
    QVERIFY(!popup->testAttribute(Qt::WA_QuitOnClose));
}

// Separates browsing from choosing: changing the lists must leave the field alone, and only a
// click on a day may write to it and close the pop-up.
void TestSendOptions::pickADay()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->chk_reserve->setChecked(true);
    p->show_calendar_popup();
    CustomCalendarWidget *popup = p->calendar;
    // The spy is attached before the month is changed, so a signal sent while browsing would be
    // counted.
    QSignalSpy picked(popup, &CustomCalendarWidget::date_selected);

    // Choosing a year and a month shows it with its first day selected, and picks nothing.
    showMonth(popup, 2025, 3);
    QCOMPARE(popup->calendar->selectedDate(), QDate(2025, 3, 1));
    QCOMPARE(popup->calendar->yearShown(), 2025);
    QCOMPARE(popup->calendar->monthShown(), 3);
    QCOMPARE(picked.size(), 0);
    QCOMPARE(p->date_edit->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    QAbstractItemView *days = nullptr;
    // The 15th appears once in the grid, whereas low and high day numbers can appear again for the
    // neighbouring months.
    const QPoint cell = dayCell(popup->calendar, 15, &days);
    // Item views take mouse events on their viewport, so the click goes there and not to the table
    // itself.
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.first().first().toDate(), QDate(2025, 3, 15));
    QCOMPARE(p->date_edit->text(), QStringLiteral("2025-03-15"));
    QVERIFY(!popup->isVisible());
}

// A step of -1 presses the back button and 1 the forward button. A row whose target equals its
// start describes a press that must have no effect.
void TestSendOptions::monthButtons_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("toYear");
    QTest::addColumn<int>("toMonth");
    QTest::newRow("December 2030 is the end") << 2030 << 12 << 1 << 2030 << 12;
    QTest::newRow("January 2000 is the start") << 2000 << 1 << -1 << 2000 << 1;
    // Going past December has to change the year list as well as the month list, and the row after
    // it checks the same in reverse.
    QTest::newRow("December 2029 to January 2030") << 2029 << 12 << 1 << 2030 << 1;
    QTest::newRow("January back to December") << 2025 << 1 << -1 << 2024 << 12;
    QTest::newRow("within a year") << 2025 << 6 << 1 << 2025 << 7;
}

// Presses one button once and compares the lists, the calendar and the console output with the
// row.
void TestSendOptions::monthButtons()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, step);
    QFETCH(int, toYear);
    QFETCH(int, toMonth);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->chk_reserve->setChecked(true);
    p->show_calendar_popup();
    CustomCalendarWidget *popup = p->calendar;
    showMonth(popup, year, month);
    // Attached after showMonth, so only signals caused by the button are counted.
    QSignalSpy picked(popup, &CustomCalendarWidget::date_selected);

    // The capture covers just the click. Its text is taken before the comparisons, whose own
    // output would otherwise mix with it.
    FdCapture console(stdout, 1);
    QTest::mouseClick(step < 0 ? popup->btn_before_month : popup->btn_next_month, Qt::LeftButton);
    const QString printed = console.text();

    QCOMPARE(popup->year_combo->currentText(), QString::number(toYear));
    QCOMPARE(popup->month_combo->currentText(), QStringLiteral("%1").arg(toMonth, 2, 10, QLatin1Char('0')));
    // The first day is selected after a move and also stays selected at a limit, because showMonth
    // had already chosen it.
    QCOMPARE(popup->calendar->selectedDate(), QDate(toYear, toMonth, 1));
    QCOMPARE(popup->calendar->monthShown(), toMonth);
    // From December 2030 the target is the same month, so the range message is expected. From
    // December 2029 the month changes and nothing may be printed.
    const bool moved = toYear != year || toMonth != month;
    QCOMPARE(printed, moved ? QString() : QStringLiteral("유효한 날짜 범위를 벗어났습니다.\n"));
    QCOMPARE(picked.size(), 0);
    // The message at a limit goes to the console only and must not open a dialog.
    QCOMPARE(prompts.shown().size(), 0);
}

// Tests what counts as a press outside. The year list is a window of its own, so its presses can
// lie beyond the pop-up's rectangle and must still leave the pop-up open.
void TestSendOptions::outsidePresses()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    p->chk_reserve->setChecked(true);
    p->show_calendar_popup();
    CustomCalendarWidget *popup = p->calendar;
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    // Inside: its own buttons, and its year list, which may reach past its edge.
    QTest::mouseClick(popup->btn_next_month, Qt::LeftButton);
    QVERIFY(popup->isVisible());
    popup->year_combo->showPopup();
    QAbstractItemView *years = popup->year_combo->view();
    QTRY_VERIFY(years->isVisible());
    // Moves the list clear of the pop-up, 40 pixels past its lower right corner, so that the click
    // below is certain to fall outside the rectangle. The next line confirms that.
    years->window()->move(popup->geometry().bottomRight() + QPoint(40, 40));
    QVERIFY(!popup->geometry().intersects(years->window()->geometry()));
    // With the list at its top, the point 5 pixels down hits its first visible entry. That entry
    // must differ from the current year, or the click would prove nothing.
    years->scrollToTop();
    const QPoint at(years->viewport()->width() / 2, 5);
    const QString chosen = years->indexAt(at).data().toString();
    QVERIFY(!chosen.isEmpty() && chosen != popup->year_combo->currentText());
    QTest::mouseClick(years->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(popup->isVisible());
    // The list may pass on its choice a moment after the click, so the new year is waited for.
    QTRY_COMPARE(popup->year_combo->currentText(), chosen);

    // Outside, on the main window: hidden, and the press still reaches its target.
    p->content_edit->setPlainText(QStringLiteral("가나다라"));
    // The cursor starts behind the four characters. A click near the upper left corner moves it to
    // 0, which proves that the editor received the press that closed the pop-up.
    p->content_edit->moveCursor(QTextCursor::End);
    const QPoint start(6, 10);
    // Makes sure that the pop-up does not cover the point, since a press inside its rectangle
    // would not test closing.
    QVERIFY(!popup->geometry().contains(p->content_edit->viewport()->mapToGlobal(start)));
    QTest::mouseClick(p->content_edit->viewport(), Qt::LeftButton, {}, start);
    QVERIFY(!popup->isVisible());
    QCOMPARE(p->content_edit->textCursor().position(), 0);
}

// Opens the calendar three times, by the button, the field and the button again, and expects one
// visible pop-up each time.
void TestSendOptions::onePopupAtATime()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    p->chk_reserve->setChecked(true);
    QTest::mouseClick(p->calendar_button, Qt::LeftButton);
    // Held in a QPointer because the pop-up is destroyed during the test; a plain pointer could
    // not show that it has gone.
    QPointer<CustomCalendarWidget> first = p->calendar;
    QVERIFY(first && first->isVisible());

    // The press on the field hides the open one; the new one opens on its own.
    QTest::mousePress(p->date_edit, Qt::LeftButton);
    QPointer<CustomCalendarWidget> second = p->calendar;
    QVERIFY(second && second != first);
    QCOMPARE(visiblePopups(), QList<CustomCalendarWidget *>{second.data()});
    QTest::mouseClick(p->calendar_button, Qt::LeftButton);
    QCOMPARE(visiblePopups(), QList<CustomCalendarWidget *>{p->calendar.data()});
    // Replaced pop-ups wait for a deferred deletion, so the pointers become null only after this
    // call.
    testhelp::flushDeferredDeletes();
    QVERIFY(first.isNull() && second.isNull());
    // Passing false includes hidden pop-ups, which shows that the earlier ones were deleted and
    // not just hidden.
    QCOMPARE(testhelp::topLevel<CustomCalendarWidget>(false).size(), 1);
}

// Picks a date, opens the calendar again and unticks the box, to show that closing it in this way
// keeps the date.
void TestSendOptions::untickClosesPopup()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->chk_reserve->setChecked(true);
    p->show_calendar_popup();
    CustomCalendarWidget *popup = p->calendar;
    showMonth(popup, 2026, 2);
    QAbstractItemView *days = nullptr;
    const QPoint cell = dayCell(popup->calendar, 20, &days);
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(p->date_edit->text(), QStringLiteral("2026-02-20"));

    p->show_calendar_popup();
    QVERIFY(p->calendar->isVisible());
    // Set from code and not by a click, so no outside press can be what closes the pop-up.
    p->chk_reserve->setChecked(false);
    // The panel still points to the pop-up here: unticking hides it and does not delete it.
    QVERIFY(!p->calendar->isVisible());
    QVERIFY(!p->date_edit->isEnabled());
    QCOMPARE(p->date_edit->text(), QStringLiteral("2026-02-20"));
}

// Only a capital N forbids splitting; a missing setting or any other value shown here allows it.
void TestSendOptions::splitPermission_data()
{
    QTest::addColumn<QJsonObject>("dealerinfo");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("N forbids") << QJsonObject{{"use_split", "N"}} << false;
    QTest::newRow("Y allows") << QJsonObject{{"use_split", "Y"}} << true;
    QTest::newRow("missing allows") << QJsonObject{} << true;
    QTest::newRow("lower-case n allows") << QJsonObject{{"use_split", "n"}} << true;
}

// Follows a refusal through its first and later attempts. The refused box is unticked and
// disabled, its fields stay disabled, and the warning appears once.
void TestSendOptions::splitPermission()
{
    QFETCH(QJsonObject, dealerinfo);
    QFETCH(bool, allowed);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, dealerinfo);
    MessagePanelLeft *p = editorOf(w);
    // Drops whatever was shown while the window opened, so that the comparisons count only
    // messages caused by the box.
    prompts.clear();
    QVERIFY(p->chk_split->isEnabled()); // the account learns of it on its first tick

    clickBox(p->chk_split);
    QCOMPARE(p->chk_split->isChecked(), allowed);
    QCOMPARE(p->chk_split->isEnabled(), allowed);
    QCOMPARE(p->split_per_min->isEnabled(), allowed);
    QCOMPARE(p->split_per_person->isEnabled(), allowed);
    const QStringList once =
        allowed ? QStringList()
                : QStringList{custom_warning_html(QStringLiteral("분할 발송을 사용하실 수 없습니다."))};
    QCOMPARE(prompts.messages(), once);

    // Whatever sets the box later: a forbidden account stays unticked and is told only once.
    p->chk_split->setChecked(!p->chk_split->isChecked());
    // An allowed box has just been switched off and is now switched on again. A forbidden one
    // refuses both attempts, and the single earlier warning remains the only message.
    p->chk_split->setChecked(true);
    QCOMPARE(p->chk_split->isChecked(), allowed);
    QCOMPARE(p->split_per_min->isEnabled(), allowed);
    QCOMPARE(prompts.messages(), once);
}

// typed is what is entered key by key and text is what must remain. Minutes hold up to three
// digits and persons up to six.
void TestSendOptions::splitValidators_data()
{
    QTest::addColumn<bool>("persons"); // split_per_person, else split_per_min
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("minutes 0") << false << "0"
                               << "0";
    QTest::newRow("minutes 999") << false << "999"
                                 << "999";
    // The fourth digit is refused and the first three stay, so the value is 100 and not 999.
    QTest::newRow("minutes 1000 cannot be typed") << false << "1000"
                                                  << "100";
    // A refused key is skipped and typing goes on, so the digits after a sign still arrive.
    QTest::newRow("no sign") << false << "-5+6"
                             << "56";
    QTest::newRow("no blanks or separators") << false << " 1,2.3"
                                             << "123";
    QTest::newRow("empty is allowed") << false << ""
                                      << "";
    QTest::newRow("persons 0") << true << "0"
                               << "0";
    QTest::newRow("persons 999999") << true << "999999"
                                    << "999999";
    QTest::newRow("persons 1000000 cannot be typed") << true << "1000000"
                                                     << "100000";
    QTest::newRow("no letters") << true << "12a34e5"
                                << "12345";
}

void TestSendOptions::splitValidators()
{
    QFETCH(bool, persons);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, QJsonObject{{"use_split", "Y"}});
    MessagePanelLeft *p = editorOf(w);
    // The fields are disabled until the box is ticked, and ticking works only because the account
    // allows splitting.
    p->chk_split->setChecked(true);
    QLineEdit *field = persons ? p->split_per_person : p->split_per_min;
    // Removes the field's initial text by keyboard, so the row starts from empty and the emptying
    // itself passes the validator.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString());
    // Typed as separate keys because setText would bypass the validator.
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), text);
    // Whatever is left must also count as complete input, the empty field included.
    QVERIFY(field->hasAcceptableInput());
}

QTEST_MAIN(TestSendOptions)
#include "test_send_options.moc"
