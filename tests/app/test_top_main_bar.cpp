// The account bar: the balance text, what it hands to the recipients panel, and the refresh
// against the stand-in service with each of its failures.
#include "config/cfg.h"
#include "lib/btnmake.h"
#include "lib/func.h"
#include "lib/login.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_right.h"
#include "ui/top_main_bar.h"
#include "ui/top_menu_bar.h"

#include <stdexcept>

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

class TestTopMainBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void balance_data();
    void balance();
    void balanceNotANumber_data();
    void balanceNotANumber();
    void looks();
    void dragging();

    void refreshWithoutUsercode();
    void refreshShowsNewBalance();
    void refreshFailures_data();
    void refreshFailures();

private:
    MainWindow *newMainWindow(const QJsonObject &myinfo);
    StandInService m_service;
    QString m_usercode;
};

namespace {

// Both refresh tests add an account under this id, each to a different service, so the two never
// collide.
const QString kId = QStringLiteral("barowner");

// Text that does not parse gives an empty object rather than an error, so a mistyped row would act
// like a record without fields.
QJsonObject record(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

void TestTopMainBar::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

void TestTopMainBar::cleanup()
{
    // Runs after each data row as well, so no window of one row is alive in the next.
    testhelp::deleteProgramWindows();
}

// The prompts object ends with this function. A test that counts messages creates its own after
// the window is built and so starts from none.
MainWindow *TestTopMainBar::newMainWindow(const QJsonObject &myinfo)
{
    // The editor loads its sender numbers while the window is built; the stand-in refuses the
    // made-up accounts of these tests, and that refusal's notice must not wait for a click.
    ScriptedPrompts buildPrompts;
    auto *w = new MainWindow(buildUserData(myinfo, QJsonObject()), make_session());
    w->show();
    return w;
}

void TestTopMainBar::balance_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("text");
    // The panel receives the value as it stands in the record, text as text and number as number,
    // not the rounded amount of the label.
    QTest::addColumn<QJsonValue>("panelMoney");
    QTest::newRow("millions") << R"({"company":"가나상사","money":"1234567"})"
                              << "가나상사님의 잔액 : 1,234,567 원" << QJsonValue("1234567");
    QTest::newRow("cut towards zero") << R"({"company":"가나상사","money":"1234.9"})"
                                      << "가나상사님의 잔액 : 1,234 원" << QJsonValue("1234.9");
    QTest::newRow("number zero") << R"({"company":"가나상사","money":0})"
                                 << "가나상사님의 잔액 : 0 원" << QJsonValue(0);
    QTest::newRow("JSON number with a fraction") << R"({"company":"A","money":999999.99})"
                                                 << "A님의 잔액 : 999,999 원" << QJsonValue(999999.99);
    // A missing amount reaches the panel as the text "0", not as the number 0.
    QTest::newRow("no money") << R"({"company":"가나상사"})"
                              << "가나상사님의 잔액 : 0 원" << QJsonValue("0");
    QTest::newRow("no company") << R"({"money":"5000"})"
                                << "회원명님의 잔액 : 5,000 원" << QJsonValue("5000");
    QTest::newRow("three digits") << R"({"company":"A","money":"999"})"
                                  << "A님의 잔액 : 999 원" << QJsonValue("999");
    QTest::newRow("negative cuts towards zero") << R"({"company":"A","money":"-1234.9"})"
                                                << "A님의 잔액 : -1,234 원" << QJsonValue("-1234.9");
    // Cutting -0.5 towards zero leaves 0, which must be shown without a minus sign.
    QTest::newRow("small negative is 0") << R"({"company":"A","money":"-0.5"})"
                                         << "A님의 잔액 : 0 원" << QJsonValue("-0.5");
    // Blanks are ignored when the amount is read, but the panel still gets them.
    QTest::newRow("blanks around the text") << R"({"company":"A","money":" 1000 "})"
                                            << "A님의 잔액 : 1,000 원" << QJsonValue(" 1000 ");
    QTest::newRow("markup in the name stays text") << R"({"company":"<b>A</b>","money":"1"})"
                                                   << "<b>A</b>님의 잔액 : 1 원" << QJsonValue("1");
}

void TestTopMainBar::balance()
{
    QFETCH(QString, record);
    QFETCH(QString, text);
    QFETCH(QJsonValue, panelMoney);
    // This starting record gives a label that matches none of the rows, so the label check cannot
    // pass on the state before set_user_data.
    MainWindow *w = newMainWindow(QJsonObject{{"usercode", "U1"}, {"money", "1"}});
    const QJsonObject before = w->user_data;
    // The leading :: is needed because the fetched column called record hides the helper of that
    // name.
    const QJsonObject r = ::record(record);
    w->top_bar->set_user_data(r);
    QCOMPARE(w->top_bar->user_label->text(), text);
    QCOMPARE(w->top_bar->user_label->textFormat(), Qt::PlainText);
    QCOMPARE(w->top_bar->user_data, r);
    QCOMPARE(w->main_content->right_panel->money, panelMoney);
    QCOMPARE(w->user_data, before);
}

// Values that must be rejected. The label prints group separators itself, yet "1,234" is not
// accepted as input, and a null amount is an error although a missing one counts as 0. The last
// two rows are not finite numbers: "1e999" is beyond the range of a double.
void TestTopMainBar::balanceNotANumber_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("words") << R"({"company":"A","money":"abc"})";
    QTest::newRow("group separators") << R"({"company":"A","money":"1,234"})";
    QTest::newRow("empty text") << R"({"company":"A","money":""})";
    QTest::newRow("null") << R"({"company":"A","money":null})";
    QTest::newRow("boolean") << R"({"company":"A","money":true})";
    QTest::newRow("infinity") << R"({"company":"A","money":"inf"})";
    QTest::newRow("too large") << R"({"company":"A","money":"1e999"})";
}

void TestTopMainBar::balanceNotANumber()
{
    QFETCH(QString, record);
    MainWindow *w = newMainWindow(QJsonObject{{"usercode", "U1"}, {"company", "이전"}, {"money", "300"}});
    const QJsonObject before = w->top_bar->user_data;
    // The amount has to be checked before anything is stored: after the exception the label, the
    // bar's record and the panel must all still hold the 300 of the old record.
    QVERIFY_EXCEPTION_THROWN(w->top_bar->set_user_data(::record(record)), std::invalid_argument);
    QCOMPARE(w->top_bar->user_label->text(), QStringLiteral("이전님의 잔액 : 300 원"));
    QCOMPARE(w->top_bar->user_data, before);
    QCOMPARE(w->main_content->right_panel->money, QJsonValue("300"));

    // A login record like it cannot build a main window.
    ScriptedPrompts buildPrompts;
    // Building the window hands the record to the bar, so the exception has to leave the
    // constructor.
    QVERIFY_EXCEPTION_THROWN(MainWindow(buildUserData(::record(record), {}), make_session()),
                             std::invalid_argument);
}

void TestTopMainBar::looks()
{
    MainWindow *w = newMainWindow(QJsonObject{{"usercode", "U1"}});
    TopMainBar *bar = w->top_bar;
    QCOMPARE(bar->height(), 40);
    QCOMPARE(bar->version_label->text(), QStringLiteral("v") + cfg::APP_VERSION);
    QCOMPARE(bar->refresh_button->size(), QSize(24, 24));
    QCOMPARE(bar->refresh_button->toolTip(), QStringLiteral("잔액 새로고침"));
    QCOMPARE(bar->minimize_button->size(), QSize(14, 14));
    QCOMPARE(bar->close_button->size(), QSize(14, 14));

    // Before any record the label holds its placeholder.
    TopMainBar fresh(w);
    // The extra bar is a child of the window but lives on the stack. It is destroyed first, at the
    // end of this function, and takes itself out of its parent, so it is not deleted twice.
    QCOMPARE(fresh.user_label->text(), QStringLiteral("회원명 잔액표시"));
    QVERIFY(fresh.user_data.isEmpty());

    QTest::mouseClick(bar->close_button, Qt::LeftButton);
    // Closing only hides the window here; the object stays alive until cleanup, so it can still be
    // asked.
    QVERIFY(!w->isVisible());
}

void TestTopMainBar::dragging()
{
    MainWindow *w = newMainWindow(QJsonObject{{"usercode", "U1"}});
    w->move(100, 100);
    // Waits until the window is really on screen, so that the position read next is its settled
    // one.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    TopMainBar *bar = w->top_bar;
    const QPoint start = w->pos();
    // Builds the events by hand, with the global position worked out from where the bar is at that
    // moment. sendEvent returns after the bar has handled the event, so the window's position can
    // be checked at once.
    auto send = [bar](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, bar->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(300, 10), Qt::LeftButton, Qt::LeftButton);
    // The pointer goes from (300,10) to (330,25), so the window must follow by (30,15). A move
    // event names no button of its own; the held one is in the button set.
    send(QEvent::MouseMove, QPoint(330, 25), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w->pos(), start + QPoint(30, 15));
    send(QEvent::MouseButtonRelease, QPoint(330, 25), Qt::LeftButton, Qt::NoButton);
    // The event still claims that the left button is held. The window must stay all the same,
    // because the release has ended the drag.
    send(QEvent::MouseMove, QPoint(400, 60), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w->pos(), start + QPoint(30, 15));
    // A right-button press starts no drag.
    send(QEvent::MouseButtonPress, QPoint(300, 10), Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, QPoint(350, 20), Qt::NoButton, Qt::RightButton);
    QCOMPARE(w->pos(), start + QPoint(30, 15));
}

void TestTopMainBar::refreshWithoutUsercode()
{
    // A usercode of blanks counts as missing, just like an absent one.
    for (const QJsonObject &myinfo :
         {QJsonObject{{"company", "A"}}, QJsonObject{{"usercode", "   "}, {"company", "A"}}}) {
        MainWindow *w = newMainWindow(myinfo);
        ScriptedPrompts prompts;
        LogCapture log;
        QTest::mouseClick(w->top_bar->refresh_button, Qt::LeftButton);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(prompts.messages().first().contains(QStringLiteral("잔액 받아오기 usercode error")));
        // This is reported to the user only; nothing goes to the log as a warning or an error.
        QCOMPARE(log.count(LogLevel::Warning) + log.count(LogLevel::Error), 0);
        QCOMPARE(w->top_bar->user_label->text(), QStringLiteral("A님의 잔액 : 0 원"));
    }
}

void TestTopMainBar::refreshShowsNewBalance()
{
    const QByteArray out =
        testhelp::runAdmin(m_service, {"add-account", "--id", kId, "--password", "pw-12345", "--company",
                                       "새로고침상사", "--money", "100"});
    // A null result means that the admin command failed. Otherwise its output is the new account's
    // code, trimmed before use.
    QVERIFY(!out.isNull());
    const QString usercode = QString::fromUtf8(out).trimmed();
    QVERIFY(!usercode.isEmpty());

    // The window's record is deliberately stale; the refresh shows the service's.
    MainWindow *w =
        newMainWindow(QJsonObject{{"usercode", QStringLiteral(" ") + usercode + QStringLiteral(" ")},
                                  {"company", "새로고침상사"},
                                  {"money", "100"}});
    const QJsonObject userDataBefore = w->user_data;
    // Changes the balance on the service only, after the window was built with 100, so 1,234,567
    // can come from nowhere but the refresh.
    QVERIFY(!testhelp::runAdmin(m_service, {"set-money", "--id", kId, "--money", "1234567"}).isNull());
    ScriptedPrompts prompts;
    LogCapture log;
    QTest::mouseClick(w->top_bar->refresh_button, Qt::LeftButton);
    QCOMPARE(prompts.messages(), QStringList());
    QCOMPARE(w->top_bar->user_label->text(), QStringLiteral("새로고침상사님의 잔액 : 1,234,567 원"));
    QCOMPARE(w->top_bar->user_data.value("usercode").toString(), usercode);
    QCOMPARE(formatWon(w->main_content->right_panel->money), QStringLiteral("1,234,567"));
    QCOMPARE(w->user_data, userDataBefore);
    QVERIFY(w->top_menu->buttons.value("sms")->isVisible());
    QCOMPARE(log.count(LogLevel::Error), 0);
    m_usercode = usercode;
}

void TestTopMainBar::refreshFailures_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("refused"); // a refusal is shown; other failures are only logged
    const QString member = QStringLiteral("/flatformconn/member.php");
    QTest::newRow("refusal") << QStringList{member + ":code=num:401"} << true;
    // A code of 200 sent as text is refused: success needs the number.
    QTest::newRow("code as text") << QStringList{member + ":code=200"} << true;
    // The body is read in spite of the HTTP status, so this counts as a refusal and not as a lost
    // connection.
    QTest::newRow("HTTP 500 with a refusal body") << QStringList{member + ":status=500"} << true;
    QTest::newRow("not JSON") << QStringList{member + ":notjson"} << false;
    QTest::newRow("no myinfo") << QStringList{member + ":nokey=myinfo"} << false;
    // An empty fault list is the sign for refreshFailures to point the program at a closed port.
    QTest::newRow("no connection") << QStringList() << false;
}

void TestTopMainBar::refreshFailures()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, refused);
    QStringList extra;
    for (const QString &f : faults)
        extra << QStringLiteral("--fault") << f;
    // Faults are given when the service starts, so each row needs a service of its own.
    StandInService service;
    QVERIFY2(service.start(extra), qPrintable(service.error()));
    const QString usercode =
        QString::fromUtf8(testhelp::runAdmin(service, {"add-account", "--id", kId, "--password", "pw-12345",
                                                       "--money", "500"}))
            .trimmed();
    QVERIFY(!usercode.isEmpty());
    service.exportEnvironment();
    if (faults.isEmpty()) {
        // Listening briefly finds a free port; once it is closed, connecting there is refused at
        // once. The address must be replaced after exportEnvironment, which would otherwise
        // overwrite it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there any more
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(port));
    }

    MainWindow *w = newMainWindow(QJsonObject{{"usercode", usercode}, {"company", "가"}, {"money", "42"}});
    // The record holds the text "42", the panel now the number 42. If a failed refresh handed the
    // old record on again, the panel would turn to text and the last check would notice.
    w->main_content->right_panel->money = QJsonValue(42);
    ScriptedPrompts prompts;
    LogCapture log;
    QTest::mouseClick(w->top_bar->refresh_button, Qt::LeftButton);
    // Done before the first check, because a failing check leaves the function at once and later
    // tests would then talk to this row's service.
    m_service.exportEnvironment();

    if (refused) {
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(prompts.messages().first().contains(QStringLiteral("잔액 받아오기 실패")));
        QCOMPARE(log.messages(LogLevel::Warning),
                 QStringList{QStringLiteral("잔액 받아오기 실패 : ") + usercode});
        QCOMPARE(log.count(LogLevel::Error), 0);
    } else {
        QCOMPARE(prompts.messages(), QStringList());
        const QStringList errors = log.messages(LogLevel::Error);
        QCOMPARE(errors.size(), 1);
        // The heading alone is not enough: some detail of the failure has to follow the blank
        // line.
        QVERIFY2(errors.first().startsWith(QStringLiteral("잔액받아오기 서버 연결에 실패했습니다.\n\n")) &&
                     errors.first().size() >
                         QStringLiteral("잔액받아오기 서버 연결에 실패했습니다.\n\n").size(),
                 qPrintable(errors.first()));
    }
    QCOMPARE(w->top_bar->user_label->text(), QStringLiteral("가님의 잔액 : 42 원"));
    QCOMPARE(w->top_bar->user_data.value("money").toString(), QStringLiteral("42"));
    QCOMPARE(w->main_content->right_panel->money, QJsonValue(42));
}

QTEST_MAIN(TestTopMainBar)
#include "test_top_main_bar.moc"
