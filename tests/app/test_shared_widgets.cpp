// The notification, the Korean editors' menus, the busy overlay and the activity filters.
#include "config/cfg.h"
#include "config/kor.h"
#include "lib/func.h"
#include "lib/loading_widget.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

// Checks the shared widgets by driving them as a user would and looking at the visible result. The
// notification tests never wait for a person: a ScriptedPrompts object answers each modal dialog,
// runs the queued callback while the dialog is open and records what was shown. Callbacks
// therefore have to be queued before show_custom_warning is called. The menu tests build a new
// context menu after each change to the editor, because they read the enabled state from the menu
// they hold. The last tests cover the overlay's geometry and visibility, and which widgets an
// event filter is installed on.
class TestSharedWidgets : public QObject
{
    Q_OBJECT

private slots:
    void notificationPadding_data();
    void notificationPadding();
    void notificationLook();
    void notificationLinks_data();
    void notificationLinks();
    void notificationOneAtATime();
    void lineEditMenu();
    void plainTextEditMenu();
    void overlay();
    void eventFiltersReachExistingWidgetsOnly();
};

namespace {

// A copy of the label and state, so it stays valid after the menu it came from is deleted.
struct MenuEntry
{
    QString text;
    bool enabled;
};

QList<MenuEntry> entries(QMenu *menu)
{
    QList<MenuEntry> out;
    // Separators are written as "-", so one list comparison checks both the labels and the
    // grouping.
    for (QAction *a : menu->actions())
        out.append({a->isSeparator() ? QStringLiteral("-") : a->text(), a->isEnabled()});
    return out;
}

// Finds the first entry with exactly this label, or null. The tests compare the whole label list
// first, so a missing entry stops them before a null result is used.
QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

void TestSharedWidgets::notificationPadding_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("nbsp");
    // Short messages are filled up to 20 characters with &nbsp;: 19 characters get 1, an empty
    // message gets 20, and from 20 on nothing is added.
    QTest::newRow("19 characters") << QString(19, QLatin1Char('a')) << 1;
    QTest::newRow("20 characters") << QString(20, QLatin1Char('a')) << 0;
    QTest::newRow("longer") << QString(45, QChar(0xAC00)) << 0;
    QTest::newRow("empty") << QString() << 20;
    QTest::newRow("5 characters") << QStringLiteral("안녕하세요") << 15;
    // Characters count, not UTF-16 units: an emoji outside the BMP is one character.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("one emoji") << emoji << 19;
    // 1 + 17 + 1 = 19 characters but 21 UTF-16 units. Counting with QString::size() would add no
    // padding here instead of 1.
    QTest::newRow("19 characters, two of them emoji") << emoji + QString(17, QLatin1Char('a')) + emoji << 1;
    QTest::newRow("20 characters, all emoji") << emoji.repeated(20) << 0;
}

void TestSharedWidgets::notificationPadding()
{
    QFETCH(QString, message);
    QFETCH(int, nbsp);
    ScriptedPrompts prompts;
    show_custom_warning(message);
    QCOMPARE(prompts.messages().size(), 1);
    // The message goes into the markup as it is, and the padding follows it inside the same div.
    const QString expected = QStringLiteral("<div height=\"64\"><br />") + message +
                             QStringLiteral("&nbsp;").repeated(nbsp) + QStringLiteral("</div>");
    QCOMPARE(prompts.messages().first(), expected);
}

void TestSharedWidgets::notificationLook()
{
    ScriptedPrompts prompts;
    QSize pictureSize;
    Qt::TextFormat format = Qt::PlainText;
    // The values are copied out while the box is open and compared after it has closed.
    prompts.pushDialog([&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        pictureSize = box.iconPixmap().size();
        format = box.textFormat();
        return static_cast<int>(QDialog::Accepted);
    });
    show_custom_warning(QStringLiteral("줄 하나<br />줄 둘"));
    const ShownPrompt &shown = prompts.shown().first();
    QCOMPARE(shown.title, QStringLiteral("Plumora"));
    QCOMPARE(shown.buttons, QStringList{QStringLiteral("확인")});
    QCOMPARE(format, Qt::RichText);
    // The picture is checked only where the image file is present, so the test also runs without
    // the resources.
    if (QFile::exists(resource_path(QStringLiteral("img/logo64.png"))))
        QCOMPARE(pictureSize, QSize(64, 64));
}

void TestSharedWidgets::notificationLinks_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("opened"); // what reaches the default browser; empty: nothing
    QTest::newRow("local program") << "file:///usr/bin/xcalc" << QString();
    QTest::newRow("other scheme") << "calc:" << QString();
    QTest::newRow("settings scheme") << "ms-settings:display" << QString();
    QTest::newRow("https page") << "https://127.0.0.1:9/notice?no=1"
                                << "https://127.0.0.1:9/notice?no=1";
    // An address without a scheme is taken as a path of the service and gets the home URL in
    // front.
    QTest::newRow("service path") << "/order/order.html"
                                  << cfg::HOME_URL() + QStringLiteral("/order/order.html");
}

// A notice's text comes from the service: a click on a link in it never lets Qt hand the address to
// the system by itself; only http and https addresses (and paths of the service) reach the browser.
void TestSharedWidgets::notificationLinks()
{
    QFETCH(QString, href);
    QFETCH(QString, opened);
    // Two observers: the first records the addresses the program opens itself, the second those
    // that Qt hands to the desktop. A link must never reach the second.
    testhelp::FakeOpener browser;
    DesktopOpens desktop;
    LogCapture log;
    ScriptedPrompts prompts;
    // Both flags start at the failing value, so the test fails if the callback never runs.
    bool clicked = false;
    bool externalLinks = true;
    prompts.pushDialog([&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        // This is the object name Qt itself gives to the text label inside a QMessageBox.
        auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        externalLinks = label->openExternalLinks();
        QSignalSpy activated(label, &QLabel::linkActivated);
        // The condition covers both ways a link can act, so a wrong hand-over to the desktop is
        // noticed as well as a normal activation.
        clicked = ScriptedPrompts::clickOverText(
            box, [&] { return !activated.isEmpty() || !desktop.urls.isEmpty(); });
        return static_cast<int>(QDialog::Accepted);
    });
    show_custom_warning(QStringLiteral("<a href=\"%1\">여기를 눌러 자세히 보기</a>").arg(href));
    // Checked here and not in the callback: QVERIFY leaves the function with a plain return, which
    // a lambda returning int does not allow.
    QVERIFY(clicked);
    QVERIFY(!externalLinks);
    QCOMPARE(desktop.urls, QStringList());
    if (opened.isEmpty()) {
        // That nothing happens cannot be polled for, so a late opening gets 300 ms to show up
        // before the list is checked.
        QTest::qWait(300);
        QCOMPARE(browser.opened(), QStringList());
        QVERIFY(log.contains(LogLevel::Warning, QStringLiteral("http/https 가 아닌 주소는 열지 않습니다")));
    } else {
        QTRY_COMPARE(browser.opened(), QStringList{opened});
    }
}

void TestSharedWidgets::notificationOneAtATime()
{
    ScriptedPrompts prompts;
    // The inner call runs while the first box is still open, which is the only moment when the
    // second notice can be dropped.
    prompts.pushDialog([](QDialog &) {
        // A second notice while the first is open is dropped, not queued.
        show_custom_warning(QStringLiteral("두 번째"));
        return static_cast<int>(QDialog::Accepted);
    });
    show_custom_warning(QStringLiteral("첫 번째"));
    QCOMPARE(prompts.messages().size(), 1);
    QVERIFY(prompts.messages().first().contains(QStringLiteral("첫 번째")));

    prompts.pushReject(); // closed with Escape: the flag is cleared all the same
    show_custom_warning(QStringLiteral("세 번째"));
    show_custom_warning(QStringLiteral("네 번째"));
    // The first notice plus the third and fourth make 3; the second was never shown.
    QCOMPARE(prompts.messages().size(), 3);
    QVERIFY(prompts.messages().last().contains(QStringLiteral("네 번째")));
}

void TestSharedWidgets::lineEditMenu()
{
    KoreanLineEdit edit;
    // The caller owns the menu that is returned.
    std::unique_ptr<QMenu> menu(edit.createKoreanContextMenu());
    const QList<MenuEntry> empty = entries(menu.get());
    QStringList texts;
    for (const MenuEntry &e : empty)
        texts << e.text;
    QCOMPARE(texts, (QStringList{QStringLiteral("실행 취소"), QStringLiteral("-"), QStringLiteral("잘라내기"),
                                 QStringLiteral("복사"), QStringLiteral("붙여넣기"), QStringLiteral("삭제"),
                                 QStringLiteral("-"), QStringLiteral("모두 선택")}));
    // An empty field has nothing to undo, cut, copy or delete, while paste and select all stay
    // enabled.
    QVERIFY(!action(menu.get(), QStringLiteral("실행 취소"))->isEnabled());
    QVERIFY(!action(menu.get(), QStringLiteral("잘라내기"))->isEnabled());
    QVERIFY(!action(menu.get(), QStringLiteral("복사"))->isEnabled());
    QVERIFY(!action(menu.get(), QStringLiteral("삭제"))->isEnabled());
    QVERIFY(action(menu.get(), QStringLiteral("붙여넣기"))->isEnabled());
    QVERIFY(action(menu.get(), QStringLiteral("모두 선택"))->isEnabled());

    // Typed key by key so that the field gets an undo history; QLineEdit::setText would clear it.
    QTest::keyClicks(&edit, QStringLiteral("abcdef"));
    // Start 1, length 2 selects "bc", so deleting it leaves "adef".
    edit.setSelection(1, 2);
    menu.reset(edit.createKoreanContextMenu());
    QVERIFY(action(menu.get(), QStringLiteral("실행 취소"))->isEnabled());
    QVERIFY(action(menu.get(), QStringLiteral("잘라내기"))->isEnabled());
    QVERIFY(action(menu.get(), QStringLiteral("삭제"))->isEnabled());
    action(menu.get(), QStringLiteral("삭제"))->trigger();
    QCOMPARE(edit.text(), QStringLiteral("adef"));
}

void TestSharedWidgets::plainTextEditMenu()
{
    KoreanPlainTextEdit edit;
    std::unique_ptr<QMenu> menu(edit.createKoreanContextMenu());
    QStringList texts;
    for (const MenuEntry &e : entries(menu.get()))
        texts << e.text;
    QCOMPARE(texts,
             (QStringList{QStringLiteral("실행 취소"), QStringLiteral("다시 실행"), QStringLiteral("-"),
                          QStringLiteral("잘라내기"), QStringLiteral("복사"), QStringLiteral("붙여넣기"),
                          QStringLiteral("삭제"), QStringLiteral("-"), QStringLiteral("모두 선택")}));
    QVERIFY(!action(menu.get(), QStringLiteral("실행 취소"))->isEnabled());
    QVERIFY(!action(menu.get(), QStringLiteral("다시 실행"))->isEnabled());

    QTest::keyClicks(&edit, QStringLiteral("hello"));
    // Redo is available only after something has been undone.
    edit.undo();
    menu.reset(edit.createKoreanContextMenu());
    QVERIFY(action(menu.get(), QStringLiteral("다시 실행"))->isEnabled());
    // Brings "hello" back for the selection steps below.
    edit.redo();

    edit.selectAll();
    menu.reset(edit.createKoreanContextMenu());
    QVERIFY(action(menu.get(), QStringLiteral("복사"))->isEnabled());
    QTextCursor c = edit.textCursor();
    // An anchor at 1 and the cursor at 3 select "el", so "hlo" is left.
    c.setPosition(1);
    c.setPosition(3, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
    // The menu was built while the whole text was selected. Delete has to act on the selection at
    // the time of the click, or the editor would end up empty.
    action(menu.get(), QStringLiteral("삭제"))->trigger();
    QCOMPARE(edit.toPlainText(), QStringLiteral("hlo"));
}

void TestSharedWidgets::overlay()
{
    QWidget parent;
    parent.resize(800, 600);
    LoadingOverlay overlay(&parent);
    QVERIFY(overlay.isHidden());
    // The position is not the parent's centre: a 180 x 180 box centred in 800 x 600 would be at
    // (310, 210).
    QCOMPARE(overlay.pos(), QPoint(250, 150));
    QCOMPARE(overlay.size(), QSize(180, 180));
    // A child counts as visible only when its parent is shown too, so this must come before the
    // isVisible check.
    parent.show();
    overlay.showLoading();
    QVERIFY(overlay.isVisible());
    overlay.hideLoading();
    QVERIFY(overlay.isHidden());

    // Without a parent there is nothing to place the overlay against, so only the requested size
    // is checked.
    LoadingOverlay missing(nullptr, QStringLiteral("img/no-such.gif"), QSize(50, 60));
    QCOMPARE(missing.size(), QSize(50, 60));
    missing.showLoading(); // an unreadable animation shows nothing, and says nothing
    missing.hideLoading();
}

namespace {

// Counts presses and returns false, so each event still goes on to its widget.
class PressCounter : public QObject
{
public:
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

void TestSharedWidgets::eventFiltersReachExistingWidgetsOnly()
{
    QWidget root;
    auto *child = new QWidget(&root);
    auto *grandchild = new QPushButton(child);
    PressCounter counter;
    // The filter goes onto the widgets that exist at this moment. The button added on the next
    // line is a child of the same root but does not get it.
    install_event_filters_recursively(&counter, &root);
    auto *late = new QPushButton(&root);
    root.show();
    QTest::mouseClick(grandchild, Qt::LeftButton);
    // The filter also sits on the parents, yet one click counts once: a push button accepts the
    // press, so it is not passed up to them.
    QCOMPARE(counter.presses, 1);
    QTest::mouseClick(late, Qt::LeftButton);
    // Still 1: the late button has no filter, and it keeps the press from reaching the filtered
    // root.
    QCOMPARE(counter.presses, 1);
}

// Real widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestSharedWidgets)
#include "test_shared_widgets.moc"
