// One send as a user makes it: log in, write, choose the sender, add recipients by hand and by
// paste, send, and find the exact record in the service's store, the balance lowered and the
// service's counts reported.
#include "config/kor.h"
#include "core/text/send_record.h"
#include "lib/dialog/add_person_dialog.h"
#include "lib/dialog/paste_dialog.h"
#include "lib/mytable.h"
#include "send_test_helpers.h"
#include "ui/login_body.h"
#include "ui/login_window.h"
#include "ui/messagepanel_left.h"
#include "ui/tabs/normal_send.h"
#include "ui/top_main_bar.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Runs the whole path through the real windows against a local service. initTestCase starts that
// service and publishes its settings, the single test drives the widgets in the order a user
// would, and cleanup removes the windows. The result is checked on both sides, in the service's
// stored job and in what the windows show.
class TestSendEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void loginWriteAddSend();

private:
    // Belongs to the test object, so it outlives the windows that cleanup removes after the test.
    StandInService m_service;
};

// The service must be running before its environment is exported, and both must happen before a
// window is made that talks to it.
void TestSendEndToEnd::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

// Qt Test calls this after a failed check too, so windows left by an early return are also
// removed.
void TestSendEndToEnd::cleanup()
{
    testhelp::deleteProgramWindows();
}

void TestSendEndToEnd::loginWriteAddSend()
{
    // These figures return at the end: four messages at 20 each lower the 10000 to 9,920. The
    // second sender number gives the test a choice other than the default.
    QVERIFY(!sendtest::makeAccount(m_service, QStringLiteral("끝까지"),
                                   {"--company", "끝까지상사", "--money", "10000", "--pay-sms", "20",
                                    "--sender", "01023456789", "--sender", "0212345678"})
                 .isEmpty());
    ScriptedPrompts prompts;
    auto *login = new LoginWindow();
    login->show();
    login->login_body->id_input->setText(QStringLiteral("끝까지"));
    login->login_body->pw_input->setText(QStringLiteral("pw-12345"));
    QTest::mouseClick(login->login_body->login_button, Qt::LeftButton);
    // There is no waiting here, so the login has to be finished and the main window open when the
    // click returns.
    const QList<MainWindow *> mains = testhelp::topLevel<MainWindow>();
    QCOMPARE(mains.size(), 1);
    MainWindow *main = mains.first();
    MessagePanelRight *panel = sendtest::panelOf(main);
    MessagePanelLeft *left = panel->left_panel;
    GeneralSendTab *tab = panel->tab1;

    // The text, typed; the sender, chosen in the list (the default is the first registered one).
    // Hangul arrives as an input method's commits, the rest as key presses.
    auto commit = [&](const QString &text) {
        // The event carries only committed text and no composition. sendEvent delivers it at once,
        // so the pieces keep their order with the key presses around them.
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(left->content_edit, &event);
    };
    QTest::keyClicks(left->content_edit, QStringLiteral("["));
    commit(QStringLiteral("이름"));
    QTest::keyClicks(left->content_edit, QStringLiteral("]"));
    commit(QStringLiteral("님 모임은 "));
    QTest::keyClicks(left->content_edit, QStringLiteral("7"));
    commit(QStringLiteral("시입니다"));
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("[이름]님 모임은 7시입니다"));
    QCOMPARE(left->sender_combo->currentData().toString(), QStringLiteral("01023456789"));
    // The entry is looked up by its stored number and not by the text shown. A number that is not
    // in the list would give -1 and clear the selection.
    left->sender_combo->setCurrentIndex(left->sender_combo->findData(QStringLiteral("0212345678")));

    // Three recipients by hand.
    const QList<QPair<QString, QString>> byHand = {
        {"김민수", "01011112222"}, {"", "1033334444"}, {"이", "12345678"}};
    // Each dialog's script is queued before the click that opens it. The entries cover a full
    // mobile number, a number without its leading 0 and with no name, and an eight-digit number.
    for (const auto &person : byHand) {
        prompts.pushDialog([person](QDialog &d) {
            auto *dialog = qobject_cast<AddPersonDialog *>(&d);
            dialog->name_input->setText(person.first);
            QTest::keyClicks(dialog->phone_input, person.second);
            dialog->btn_ok->click();
            return d.result();
        });
        QTest::mouseClick(tab->btn_add, Qt::LeftButton);
    }
    // And one pasted block.
    prompts.pushDialog([](QDialog &d) {
        auto *dialog = qobject_cast<PasteDialog *>(&d);
        // Three lines: name before number, number before an empty name, and a number that is
        // refused. Two are added, which makes five rows with the three typed ones.
        dialog->text_edit->setPlainText(QStringLiteral("최\t010-5555-6666\n01077778888\t\n02-000-0000\n"));
        dialog->btn_apply->click();
        return d.result();
    });
    QTest::mouseClick(tab->btn_excel_paste, Qt::LeftButton);
    // Four messages are expected: one for each recipient typed and one for the paste. The rows are
    // counted only after the last has appeared.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 4, 10000);
    QCOMPARE(tab->model->rowCount(), 5);

    // Send, confirmed.
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    // The fifth message is the service's report, so waiting for it ensures that the job is stored
    // before it is looked up.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 5, 30000);

    // The record as it must be stored. Names and numbers are parallel lists, so an empty name
    // keeps its place. Eleven digits become 010-1111-2222 and eight become 1234-5678, while the
    // ten digits without a leading 0 stay as typed.
    core::SendRecord expected;
    expected.msgtype = 1;
    expected.sendernum = QStringLiteral("0212345678");
    expected.phone =
        QStringList{"010-1111-2222", "1033334444", "1234-5678", "010-5555-6666", "010-7777-8888"};
    expected.name = QStringList{"김민수", "", "이", "최", ""};
    expected.msgcontent = QStringLiteral("[이름]님 모임은 7시입니다");
    const QJsonArray jobs = sendtest::jobsOf(m_service, QStringLiteral("끝까지"));
    QCOMPARE(jobs.size(), 1);
    // The comparison is made on bytes, so the order of fields and the formatting count as well as
    // the values.
    QCOMPARE(jobs.first().toObject().value("payload").toString().toUtf8(),
             core::serializeSendRecord(expected));
    // The stored record keeps the placeholder; the name is filled in for each message, here the
    // first recipient's.
    QCOMPARE(
        jobs.first().toObject().value("messages").toArray().first().toObject().value("content").toString(),
        QStringLiteral("김민수님 모임은 7시입니다"));

    // The service takes the four-and-four number for no mobile number; the report tells its counts.
    const QString lf16 = QLatin1Char('\n') + QString(16, QLatin1Char(' '));
    const QString lf20 = QLatin1Char('\n') + QString(20, QLatin1Char(' '));
    const QString added = sendtest::notice(QStringLiteral("추가 되었습니다."));
    // The whole list is compared in order, so an extra or missing notice fails too. Of five
    // recipients one number is abnormal, which leaves four sent and none under the last heading.
    QCOMPARE(prompts.messages(),
             (QStringList{
                 added, added, added,
                 sendtest::notice(lf16 + "총 3건 중 2건을 추가하였습니다.<br />" + lf16 +
                                  "(잘못된 번호 : 1건, 중복번호 : 0건)\n" + QString(12, QLatin1Char(' '))),
                 sendtest::notice(
                     QStringLiteral("총 5 중 4 건이 발송 되었습니다.<br />") + lf20 +
                     "(중복번호 : 0건, 비정상번호 : 1건, " + lf20 + "수신거부 : 0건, 기타 : 0건)<br />" +
                     lf20 + "성공여부는 발송 결과를 이용해 주세요.\n" + QString(16, QLatin1Char(' ')))}));
    QCOMPARE(main->top_bar->user_label->text(), QStringLiteral("끝까지상사님의 잔액 : 9,920 원"));
    // After a send the recipient list is empty and the window accepts input again.
    QCOMPARE(tab->model->rowCount(), 0);
    QVERIFY(main->isEnabled());
}

PLUMORA_WEBENGINE_TEST_MAIN(TestSendEndToEnd)
#include "test_send_end_to_end.moc"
