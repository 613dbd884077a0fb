// The two recipient tabs and the address book together in a real main window: what a switch of
// tabs empties, the merge tab's "중복번호허용" reaching a general send, and the address book
// handing its rows to the general list while it stays open.
#include "core/text/send_record.h"
#include "lib/checkboxheader.h"
#include "lib/dialog/add_person_dialog.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/loading_widget.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "pages_test_helpers.h"
#include "ui/tabs/excel_merge_send.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using pagestest::editorOf;

// Drives the real main window against a service started once for the class, and checks both what
// the widgets show and what the service stored. Each test opens its own account, queues its
// answers in ScriptedPrompts before the click that asks for them, and then compares lists, labels
// and messages. The helpers below rebuild the exact label and notice texts, so a change of wording
// or spacing in the program has to be repeated there.
class TestPagesRecipients : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void switchEmptiesTheGeneralList();
    void switchEmptiesALoadedMergeTable();
    void repeatsAllowedInAGeneralSend_data();
    void repeatsAllowedInAGeneralSend();
    void addressBookIntoTheGeneralList();

private:
    StandInService m_service;
    // Holds the CSV and the address book file; the directory and its contents go when the test
    // object is destroyed.
    QTemporaryDir m_files;
};

namespace {

// The number goes in without a thousands separator, which is enough for the counts used here, 50
// at most.
QString waitingLabel(int n)
{
    return QStringLiteral("발송대기 건수 : <span style='color:red'>%1</span>건").arg(n);
}

// The general list's report of a batch of more than one entry.
QString batchNotice(const QString &total, const QString &added, int wrong, int repeated)
{
    // The notice is compared character for character, so the line breaks and the runs of 16 and 12
    // blanks are part of the expected text. For batchNotice("8", "6", 1, 1) the counts add up: 6
    // added, 1 wrong and 1 repeated make 8.
    const QString lf16 = QLatin1Char('\n') + QString(16, QLatin1Char(' '));
    return sendtest::notice(
        lf16 + QStringLiteral("총 %1건 중 %2건을 추가하였습니다.<br />").arg(total, added) + lf16 +
        QStringLiteral("(잘못된 번호 : %1건, 중복번호 : %2건)").arg(wrong).arg(repeated) + QLatin1Char('\n') +
        QString(12, QLatin1Char(' ')));
}

// Cell texts from top to bottom, so a comparison checks the order of the rows as well as their
// content. An empty model gives an empty list.
QStringList column(const MyTableModel *model, int c)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->cellText(r, c);
    return out;
}

// False when the file can't be opened or the write falls short. The file is closed on return, so
// the program can read it straight away.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

void TestPagesRecipients::initTestCase()
{
    registerWorkerTypes();
    // Later tests write their input files here, so an unusable directory has to stop the run at
    // once.
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start({QStringLiteral("--record-requests")}), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

void TestPagesRecipients::cleanup()
{
    testhelp::deleteProgramWindows();
}

void TestPagesRecipients::switchEmptiesTheGeneralList()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("switch1"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    QStringList lines;
    // Fifty different numbers, 010-5000-0000 to 010-5000-0049, so that none is dropped as a repeat
    // and the row count must be exactly 50.
    for (int i = 0; i < 50; ++i)
        lines << QStringLiteral("회원%1\t010-5000-%2").arg(i).arg(i, 4, 10, QLatin1Char('0'));
    QVERIFY(pagestest::pasteRecipients(prompts, panel->tab1, lines.join(QLatin1Char('\n'))));
    QCOMPARE(panel->tab1->model->rowCount(), 50);
    QCOMPARE(panel->status_label1->text(), waitingLabel(50));

    pagestest::clickTab(panel, 1);
    QCOMPARE(panel->tab_index, 1);
    QCOMPARE(panel->tab1->model->rowCount(), 0);
    // No table was loaded on the merge tab in this test, so its model is still null, and switching
    // must not create one.
    QVERIFY(!panel->tab2->model);
    QCOMPARE(panel->status_label1->text(), waitingLabel(0));

    pagestest::clickTab(panel, 0);
    QCOMPARE(panel->tab_index, 0);
    QCOMPARE(panel->tab1->model->rowCount(), 0);
    QVERIFY(!panel->tab2->model);
    QCOMPARE(panel->status_label1->text(), waitingLabel(0));
    QCOMPARE(panel->status_label3->text(),
             QStringLiteral("전송 가능 건수 : <span style='color:red'>5,000</span>건"));
    QCOMPARE(prompts.messages().size(), 1); // the paste's report only
}

void TestPagesRecipients::switchEmptiesALoadedMergeTable()
{
    const QString csv = m_files.filePath(QStringLiteral("members.csv"));
    // One heading line and two people, one number plain and one with hyphens; both count as
    // waiting once the receiver column is chosen.
    QVERIFY(
        writeFile(csv, QStringLiteral("이름,휴대폰\n홍길동,01011112222\n김철수,010-3333-4444\n").toUtf8()));
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("switch2"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    MessagePanelLeft *left = editorOf(w);
    ExcelMergeTab *tab = panel->tab2;

    pagestest::clickTab(panel, 1);
    // The file choice is queued first because the click on the upload button asks for it.
    prompts.pushFile(csv);
    QTest::mouseClick(tab->upload_btn, Qt::LeftButton);
    QVERIFY(tab->model);
    left->content_edit->setPlainText(QStringLiteral("님 안녕하세요"));
    QTextCursor start = left->content_edit->textCursor();
    start.setPosition(0);
    // textCursor() returns a copy, so the moved cursor has to be set back. The placeholder goes in
    // at the cursor, and the text expected below has it at the very start.
    left->content_edit->setTextCursor(start);
    // Aims at the tick box inside the first heading, 이름, not just at the section. The click goes
    // to the viewport because that is the widget that receives a header's mouse events.
    QTest::mouseClick(tab->header->viewport(), Qt::LeftButton, {}, tab->header->checkBoxRect(0).center());
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("<<이름>>님 안녕하세요"));
    // The list keeps one entry even without a table, so the headings start at index 1: 이름 is 1 and
    // 휴대폰 is 2.
    tab->receiver_combo->setCurrentIndex(2);
    // The count stays at 1 until the end of the test, which shows that neither switch below raises
    // a message.
    QCOMPARE(prompts.messages().size(), 1);
    QCOMPARE(panel->status_label1->text(), waitingLabel(2));

    // To the general tab: the table, its ticks, the receiver list and the placeholder go.
    pagestest::clickTab(panel, 0);
    QVERIFY(!tab->model);
    QVERIFY(!tab->table->model());
    QVERIFY(!tab->header->isChecked(0));
    QCOMPARE(tab->receiver_combo->count(), 1);
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("님 안녕하세요"));
    QCOMPARE(panel->status_label1->text(), waitingLabel(0));

    // And back: still empty.
    pagestest::clickTab(panel, 1);
    QVERIFY(!tab->model);
    QCOMPARE(panel->status_label1->text(), waitingLabel(0));
    QCOMPARE(prompts.messages().size(), 1);
}

void TestPagesRecipients::repeatsAllowedInAGeneralSend_data()
{
    // The two outcomes always add up to the two entries made: with repeats allowed both are sent,
    // otherwise one is sent and one is counted as a repeat.
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QString>("allowphone");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("repeats");
    QTest::newRow("box left ticked") << true << "Y" << 2 << 0;
    QTest::newRow("box unticked") << false << "" << 1 << 1;
}

void TestPagesRecipients::repeatsAllowedInAGeneralSend()
{
    QFETCH(bool, allow);
    QFETCH(QString, allowphone);
    QFETCH(int, sent);
    QFETCH(int, repeats);
    // Each data row has its own account, repeats_1 or repeats_0, so lastJob() can't pick up the
    // other row's send.
    const QString id = QStringLiteral("repeats_%1").arg(allow ? 1 : 0);
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, id, QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);

    pagestest::clickTab(panel, 1);
    // Ticked before the entries are made: a switch of tabs empties the general list, so going to
    // the merge tab later would lose them.
    if (allow)
        QTest::mouseClick(panel->tab2->chk_same_phone, Qt::LeftButton);
    pagestest::clickTab(panel, 0);
    QCOMPARE(panel->tab2->chk_same_phone->isChecked(), allow);

    // The same number twice by hand.
    for (const QString &name : {QStringLiteral("첫째"), QStringLiteral("둘째")}) {
        // Queued before the click on btn_add that opens the dialog. If some other dialog turns up
        // it is rejected, nothing is added, and the row count below fails.
        prompts.pushDialog([name](QDialog &d) {
            auto *dialog = qobject_cast<AddPersonDialog *>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->name_input->setText(name);
            // Typed key by key as bare digits; the record expected below holds the number as
            // 010-7777-8888.
            QTest::keyClicks(dialog->phone_input, QStringLiteral("01077778888"));
            dialog->btn_ok->click();
            return d.result();
        });
        QTest::mouseClick(panel->tab1->btn_add, Qt::LeftButton);
    }
    // The list itself keeps both entries with the same number, whatever the box says. Whether the
    // second one is sent is settled only after the send, through allowphone.
    QCOMPARE(panel->tab1->model->rowCount(), 2);
    pagestest::commit(editorOf(w)->content_edit, QStringLiteral("[이름]님 확인 바랍니다"));
    QVERIFY(pagestest::sendConfirmed(prompts, panel));

    // Fields not set here keep their defaults, and the whole serialized record is compared, so an
    // unexpected value in one of those would fail the test too. The message keeps its [이름]
    // placeholder, with the names travelling beside it.
    core::SendRecord expected;
    expected.sendernum = QStringLiteral("01023456789");
    expected.phone = QStringList{"010-7777-8888", "010-7777-8888"};
    expected.name = QStringList{"첫째", "둘째"};
    expected.msgcontent = QStringLiteral("[이름]님 확인 바랍니다");
    expected.allowphone = allowphone;
    const pagestest::StoredJob job = pagestest::lastJob(m_service, id);
    QCOMPARE(job.payload, core::serializeSendRecord(expected));
    QCOMPARE(job.job.value(QStringLiteral("sent")).toInt(), sent);
    QCOMPARE(job.job.value(QStringLiteral("samenumber")).toInt(), repeats);
    QVERIFY2(sendtest::noticeStartsWith(prompts.messages().last(),
                                        QStringLiteral("총 2 중 %1 건이 발송 되었습니다.").arg(sent)),
             qPrintable(prompts.messages().last()));
    // The box outlives the send.
    QCOMPARE(panel->tab2->chk_same_phone->isChecked(), allow);
}

void TestPagesRecipients::addressBookIntoTheGeneralList()
{
    // 고객 > VIP: eight entries, one a landline, two sharing a number; 거래처: forty; four without
    // a group. The service lists the newest first.
    QJsonArray contacts;
    // A null top or mid becomes a JSON null, which marks a contact without a group or without a
    // sub group.
    auto contact = [&contacts](const char *top, const char *mid, const QString &name, const QString &phone) {
        contacts.append(QJsonObject{{"top", top ? QJsonValue(top) : QJsonValue(QJsonValue::Null)},
                                    {"mid", mid ? QJsonValue(mid) : QJsonValue(QJsonValue::Null)},
                                    {"name", name},
                                    {"phone", phone},
                                    {"memo1", QJsonValue::Null},
                                    {"memo2", QJsonValue::Null}});
    };
    // Entry 5 gets the landline, and entry 7 gets the number of entry 6. As the newest come first,
    // 7 is added before 6, so 6 is the one dropped as the repeat.
    for (int i = 1; i <= 8; ++i)
        contact("G1", "G1-1", QStringLiteral("귀빈%1").arg(i),
                i == 5   ? QStringLiteral("02-555-0005")
                : i == 7 ? QStringLiteral("010-6000-0006")
                         : QStringLiteral("010-6000-%1").arg(i, 4, 10, QLatin1Char('0')));
    // Written without hyphens, and the last four below with blanks, so the book holds three ways
    // of writing a mobile number.
    for (int i = 1; i <= 40; ++i)
        contact("G2", nullptr, QStringLiteral("거래처%1").arg(i),
                QStringLiteral("0106100%1").arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 1; i <= 4; ++i)
        contact(nullptr, nullptr, QStringLiteral("무소속%1").arg(i),
                QStringLiteral("010 6200 %1").arg(i, 4, 10, QLatin1Char('0')));
    // G1-1 names G1 as its parent, which makes VIP a sub group of 고객; G2 has none, so its contacts
    // carry no mid.
    const QJsonArray groups{QJsonObject{{"code", "G1"}, {"name", "고객"}},
                            QJsonObject{{"code", "G1-1"}, {"name", "VIP"}, {"parent", "G1"}},
                            QJsonObject{{"code", "G2"}, {"name", "거래처"}}};
    const QString bookFile = m_files.filePath(QStringLiteral("book.json"));
    QVERIFY(
        writeFile(bookFile, QJsonDocument(QJsonObject{{"groups", groups}, {"contacts", contacts}}).toJson()));

    // The balance pays for 30 messages.
    ScriptedPrompts prompts;
    MainWindow *w =
        pagestest::openPages(m_service, QStringLiteral("book1"), QStringLiteral("sms"), {"--money", "600"});
    QVERIFY(w);
    QCOMPARE(m_service.admin({"add-book", "--id", "book1", "--file", bookFile}), 0);
    MessagePanelRight *panel = sendtest::panelOf(w);
    GeneralSendTab *tab = panel->tab1;
    // The limit behind the later steps: 600 pays for 30 messages, so 20 each. Nine entries leave
    // 21, too few for the forty of 거래처.
    QCOMPARE(panel->sendable_count, 30);

    // What the dialog's script saw, checked after the dialog has closed. QVERIFY and QCOMPARE
    // leave a function with a bare return, which a lambda returning int can't use. The defaults
    // make a step that was not reached fail, with -1 standing apart from an empty list.
    struct Seen
    {
        bool ran = false;
        bool openAfterSelect = false, openAfterAll = false, openAfterRefusal = false;
        bool busyDuringAll = false;
        QStringList namesAfterSelect, namesAfterAll;
        int rowsAfterRefusal = -1;
        QString waitingAfterAll;
    } seen;
    // Runs while the click on btn_address further down is still being handled, so the locals it
    // captures by reference are alive throughout.
    prompts.pushDialog([&](QDialog &d) {
        auto *book = qobject_cast<AddressBookDialog *>(&d);
        if (!book)
            return int(QDialog::Rejected);
        seen.ran = true;
        book->show(); // as its modal run shows it

        // The newest three of the whole book, checked and added.
        QTest::mouseClick(book->btn_search, Qt::LeftButton);
        // Rows 0 to 2 are 무소속4, 무소속3 and 무소속2, and they reach the general list in that order.
        for (int r = 0; r < 3; ++r)
            book->row_check_box(r)->click();
        QTest::mouseClick(book->btn_select_add, Qt::LeftButton);
        seen.openAfterSelect = book->isVisible() && book->isEnabled();
        seen.namesAfterSelect = column(tab->model, 0);

        // The whole of 고객 > VIP.
        book->main_category->setCurrentIndex(book->main_category->findData(QStringLiteral("G1")));
        book->sub_category->setCurrentIndex(book->sub_category->findData(QStringLiteral("G1-1")));
        QTest::mouseClick(book->btn_search, Qt::LeftButton);
        QTest::mouseClick(book->btn_all_add, Qt::LeftButton);
        // The request runs on a worker, the dialog disabled under its overlay until the report.
        seen.busyDuringAll = !book->isEnabled() && book->loading->isVisible();
        // Waiting processes events, which lets the worker's report reach the dialog. After 20
        // seconds the script gives up, and the flags left at false fail the checks below.
        if (!QTest::qWaitFor([&] { return !book->job; }, 20000))
            return int(QDialog::Rejected);
        seen.openAfterAll = book->isVisible() && book->isEnabled();
        seen.namesAfterAll = column(tab->model, 0);
        seen.waitingAfterAll = panel->status_label1->text();

        // 거래처's forty do not fit in what is left.
        book->main_category->setCurrentIndex(book->main_category->findData(QStringLiteral("G2")));
        QTest::mouseClick(book->btn_search, Qt::LeftButton);
        QTest::mouseClick(book->btn_all_add, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !book->job; }, 20000))
            return int(QDialog::Rejected);
        seen.openAfterRefusal = book->isVisible() && book->isEnabled();
        // The refusal is for the batch as a whole: the list stays at 9 rows and is not topped up
        // with the 21 that would still fit.
        seen.rowsAfterRefusal = tab->model->rowCount();
        // Closing the book as rejected doesn't take back the rows already handed over; the numbers
        // are read from the list again at the end.
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(tab->btn_address, Qt::LeftButton);
    // Tells a dialog that never opened, or was of another type, from one whose steps went wrong.
    QVERIFY(seen.ran);

    QVERIFY(seen.openAfterSelect);
    QCOMPARE(seen.namesAfterSelect, (QStringList{"무소속4", "무소속3", "무소속2"}));
    QVERIFY(seen.busyDuringAll);
    QVERIFY(seen.openAfterAll);
    // The three from the first step stay on top, then come six of the eight VIP entries, newest
    // first: 귀빈6 is missing as the repeat and 귀빈5 as the landline.
    QCOMPARE(seen.namesAfterAll, (QStringList{"무소속4", "무소속3", "무소속2", "귀빈8", "귀빈7", "귀빈4",
                                              "귀빈3", "귀빈2", "귀빈1"}));
    QCOMPARE(seen.waitingAfterAll, waitingLabel(9));
    QVERIFY(seen.openAfterRefusal);
    QCOMPARE(seen.rowsAfterRefusal, 9);
    // One message per step, in order: three of three added, then six of eight with one wrong and
    // one repeated, then the refusal.
    QCOMPARE(prompts.messages(),
             (QStringList{batchNotice("3", "3", 0, 0), batchNotice("8", "6", 1, 1),
                          sendtest::notice(QStringLiteral("문자발송 가능건수가 부족합니다."))}));

    // The numbers as the general list writes them.
    QCOMPARE(column(tab->model, 1).mid(0, 4),
             (QStringList{"010-6200-0004", "010-6200-0003", "010-6200-0002", "010-6000-0008"}));
    // 30 sendable less the 9 in the list; the refused batch has not changed the figure.
    QCOMPARE(panel->status_label2->text(),
             QStringLiteral("전송 후 잔여건수 : <span style='color:red'>21</span>건"));
}

// Supplies main() with an application object. The moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPagesRecipients)
#include "test_pages_recipients.moc"
