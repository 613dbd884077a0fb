// The message pages and their dialogs used with the keyboard alone and read by a screen reader:
// the tab chain in reading order, Tab out of the message text, the menu's Alt keys, Ctrl+Enter as
// "메시지 발송" (once however fast it repeats), Delete and Space where a mouse would click, the
// image slots, the calendar's Escape, the focus ring, names on every focusable control and the
// alerts that read notices out.
#include "core/sheet/sheet.h"
#include "lib/accessibility.h"
#include "lib/btnmake.h"
#include "lib/calendar.h"
#include "lib/checkboxheader.h"
#include "lib/dialog/add_person_dialog.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/dialog/preview_dialog.h"
#include "lib/dialog/symbol_palette_dialog.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/loading_widget.h"
#include "lib/mmsfileupload.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "pages_test_helpers.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/top_main_bar.h"
#include "ui/top_menu_bar.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using pagestest::editorOf;

namespace {

// Announcements made while it lives, by the widget they were made for.
struct AlertLog
{
    // The list is static so that the captureless observer below can reach it. It therefore
    // outlives any one log, and the constructor has to empty it. The stored pointers serve for
    // comparison only, as the widget behind one may be gone by then.
    static inline QList<QPair<QObject *, QString>> alerts;
    AlertLog()
    {
        alerts.clear();
        a11y::setAnnouncementObserver([](QWidget *w, const QString &text) { alerts.append({w, text}); });
    }
    // An empty function takes the observer's place, so announcements made after the log's scope
    // ends add nothing to the list.
    ~AlertLog() { a11y::setAnnouncementObserver({}); }
};

// Every control below `root` that Tab can reach and that a reader could not name or place.
QStringList unnamedFocusables(QWidget *root)
{
    // Each entry gives the class, object name and parent class of one offending widget, which is
    // enough to find it from the failure text. An empty list means the window passes.
    QStringList out;
    // findChildren() searches all levels but leaves out `root` itself, hence the prepend.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // The policy is tested as a bit, because StrongFocus and WheelFocus include TabFocus.
        // Visibility is judged relative to `root`, so children of a window that has not been shown
        // are still checked, while pages hidden inside it are left out.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(root))
            continue;
        // The item views' own scroll bars and the spin parts of Qt's composite widgets are not ours.
        if (QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String("QScrollBar")))
            continue;
        // A widget without an accessible interface gets an empty name and NoRole, so it lands in
        // the list instead of crashing the test.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        const QAccessible::Role role = iface ? iface->role() : QAccessible::NoRole;
        // A name made of spaces counts as no name. Either a missing name or a missing role is
        // enough to report the widget.
        if (name.trimmed().isEmpty() || role == QAccessible::NoRole)
            out << QStringLiteral("%1 '%2' (%3)")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                            w->parentWidget()
                                ? QString::fromLatin1(w->parentWidget()->metaObject()->className())
                                : QString());
    }
    return out;
}

// The accessible names of the controls the focus visits, `count` Tab presses from `start`.
QStringList tabWalk(QWidget *start, int count)
{
    // Each name is taken before Tab is pressed, so `start` is the first entry and a walk of 8
    // shows 8 stops including it. The list comes back shorter when the focus disappears on the
    // way, which the callers see as a mismatch.
    QStringList names;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < count; ++i) {
        QWidget *now = QApplication::focusWidget();
        if (!now)
            break;
        names << now->accessibleName();
        // The key goes to the widget that has the focus now, not to `start`, so each widget's own
        // handling of Tab is part of the walk.
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return names;
}

QString writeJpeg(const QString &path)
{
    // Writes a plain 320 x 240 picture as a real JPEG file. A failed save gives an empty string,
    // which the caller checks before using the path.
    QImage image(QSize(320, 240), QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return image.save(path, "JPG", 90) ? path : QString();
}

bool activate(QWidget *w)
{
    // QApplication::focusWidget() answers only for the active window, so tests that look at the
    // focus call this first. False means the window did not become active within the wait.
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() once at the start and
// cleanup() after each test. The tests share one running service but open their own main window,
// each under its own name such as "ctrl1", so that one test's jobs can be counted apart from
// another's.
class TestKeyboardAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tabLeavesTheMessageTextAndPastedTabsStay();
    void mainWindowTabChainInReadingOrder();
    void menuPagesHaveAltKeysInTheirToolTips();
    void ctrlEnterSendsWithItsChecksAndConfirmsOnce();
    void deleteRemovesTheSelectedRow();
    void spaceTicksTheHeaderBoxes();
    void imageSlotsOpenWithEnterAndDeleteAfterTheQuestion();
    void calendarOpensWithEnterAndClosesWithEscape();
    void paletteEnterInsertsTheFocusedSymbolEscapeCloses();
    void focusRingFollowsTheKeyboardOnly();
    void focusIsNeverLostToADisabledPanel();
    void everyFocusableControlHasANameAndRole();
    void noticesAndTheByteLimitAreAnnounced();

private:
    StandInService m_service;
    // Holds the pictures the tests write; the directory goes away with the test object.
    QTemporaryDir m_files;
};

void TestKeyboardAccess::initTestCase()
{
    // What is set up here lasts for the whole run. The service is started before its environment
    // is exported, and both come before the first test opens a window. A failed check here makes
    // Qt Test skip the tests.
    registerWorkerTypes();
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
    a11y::install();
}

void TestKeyboardAccess::cleanup()
{
    // Runs even when a failed check left the test early, so no window of one test can hold the
    // focus or the active state in the next.
    testhelp::deleteProgramWindows();
}

void TestKeyboardAccess::tabLeavesTheMessageTextAndPastedTabsStay()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("tab1"), QStringLiteral("lms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    MessagePanelLeft *left = editorOf(w);

    // The text gets the focus as from a click, so leaving it with Tab is tested from the usual
    // starting point and not only from a Tab walk.
    left->content_edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(left->content_edit, QStringLiteral("ab"));
    QTest::keyClick(left->content_edit, Qt::Key_Tab);
    // Both halves matter: the text must be unchanged, so the key typed no tab character, and the
    // focus must have moved to the next control.
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("ab"));
    // The image button comes next only where the page shows it; otherwise the symbol button
    // follows the text. The casts give both branches of the condition, and the comparison, the
    // same QWidget pointer type.
    QCOMPARE(QApplication::focusWidget(), left->image_button->isVisible()
                                              ? static_cast<QWidget *>(left->image_button)
                                              : static_cast<QWidget *>(left->btn_special_char));
    // Back with Shift+Tab to the text, and once more to the title above it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), left->content_edit);
    QTest::keyClick(left->content_edit, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), left->title_edit);
    // The title is still empty, so neither the letters nor the Tab keys ended up there.
    QCOMPARE(left->title_edit->text(), QString());

    // A tab that comes with a paste is the user's text and stays.
    QApplication::clipboard()->setText(QStringLiteral("x\ty"));
    left->content_edit->setFocus(Qt::TabFocusReason);
    // Puts the paste behind the "ab" typed earlier, which gives "abx", a tab and "y".
    left->content_edit->moveCursor(QTextCursor::End);
    left->content_edit->paste();
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("abx\ty"));
}

void TestKeyboardAccess::mainWindowTabChainInReadingOrder()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("order1"), QStringLiteral("mms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    // 48 stops are more than the 37 names expected, so a chain that ends early or takes a detour
    // shows in the joined failure text with some of what follows.
    const QStringList walk = tabWalk(w->top_bar->refresh_button, 48);
    // The first name comes again as the last one: after 36 different stops the chain has to close
    // on the refresh button, with no extra stop between the charge button and the start.
    const QStringList expected{"잔액 새로고침", "창 최소화",
                               "닫기",          "단문",
                               "장문",          "멀티",
                               "발송내역",      "결제내역",
                               "사용자관리",    "내정보",
                               "공지사항",      "제목",
                               "메시지 내용",   "이미지 첨부",
                               "특수문자",      "이름넣기",
                               "문자저장",      "보관함",
                               "광고표기 사용", "수신거부 관리",
                               "보내는 사람",   "발신번호 새로고침",
                               "예약발송",      "분할발송",
                               "받는 사람 탭",  "받는 사람 목록",
                               "직접추가",      "주소록",
                               "엑셀파일",      "엑셀붙여넣기",
                               "초기화",        "발송연락처 주소록저장",
                               "메시지 발송",   "발송전 미리보기",
                               "로그아웃",      "요금충전",
                               "잔액 새로고침"};
    QVERIFY2(walk.mid(0, expected.size()) == expected, qPrintable(walk.join(QLatin1Char('|'))));

    // The merge tab: the report line under the hint, its headings before its rows, then its own
    // controls.
    pagestest::clickTab(sendtest::panelOf(w), 1);
    ExcelMergeTab *tab = sendtest::panelOf(w)->tab2;
    // One row is enough to give the merge list and its headings something to show before the walk
    // passes through them.
    tab->show_table(core::sheet::Table{{QStringLiteral("이름"), QStringLiteral("휴대폰")},
                                       {{QStringLiteral("김하나"), QStringLiteral("01011112222")}}});
    // Nine stops cover the tab bar, the report line, the six stops named below and one to spare.
    QStringList merge = tabWalk(sendtest::panelOf(w)->tabs->tabBar(), 9);
    // The size is tested first because at(1) on a shorter list would assert. Only the start of the
    // report's name is compared, since the rest is its own text.
    QVERIFY2(merge.size() > 1 && merge.at(1).startsWith(QStringLiteral("머지 보고")),
             qPrintable(merge.join(QLatin1Char('|'))));
    // With the report line taken out, the remaining names are fixed and can be compared as one
    // list.
    merge.removeAt(1);
    QVERIFY2(merge.mid(0, 7) == (QStringList{"받는 사람 탭", "머지 열 제목", "머지 목록", "엑셀파일첨부",
                                             "초기화", "중복번호허용", "수신번호 열"}),
             qPrintable(merge.join(QLatin1Char('|'))));
}

void TestKeyboardAccess::menuPagesHaveAltKeysInTheirToolTips()
{
    ScriptedPrompts prompts;
    // Without SMS the first page shown is LMS, and Alt+1 goes there.
    MainWindow *w =
        pagestest::openPages(m_service, QStringLiteral("menu1"), QStringLiteral("lms"), {"--view-sms", "N"});
    QVERIFY(w);
    QVERIFY(activate(w));
    TopMenuBar *menu = w->top_menu;
    // The numbers count the pages that are shown, not fixed places. With SMS hidden, LMS is 1 and
    // MMS 2, then come three more pages, so 내정보 is 6 and the notices 7.
    QCOMPARE(menu->buttons[QStringLiteral("lms")]->toolTip(), QStringLiteral("장문 (Alt+1)"));
    QCOMPARE(menu->buttons[QStringLiteral("mms")]->toolTip(), QStringLiteral("멀티 (Alt+2)"));
    QCOMPARE(menu->buttons[QStringLiteral("menuBtn7")]->toolTip(), QStringLiteral("내정보 (Alt+6)"));
    QCOMPARE(menu->menu_btn8->toolTip(), QStringLiteral("공지사항 (Alt+7)"));
    // The hidden page must hold no key: two buttons with Alt+1 would make the shortcut ambiguous,
    // and Qt would click neither.
    QVERIFY(menu->buttons[QStringLiteral("sms")]->shortcut().isEmpty());

    editorOf(w)->content_edit->setFocus();
    QTest::keyClick(editorOf(w)->content_edit, Qt::Key_2, Qt::AltModifier);
    QTRY_COMPARE(w->main_content->panel_type, QStringLiteral("mms")); // a shortcut clicks the button animated
    QVERIFY(editorOf(w)->image_button->isVisible());
    // The page change may leave no widget with the focus, so the key then goes to the window
    // itself, where the shortcut works as well.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_1,
                    Qt::AltModifier);
    QTRY_COMPARE(w->main_content->panel_type, QStringLiteral("lms"));
}

void TestKeyboardAccess::ctrlEnterSendsWithItsChecksAndConfirmsOnce()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("ctrl1"), QStringLiteral("sms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    MessagePanelLeft *left = editorOf(w);
    MessagePanelRight *panel = sendtest::panelOf(w);

    // The button's checks run: no text yet.
    left->content_edit->setFocus();
    // This press uses the main Enter key; the later ones use the keypad's, which Qt reports as a
    // different key. Both have to reach the send.
    QTest::keyClick(left->content_edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(prompts.messages().size(), 1);
    QCOMPARE(prompts.messages().last(), sendtest::notice(QStringLiteral("문자내용을 입력해주세요.")));
    QCOMPARE(left->content_edit->toPlainText(), QString()); // no line break typed

    QTest::keyClicks(left->content_edit, QStringLiteral("hello"));
    QVERIFY(pagestest::pasteRecipients(prompts, panel->tab1, QStringLiteral("01011112222")));
    // Pasting the recipients may leave prompts in the record. They are dropped so that the message
    // wait and the dialog count below see the send alone.
    prompts.clear();

    // Pressed again, and again, while the confirmation is open: still the one confirmation.
    left->content_edit->setFocus(Qt::TabFocusReason);
    int confirmations = 0;
    // Queued before the key press, because the confirmation opens inside it and the handler runs
    // while that dialog is still up. The captured locals are alive then, as the test has not moved
    // past the key press.
    prompts.pushDialog([&](QDialog &d) {
        if (qobject_cast<SendConfirmDialog *>(&d))
            ++confirmations;
        // Calls the slot by name and at once, as both sides are on the same thread. It bypasses
        // the shortcut, so the panel's own guard against a second send is tested as well as the
        // key.
        QMetaObject::invokeMethod(panel, "handle_send"); // what a repeated Ctrl+Enter reaches
        QTest::keyClick(left->content_edit, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        return int(QDialog::Accepted);
    });
    QTest::keyClick(left->content_edit, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(confirmations, 1);
    // The send goes on after the confirmation closes, so its result notice has to be waited for
    // before it can be read.
    QVERIFY(pagestest::waitForMessages(prompts, 1, 30000));
    QVERIFY2(sendtest::noticeStartsWith(prompts.messages().last(),
                                        QStringLiteral("총 1 중 1 건이 발송 되었습니다.")),
             qPrintable(prompts.messages().last()));
    // One confirmation could still have led to two sends, so the service's side is counted too.
    QCOMPARE(sendtest::jobsOf(m_service, QStringLiteral("ctrl1")).size(), 1);
    // The handler above is queued for one dialog and cannot count a second. This goes through
    // everything that was shown, so a confirmation opened later or by another route is found here.
    int dialogs = 0;
    for (const ShownPrompt &p : prompts.shown())
        dialogs += p.className == QLatin1String("SendConfirmDialog") ? 1 : 0;
    QCOMPARE(dialogs, 1);
}

void TestKeyboardAccess::deleteRemovesTheSelectedRow()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("del1"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    QVERIFY(pagestest::pasteRecipients(prompts, panel->tab1,
                                       QStringLiteral("01011110001\n01011110002\n01011110003")));
    QTableView *table = panel->tab1->table;
    QCOMPARE(panel->tab1->model->rowCount(), 3);
    // The delete column says what it is.
    QCOMPARE(panel->tab1->model->index(0, 2).data(Qt::AccessibleTextRole).toString(), QStringLiteral("삭제"));

    // Nothing selected: Delete does nothing.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(panel->tab1->model->rowCount(), 3);

    // Row 1 is the second recipient, ending in 0002. Once it is gone, 0003 moves up into row 1,
    // which the cell check below relies on.
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(panel->tab1->model->rowCount(), 2);
    QCOMPARE(panel->tab1->model->cellText(1, 1), QStringLiteral("010-1111-0003"));
    // The spoken count has to follow the removal, not only the rows on screen.
    QVERIFY(panel->status_label1->accessibleName() == QStringLiteral("발송대기 건수 2건"));
    // The next row is selected, so Delete may go on.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(panel->tab1->model->rowCount(), 1);
    // The second Delete took 0003, the row that had moved up, so the selection went on to it and
    // not back to the first row.
    QCOMPARE(panel->tab1->model->cellText(0, 1), QStringLiteral("010-1111-0001"));

    // With rows in the list, Tab still goes on from the list's buttons to the footer.
    QVERIFY(activate(w));
    // Eight stops are just enough: from the add button through the list's other buttons and the
    // send button, the preview button is the eighth. A single extra stop on the way would make
    // this fail. The window is activated first because the walk reads the focus widget.
    const QStringList walk = tabWalk(panel->tab1->btn_add, 8);
    QVERIFY2(walk.contains(QStringLiteral("발송전 미리보기")), qPrintable(walk.join(QLatin1Char('|'))));
}

void TestKeyboardAccess::spaceTicksTheHeaderBoxes()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("hdr1"), QStringLiteral("lms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    MessagePanelRight *panel = sendtest::panelOf(w);
    pagestest::clickTab(panel, 1);
    ExcelMergeTab *tab = panel->tab2;
    tab->show_table(
        core::sheet::Table{{QStringLiteral("이름"), QStringLiteral("휴대폰"), QStringLiteral("금액")},
                           {{QStringLiteral("김하나"), QStringLiteral("01011112222"), QStringLiteral("3")}}});
    editorOf(w)->content_edit->setPlainText(QStringLiteral("안녕 "));
    // Ticking a heading writes its placeholder at the cursor, so the cursor has to be behind the
    // text for the result to read "안녕 <<이름>>".
    editorOf(w)->content_edit->moveCursor(QTextCursor::End);

    tab->header->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab->header, Qt::Key_Space);
    QVERIFY(tab->header->isChecked(0));
    QCOMPARE(editorOf(w)->content_edit->toPlainText(), QStringLiteral("안녕 <<이름>>"));
    // Two steps to the right go from column 0 to column 2. Column 1 is passed over and must stay
    // unticked, so moving alone changes no box.
    QTest::keyClick(tab->header, Qt::Key_Right);
    QTest::keyClick(tab->header, Qt::Key_Right);
    // The description names the current column, which is how a reader hears where the arrow keys
    // have gone within the one header widget.
    QVERIFY(tab->header->accessibleDescription().startsWith(QStringLiteral("금액 열")));
    QTest::keyClick(tab->header, Qt::Key_Space);
    QVERIFY(tab->header->isChecked(2));
    QVERIFY(!tab->header->isChecked(1));
    // Unticking keeps the keyboard on the header.
    QTest::keyClick(tab->header, Qt::Key_Home);
    QTest::keyClick(tab->header, Qt::Key_Space);
    QVERIFY(!tab->header->isChecked(0));
    QCOMPARE(QApplication::focusWidget(), tab->header);
    // Unticking took out the placeholder of column 0 only; the one written for column 2 stays
    // where it was.
    QCOMPARE(editorOf(w)->content_edit->toPlainText(), QStringLiteral("안녕 <<금액>>"));

    // The address book's header box ticks every row of the page.
    AddressBookDialog book(w->user_data);
    int ticks = 0;
    // Switching on adds 1 and switching off takes 10 away, so a Space that ticks and at once
    // unticks gives -9 and fails the check for 1.
    connect(book.header, &CheckBoxHeader::stateChanged, &book, [&](bool on) { ticks += on ? 1 : -10; });
    book.show();
    QVERIFY(activate(&book));
    book.header->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), book.header);
    QTest::keyClick(book.header, Qt::Key_Space);
    QVERIFY(book.header->is_checked);
    QCOMPARE(ticks, 1);
}

void TestKeyboardAccess::imageSlotsOpenWithEnterAndDeleteAfterTheQuestion()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("img1"), QStringLiteral("mms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    const QString jpeg = writeJpeg(m_files.filePath(QStringLiteral("a.jpg")));
    QVERIFY(!jpeg.isEmpty());

    ImageWindow window(left);
    // Slots count from 0 and their names from 1, so index 1 is "이미지 2". The same index is used for
    // the file name kept in the left panel.
    ThumbFrame *slot = window.thumb_frames.at(1);
    QCOMPARE(slot->accessibleName(), QStringLiteral("이미지 2"));
    QVERIFY(slot->focusPolicy() & Qt::TabFocus);
    QVERIFY(slot->accessibleDescription().startsWith(QStringLiteral("비어 있음")));

    // Delete on an empty slot asks nothing.
    QTest::keyClick(slot, Qt::Key_Delete);
    // The prompt record is still empty, so the question is asked only where there is something to
    // remove.
    QVERIFY(prompts.shown().isEmpty());

    // The answer is queued first because the file choice opens and finishes inside the key press.
    // After it the path is already stored, with nothing to wait for.
    prompts.pushFile(jpeg);
    QTest::keyClick(slot, Qt::Key_Return);
    QVERIFY(!left->filename.at(1).isEmpty());
    QVERIFY(slot->accessibleDescription().startsWith(QStringLiteral("첨부됨")));

    // "아니오" keeps it; "예" removes it, as the round button's question does.
    prompts.pushClick(QStringLiteral("아니오"));
    QTest::keyClick(slot, Qt::Key_Delete);
    // Compared before the next answer is queued, while the last prompt shown is still the one that
    // was refused.
    QCOMPARE(prompts.shown().last().text,
             QStringLiteral("<div align='left'>이 이미지를 삭제하시겠습니까?</div>"));
    QVERIFY(!left->filename.at(1).isEmpty());
    prompts.pushClick(QStringLiteral("예"));
    QTest::keyClick(slot, Qt::Key_Delete);
    QVERIFY(left->filename.at(1).isEmpty());
    QVERIFY(slot->accessibleDescription().startsWith(QStringLiteral("비어 있음")));
    QVERIFY(unnamedFocusables(&window).isEmpty());
}

void TestKeyboardAccess::calendarOpensWithEnterAndClosesWithEscape()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("cal1"), QStringLiteral("sms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    MessagePanelLeft *left = editorOf(w);
    left->chk_reserve->setFocus();
    // The date field comes into the chain once the reservation is ticked, so the box is switched
    // on before Tab is tried.
    QTest::keyClick(left->chk_reserve, Qt::Key_Space);
    QVERIFY(left->chk_reserve->isChecked());
    QTest::keyClick(left->chk_reserve, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), left->date_edit);

    QTest::keyClick(left->date_edit, Qt::Key_Return);
    // The pointer is tested before it is used, so a calendar that was not created fails the check
    // instead of crashing the test.
    QVERIFY(left->calendar && left->calendar->isVisible());
    QVERIFY2(unnamedFocusables(left->calendar).isEmpty(),
             qPrintable(unnamedFocusables(left->calendar).join(QLatin1Char('\n'))));
    // Escape goes to the inner calendar widget, where the focus would be, and has to close the
    // window around it.
    QTest::keyClick(left->calendar->calendar, Qt::Key_Escape);
    QVERIFY(!left->calendar->isVisible());

    // Enter on a day picks it.
    QTest::keyClick(left->date_edit, Qt::Key_Space);
    QVERIFY(left->calendar->isVisible());
    // Tomorrow, so that the field showing today's date could not pass for a day picked.
    const QDate pick = QDate::currentDate().addDays(1);
    left->calendar->calendar->setSelectedDate(pick);
    // QCalendarWidget handles Enter in its private day grid, which has no public accessor, so the
    // grid is found by its base type.
    QAbstractItemView *grid = left->calendar->calendar->findChild<QAbstractItemView *>();
    QVERIFY(grid);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(left->date_edit->text(), pick.toString(QStringLiteral("yyyy-MM-dd")));
    // After a pick the calendar may be hidden or its pointer cleared; either counts as closed.
    QVERIFY(!left->calendar || !left->calendar->isVisible());
}

void TestKeyboardAccess::paletteEnterInsertsTheFocusedSymbolEscapeCloses()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("pal1"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    {
        // The block destroys the first palette before the second one opens, so the two never
        // compete for the active window.
        SpecialCharDialog palette(left->content_edit, w);
        palette.show();
        QVERIFY(activate(&palette));
        auto buttons = palette.findChildren<QPushButton *>();
        QVERIFY(buttons.size() > 3);
        buttons.at(2)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(buttons.at(2), Qt::Key_Return);
        QCOMPARE(palette.result(), int(QDialog::Accepted));
        // The text was empty before, so it must now equal the button's symbol exactly: inserted
        // once and with no line break from Enter.
        QCOMPARE(left->content_edit->toPlainText(), buttons.at(2)->text());
    }
    SpecialCharDialog palette(left->content_edit, w);
    palette.show();
    QVERIFY(activate(&palette));
    // The key is sent to a button, as it would be in use. The button does not take Escape, so it
    // passes up to the dialog, which rejects.
    QTest::keyClick(palette.findChildren<QPushButton *>().first(), Qt::Key_Escape);
    QVERIFY(!palette.isVisible());
    QCOMPARE(palette.result(), int(QDialog::Rejected));
}

void TestKeyboardAccess::focusRingFollowsTheKeyboardOnly()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("ring1"), QStringLiteral("sms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    MessagePanelLeft *left = editorOf(w);
    a11y::FocusRing *ring = a11y::FocusRing::instance();
    QVERIFY(ring);

    // A click puts the keyboard somewhere without a ring.
    QTest::mouseClick(left->content_edit->viewport(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), left->content_edit);
    QCOMPARE(ring->ringTarget(), nullptr);

    QTest::keyClick(left->content_edit, Qt::Key_Tab);
    QWidget *now = QApplication::focusWidget();
    QCOMPARE(ring->ringTarget(), now);
    // The target is converted to the window's coordinates because the ring's frame is a child of
    // the window, not of the focused control's own parent.
    const QRect target(now->mapTo(w, QPoint(0, 0)), now->size());
    QVERIFY(ring->ringFrame()->geometry().contains(target));
    // The frame stands 3 pixels outside the control on each side. For a control of 100 x 30 at
    // (10, 10) that is a frame of 106 x 36 at (7, 7).
    QCOMPARE(ring->ringFrame()->geometry().adjusted(3, 3, -3, -3), target);
    QCOMPARE(ring->ringFrame()->parentWidget(), w);

    // The dark menu bar gets the ring too.
    w->top_menu->buttons[QStringLiteral("lms")]->setFocus(Qt::TabFocusReason);
    QCOMPARE(ring->ringTarget(), w->top_menu->buttons[QStringLiteral("lms")]);
    // The next click hides it again.
    QTest::mouseClick(left->content_edit->viewport(), Qt::LeftButton);
    QCOMPARE(ring->ringTarget(), nullptr);
}

void TestKeyboardAccess::focusIsNeverLostToADisabledPanel()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("lost1"), QStringLiteral("sms"));
    QVERIFY(w);
    QVERIFY(activate(w));
    MessagePanelLeft *left = editorOf(w);

    // The reservation fields go off while the keyboard is in them: it moves on.
    left->chk_reserve->setChecked(true);
    left->hour_combo->setFocus(Qt::TabFocusReason);
    left->chk_reserve->setChecked(false);
    QWidget *now = QApplication::focusWidget();
    // Null is the failure looked for: with no focus widget, further keys would go nowhere. The new
    // one must also be enabled, visible and in the same window.
    QVERIFY(now);
    QVERIFY(now->isEnabled() && now->isVisible());
    QCOMPARE(now->window(), w);

    // The whole window busy (a send, an import) and back: the keyboard is where it was.
    left->content_edit->setFocus(Qt::TabFocusReason);
    LoadingOverlay overlay(w);
    setWindowBusy(&overlay, w, true);
    // A dialog opened meanwhile gets the keys alone: the disabled window takes none.
    QTest::keyClicks(left->content_edit, QStringLiteral("zz"));
    QCOMPARE(left->content_edit->toPlainText(), QString());
    // A dialog is a window of its own, so it does not inherit the disabled state of its parent and
    // can take keys while the main window cannot.
    AddPersonDialog dialog(w);
    dialog.show();
    QVERIFY(activate(&dialog));
    QTest::keyClicks(dialog.name_input, QStringLiteral("kim"));
    QCOMPARE(dialog.name_input->text(), QStringLiteral("kim"));
    dialog.close();
    // The window is made active again before it is released, since focus given back to an inactive
    // window would not show in QApplication::focusWidget().
    QVERIFY(activate(w));
    setWindowBusy(&overlay, w, false);
    QCOMPARE(QApplication::focusWidget(), left->content_edit);
}

void TestKeyboardAccess::everyFocusableControlHasANameAndRole()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("names1"), QStringLiteral("mms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    // Both options are switched on so that the fields belonging to them are checked in the state
    // in which they are used.
    left->chk_reserve->setChecked(true);
    left->chk_split->setChecked(true);
    QStringList missing = unnamedFocusables(w);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    pagestest::clickTab(panel, 1);
    // The first check ran with the other tab in front. The merge page's controls count as visible
    // only now, and its list has content.
    panel->tab2->show_table(core::sheet::Table{{QStringLiteral("이름")}, {{QStringLiteral("김하나")}}});
    missing = unnamedFocusables(w);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

    QList<QDialog *> dialogs;
    dialogs << new AddPersonDialog(w) << new PasteDialog(w) << new SendConfirmDialog(left, 3, w)
            << new PreviewDialog(w, {QStringLiteral("a"), QStringLiteral("b")}, 2, left)
            << new SpecialCharDialog(left->content_edit, w) << new ImageWindow(left)
            << new StorageDialog(left) << new AddressBookDialog(w->user_data);
    for (QDialog *d : dialogs) {
        d->show();
        missing = unnamedFocusables(d);
        // One loop serves eight dialogs, so the class name is put in front to tell which one
        // failed.
        QVERIFY2(missing.isEmpty(), qPrintable(QString::fromLatin1(d->metaObject()->className()) +
                                               QStringLiteral(": ") + missing.join(QLatin1Char('\n'))));
        // Each dialog is deleted before the next is shown, after its name has been used for the
        // failure text.
        delete d;
    }
}

void TestKeyboardAccess::noticesAndTheByteLimitAreAnnounced()
{
    // Declared before the window, so announcements made while the page opens are recorded too.
    // That is why the first checks look at the last entry and not at the count.
    AlertLog log;
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("alert1"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);

    // The notice is read out when it opens, its text without markup.
    bool alertWhileOpen = false;
    prompts.pushNestedLoop(
        [&](QDialog &d) {
            // Checked inside the handler because the dialog exists only until the call below
            // returns. The alert must belong to this very dialog, and its role must be that of an
            // alert message.
            alertWhileOpen = !AlertLog::alerts.isEmpty() && AlertLog::alerts.last().first == &d &&
                             QAccessible::queryAccessibleInterface(&d)->role() == QAccessible::AlertMessage;
        },
        QDialog::Accepted);
    show_custom_warning(QStringLiteral("첫 줄<br />둘째 줄"));
    QVERIFY(alertWhileOpen);
    // The line break tag becomes one space, so the two lines do not run together when read out.
    QCOMPARE(AlertLog::alerts.last().second, QStringLiteral("첫 줄 둘째 줄"));

    // The byte label says its count, and once at the limit that it is reached.
    AlertLog::alerts.clear();
    // ASCII letters take one byte each, so 89 of them are one short of the limit: the label counts
    // them but nothing is announced.
    left->content_edit->setPlainText(QString(89, QLatin1Char('a')));
    QCOMPARE(left->byte_label->accessibleName(), QStringLiteral("89 / 90 바이트"));
    QVERIFY(AlertLog::alerts.isEmpty());
    left->content_edit->setPlainText(QString(90, QLatin1Char('a')));
    QCOMPARE(AlertLog::alerts.size(), 1);
    QCOMPARE(AlertLog::alerts.last().first, left->byte_label);
    // Another letter makes sure the text really changes while its length stays at 90.
    left->content_edit->setPlainText(QString(90, QLatin1Char('b')));
    QCOMPARE(AlertLog::alerts.size(), 1); // still at the limit: not again

    // The confirmation too.
    AlertLog::alerts.clear();
    // Shown without exec(), so the test goes on at once and needs no scripted answer. The 2 passed
    // here is the number expected in the text read out.
    SendConfirmDialog confirm(left, 2, w);
    confirm.show();
    QVERIFY(!AlertLog::alerts.isEmpty());
    QVERIFY(AlertLog::alerts.last().second.contains(QStringLiteral("정말 메시지를 전송하시겠습니까?")));
    QVERIFY(AlertLog::alerts.last().second.contains(QStringLiteral("[발송건수] 2건")));
    // This dialog is never activated, so the application may report no focus widget for it. The
    // dialog's own focusWidget() then tells which control would get the keys.
    QCOMPARE(QApplication::focusWidget() == confirm.btn_send || confirm.focusWidget() == confirm.btn_send,
             true);
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The include
// after it brings in the generated code for the Q_OBJECT class defined in this source file.
QTEST_MAIN(TestKeyboardAccess)
#include "test_keyboard_access.moc"
