// The send panel against the stand-in service: the counts, the checks before a send and their
// order, the confirmation and preview dialogs, the record that reaches the service, the report of
// the answer, every failure of the upload, and the worker's payload file and lifetime.
#include "config/cfg.h"
#include "config/kor.h"
#include "core/text/gzip.h"
#include "core/text/send_counts.h"
#include "core/text/send_record.h"
#include "lib/dialog/preview_dialog.h"
#include "lib/dialog/send_confirm_dialog.h"
#include "lib/editor_panel.h"
#include "lib/loading_widget.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "send_test_helpers.h"
#include "support/log_capture.h"
#include "ui/bottom_bar.h"
#include "ui/messagepanel_left.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/normal_send.h"
#include "ui/top_main_bar.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using Pairs = QVector<core::RecipientPair>;

// A panel test makes a fresh account and main window, fills the widgets, queues the answers to the
// coming dialogs in ScriptedPrompts, then clicks or calls the handler and reads back what the
// service stored. The answers must be queued first, because the dialog opens inside that click or
// call. Sends finish on a worker thread, so their results are awaited with QTRY macros, which keep
// the event loop turning.
class TestSendPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void counts_data();
    void counts();
    void checkOrder_data();
    void checkOrder();
    void confirmDialog();
    void confirmDialogOfAnyEditor();
    void previewGeneralList();
    void previewMergeList();

    void sendGeneralList();
    void sendMergeList();
    void mergeRowAllEmptyKeepsListsInStep();
    void answers_data();
    void answers();
    void uploadFailures_data();
    void uploadFailures();
    void payloadFileCannotBeWritten();
    void payloadFile();
    void hundredThousandRecipients();
    void largeUploadShowsMegabytes();
    void workerOutlivesThePanel();
    void closeDuringSendAsksFirst_data();
    void closeDuringSendAsksFirst();
    void busyWindowHoldsTheCountdown();
    void stalePayloadFilesGoAtStart();
    void payloadFileIsTheUsersOnly();

private:
    // A new account with its main window; the editor on `type` with the registered sender chosen.
    MainWindow *newWindow(const QString &type = QStringLiteral("sms"), const QStringList &extra = {},
                          StandInService *service = nullptr);
    static void fill(MessagePanelRight *panel, const QString &content, int senderIndex = 1);
    // Puts a merge table in the merge tab, as a load would, with the receiver entry chosen.
    static ExcelMergeTableModel *setMergeTable(MessagePanelRight *panel, const QVector<QStringList> &rows,
                                               const QStringList &headings, int receiver);
    static QStringList tempFiles();

    // Shared by the tests that need an ordinary service. Tests that need a misbehaving or slow one
    // start their own and pass it to newWindow().
    StandInService m_service;
    QString m_id;      // the latest account's id
    QString m_company; // and its company
    // Grows with every newWindow() call and is part of the id, so a test that counts the jobs of
    // m_id sees its own sends and not those of an earlier test on the same service.
    int m_accounts = 0;
};

// Requests are recorded because lastUpload() reads the raw upload back, with its parts, file name
// and bytes; the job list alone gives the decoded payload.
void TestSendPanel::initTestCase()
{
    registerWorkerTypes();
    QVERIFY2(m_service.start({QStringLiteral("--record-requests")}), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

// Runs after every test, also after a failed one. The environment is exported again because
// several tests point it at a service of their own, or at a dead port, and the next test must find
// m_service there.
void TestSendPanel::cleanup()
{
    testhelp::deleteProgramWindows();
    m_service.exportEnvironment();
}

// Logs a new account in and opens the editor on the given type. The account starts with 100000 in
// money and prices of 20, 30 and 60 for sms, lms and mms, which the expected balances below build
// on. Returns null when the account could not be made, so callers check the window before they use
// it.
MainWindow *TestSendPanel::newWindow(const QString &type, const QStringList &extra, StandInService *service)
{
    StandInService &s = service ? *service : m_service;
    m_id = QStringLiteral("sender%1").arg(++m_accounts);
    m_company = QStringLiteral("발송상사%1").arg(m_accounts);
    // The extra options come after the standard ones, so a repeated option overrides: the bulk
    // tests pass a second --money to afford their recipients.
    const QJsonObject user_data =
        sendtest::makeAccount(s, m_id,
                              QStringList{"--company", m_company, "--money", "100000", "--pay-sms", "20",
                                          "--pay-lms", "30", "--pay-mms", "60", "--sender", "01023456789"} +
                                  extra);
    if (user_data.isEmpty())
        return nullptr;
    MainWindow *w = sendtest::newMainWindow(user_data);
    w->main_content->load_widget(QStringLiteral("msg"), type);
    return w;
}

// Sets what every send needs from the left side: the text and a sender. Index 0 is the prompt, 1
// the account's registered number and 2 the entry that adds a number. The text is set with its
// signals on, so the panel reacts as it does to typing.
void TestSendPanel::fill(MessagePanelRight *panel, const QString &content, int senderIndex)
{
    MessagePanelLeft *left = panel->left_panel;
    left->content_edit->setPlainText(content);
    // Without its signal: choosing "발신번호 추가하기" would open the browser.
    const QSignalBlocker blocker(left->sender_combo);
    left->sender_combo->setCurrentIndex(senderIndex);
}

// The receiver entry counts from 1, since entry 0 is the prompt: with the headings 이름, 전화, 금액, a
// receiver of 2 means 전화, which is column 1 of the table. A receiver of 0 leaves the choice open.
// The tab is the parent of the model and so deletes it with itself.
ExcelMergeTableModel *TestSendPanel::setMergeTable(MessagePanelRight *panel, const QVector<QStringList> &rows,
                                                   const QStringList &headings, int receiver)
{
    ExcelMergeTab *tab = panel->tab2;
    auto *model = new ExcelMergeTableModel(rows, headings, tab);
    tab->model = model;
    tab->table->setModel(model);
    // Clearing and refilling the box would report a change of the current entry while the list is
    // half built. The blocker holds until the function returns, so the final choice is silent as
    // well.
    const QSignalBlocker blocker(tab->receiver_combo);
    tab->receiver_combo->clear();
    tab->receiver_combo->addItem(QStringLiteral("수신번호선택"));
    tab->receiver_combo->addItems(headings);
    tab->receiver_combo->setCurrentIndex(receiver);
    return model;
}

// The folder is looked up at every call and follows LOCALAPPDATA, so a test that redirects that
// variable must put it back before it asks for the files left in the usual place.
QStringList TestSendPanel::tempFiles()
{
    return QDir(get_appdata_dir(QStringLiteral("tempdata")))
        .entryList({QStringLiteral("plumpc_*")}, QDir::Files);
}

// ---- Counts -------------------------------------------------------------------------------------

void TestSendPanel::counts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonValue>("money");
    QTest::addColumn<QJsonValue>("price");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("labels"); // waiting, remaining, sendable
    // 100 / 9.9 is 10.1, which rounds up to 11; rounding down would give 10.
    QTest::newRow("ceiling") << "sms" << QJsonValue("100") << QJsonValue("9.9") << 0
                             << QStringList{"0", "11", "11"};
    QTest::newRow("all used") << "sms" << QJsonValue("100") << QJsonValue("9.9") << 11
                              << QStringList{"11", "0", "11"};
    // 11 sendable less 12 waiting would be -1, and the label shows 0. This row also gives the
    // money and the price as numbers instead of text.
    QTest::newRow("never below 0") << "sms" << QJsonValue(100) << QJsonValue(9.9) << 12
                                   << QStringList{"12", "0", "11"};
    // The price is taken from the type on show: 100 / 20 is 5, and with 2 waiting 3 remain.
    QTest::newRow("long message price")
        << "lms" << QJsonValue("100") << QJsonValue("20") << 2 << QStringList{"2", "3", "5"};
    // At a price of 1 the balance is the count itself: 12,345,678 less 1,234 is 12,344,444, with
    // separators in all three labels.
    QTest::newRow("separators") << "mms" << QJsonValue("12345678") << QJsonValue("1") << 1234
                                << QStringList{"1,234", "12,344,444", "12,345,678"};
    // A price of 0 must not be divided by: it counts as nothing sendable. A price that is absent
    // or not a number, and a balance that is not a number, end the same way.
    QTest::newRow("price 0") << "sms" << QJsonValue("100") << QJsonValue("0") << 1
                             << QStringList{"1", "0", "0"};
    QTest::newRow("price missing") << "sms" << QJsonValue("100") << QJsonValue(QJsonValue::Undefined) << 0
                                   << QStringList{"0", "0", "0"};
    QTest::newRow("price not a number")
        << "sms" << QJsonValue("100") << QJsonValue("무료") << 0 << QStringList{"0", "0", "0"};
    QTest::newRow("balance not a number")
        << "sms" << QJsonValue("많음") << QJsonValue("20") << 0 << QStringList{"0", "0", "0"};
}

// Works on the panel's own copies of the price and the balance, so no request is needed to try odd
// values. The recipients go straight into the model, which leaves update_status_info() as the call
// under test.
void TestSendPanel::counts()
{
    QFETCH(QString, type);
    QFETCH(QJsonValue, money);
    QFETCH(QJsonValue, price);
    QFETCH(int, rows);
    QFETCH(QStringList, labels);
    MainWindow *w = newWindow(type);
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    Pairs pairs;
    // The index is padded to four digits, so that every number has eleven digits and is distinct:
    // i = 7 gives 01044440007.
    for (int i = 0; i < rows; ++i)
        pairs.append({QString(), QStringLiteral("0104444%1").arg(i, 4, 10, QLatin1Char('0'))});
    panel->tab1->model->appendRecipients(pairs);
    // Undefined stands for a key that is not there at all, so the key is taken out of the account
    // data. The key is built from the type, as in pay_sms.
    if (price.isUndefined())
        panel->user_data.remove(QStringLiteral("pay_") + type);
    else
        panel->user_data[QStringLiteral("pay_") + type] = price;
    panel->money = money;
    // Capturing starts after the setup, so the exact comparison of the info messages at the end
    // covers this one update and proves that it logs a single line.
    LogCapture log;
    panel->update_status_info();
    const QString red = QStringLiteral("<span style='color:red'>%1</span>건");
    QCOMPARE(panel->status_label1->text(), QStringLiteral("발송대기 건수 : ") + red.arg(labels[0]));
    QCOMPARE(panel->status_label2->text(), QStringLiteral("전송 후 잔여건수 : ") + red.arg(labels[1]));
    QCOMPARE(panel->status_label3->text(), QStringLiteral("전송 가능 건수 : ") + red.arg(labels[2]));
    QCOMPARE(log.messages(LogLevel::Info), QStringList{QStringLiteral("현재 선택한 메시지 유형 : ") + type});
}

// ---- Checks before a send -----------------------------------------------------------------------

void TestSendPanel::checkOrder_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("sender"); // 0 the prompt, 1 the registered number, 2 "발신번호 추가하기"
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("rows");       // general rows, or merge rows (-1: no merge table)
    QTest::addColumn<int>("receiver");   // merge receiver entry
    QTest::addColumn<QString>("notice"); // empty: the confirmation dialog comes
    const QString sender =
        QStringLiteral("발신번호를 선택해주세요.\n등록된 번호가 없을시 발신자번호를 추가해주세요.");
    const QString content = QStringLiteral("문자내용을 입력해주세요.");
    const QString none = QStringLiteral("보낼사람 목록이 없습니다.");
    const QString web = QStringLiteral("[Web발신] 단어는 통신사에서 자동으로 붙는 단어입니다.\n"
                                       "[Web발신] 단어는 별도로 넣지 않으셔도 됩니다.");
    // Here the sender, the content and the list are all wanting, and the sender is asked for
    // first.
    QTest::newRow("no sender and no content") << "sms" << 0 << "" << false << 0 << 0 << 0 << sender;
    // The entry that adds a number is a line of the box like the others, but it is not a number to
    // send from, so it gets the same notice as the prompt.
    QTest::newRow("the add-a-number entry") << "sms" << 2 << "안녕" << false << 0 << 1 << 0 << sender;
    QTest::newRow("no content") << "sms" << 1 << "" << false << 0 << 0 << 0 << content;
    // Both the text and the image are wanting; the text is asked for first.
    QTest::newRow("MMS without content or image") << "mms" << 1 << "" << false << 0 << 1 << 0 << content;
    QTest::newRow("MMS without image")
        << "mms" << 1 << "안녕" << false << 0 << 1 << 0 << QStringLiteral("이미지를 첨부해주세요.");
    QTest::newRow("empty general list") << "sms" << 1 << "안녕" << false << 0 << 0 << 0 << none;
    QTest::newRow("merge tab without table") << "sms" << 1 << "안녕" << false << 1 << -1 << 0 << none;
    QTest::newRow("merge table without rows") << "lms" << 1 << "안녕" << false << 1 << 0 << 1 << none;
    // The content carries the web mark too, yet the notice is about the receiver: the mark is
    // looked at after the receiver.
    QTest::newRow("merge without receiver") << "lms" << 1 << "안녕 [WEB발신]" << false << 1 << 2 << 0
                                            << QStringLiteral("수신번호를 선택해주세요.");
    QTest::newRow("web mark") << "sms" << 1 << "안녕 [WEB발신]" << false << 0 << 1 << 0 << web;
    // The mark is found whatever the case of its Latin letters, and in the merge tab as well.
    QTest::newRow("web mark, any case") << "lms" << 1 << "[wEb발신]" << false << 1 << 2 << 2 << web;
    // Content is compared with the empty text and not trimmed first, so three blanks pass and the
    // confirmation comes.
    QTest::newRow("blanks are content") << "sms" << 1 << "   " << false << 0 << 1 << 0 << QString();
    QTest::newRow("MMS with an image") << "mms" << 1 << "안녕" << true << 0 << 1 << 0 << QString();
    QTest::newRow("merge ready") << "lms" << 1 << "<<이름>>님" << false << 1 << 2 << 2 << QString();
}

// Runs one row up to the first dialog. Exactly one must appear: a notice, or the confirmation when
// every check has passed. The confirmation is then cancelled, so no row reaches the service.
void TestSendPanel::checkOrder()
{
    QFETCH(QString, type);
    QFETCH(int, sender);
    QFETCH(QString, content);
    QFETCH(bool, image);
    QFETCH(int, tab);
    QFETCH(int, rows);
    QFETCH(int, receiver);
    QFETCH(QString, notice);
    MainWindow *w = newWindow(type);
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    panel->tabs->setCurrentIndex(tab);
    if (tab == 0) {
        Pairs pairs;
        for (int i = 0; i < rows; ++i)
            pairs.append({QString(), QStringLiteral("0105555%1").arg(i, 4, 10, QLatin1Char('0'))});
        // The number of rows may be 0, which leaves the list empty and tests just that notice.
        panel->tab1->model->appendRecipients(pairs);
    } else if (rows >= 0) {
        QVector<QStringList> table;
        for (int i = 0; i < rows; ++i)
            table.append({QStringLiteral("이름%1").arg(i),
                          QStringLiteral("0106666%1").arg(i, 4, 10, QLatin1Char('0'))});
        setMergeTable(panel, table, {QStringLiteral("이름"), QStringLiteral("전화")}, receiver);
    }
    fill(panel, content, sender);
    // The image goes in the third slot with the first two empty: one name in any position must be
    // enough for the image check.
    if (image)
        panel->left_panel->filename[2] = QStringLiteral("mms_20240101000000_abc.jpg");

    ScriptedPrompts prompts;
    prompts.pushReject(); // the confirmation, if it comes: cancelled
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    // A second prompt would mean that the checks went on after the first one had failed.
    QCOMPARE(prompts.shown().size(), 1);
    if (notice.isEmpty()) {
        QCOMPARE(prompts.shown().first().className, QStringLiteral("SendConfirmDialog"));
    } else {
        QCOMPARE(prompts.messages(), QStringList{sendtest::notice(notice)});
    }
    // Nothing is sent, and nothing stays disabled.
    QVERIFY(!panel->thread);
    QVERIFY(w->isEnabled());
    QCOMPARE(sendtest::jobsOf(m_service, m_id).size(), 0);
}

// Follows the texts of the confirmation from the widgets to the labels, first with every optional
// line present, then with none of them. The panel keeps its recipients and text when the type
// changes, so the second half needs no new setup.
void TestSendPanel::confirmDialog()
{
    MainWindow *w = newWindow(QStringLiteral("mms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    MessagePanelLeft *left = panel->left_panel;
    Pairs pairs;
    for (int i = 0; i < 1234; ++i)
        pairs.append({QString(), QStringLiteral("0107777%1").arg(i, 4, 10, QLatin1Char('0'))});
    panel->tab1->model->appendRecipients(pairs);
    fill(panel, QStringLiteral("사진 보냅니다"));
    // Two of the three slots are filled, with a gap between them; the dialog must count the names
    // that are set and say 2.
    left->filename[0] = QStringLiteral("mms_a.jpg");
    left->filename[2] = QStringLiteral("mms_c.jpg");
    left->chk_reserve->setChecked(true);
    left->date_edit->setText(QStringLiteral("2030-01-02"));
    // Entries 9 and 5 of the hour and minute boxes read 09 and 05, which is how they appear in the
    // reservation line.
    left->hour_combo->setCurrentIndex(9);
    left->min_combo->setCurrentIndex(5);
    left->chk_split->setChecked(true);

    ScriptedPrompts prompts;
    QStringList lines;
    QString notice, title;
    QSize size, buttonSize;
    QStringList buttons;
    // The values are copied out while the dialog is open and compared after handle_send() has
    // returned, so the dialog is always answered before a comparison can end the test.
    prompts.pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<SendConfirmDialog *>(&d);
        title = d.windowTitle();
        size = d.size();
        for (QLabel *l : dialog->info_labels)
            lines << l->text();
        notice = dialog->notice_label->text();
        buttons << dialog->btn_send->text() << dialog->btn_cancel->text();
        buttonSize = dialog->btn_send->size();
        dialog->btn_cancel->click();
        return d.result();
    });
    panel->handle_send();
    QCOMPARE(title, QStringLiteral("Plumora 발송 확인"));
    QCOMPARE(size, QSize(450, 350));
    // The count stands here without a separator, 1234, unlike in the labels of the panel. The
    // split line shows the boxes as they were, 10 minutes and 1000 people, since the test ticks
    // the split box and leaves its values alone.
    QCOMPARE(lines,
             (QStringList{"[발송유형] <span style='color:red'>멀티발송</span>",
                          "[발송건수] <span style='color:red'>1234</span>건", "[발신번호] 010-2345-6789",
                          "[발송이미지] 2 건", "[예약발송] 2030-01-02 09시 05분 예약",
                          "[분할발송] 10분간격으로 1000명씩 전송"}));
    QCOMPARE(notice, QStringLiteral("정말 메시지를 전송하시겠습니까?\n"
                                    "* 광고 문자는 반드시 (광고) 와 무료거부 표기를 지켜서 발송해야 하며\n"
                                    "  불법스팸(대출,도박,성인,약품 등)문자는 발송 불가합니다.\n"
                                    "  이를 어길 시 발생되는 모든 책임은 발송자 본인에게 있습니다."));
    QCOMPARE(buttons, (QStringList{"발송하기", "취소하기"}));
    QCOMPARE(buttonSize, QSize(120, 40));
    QVERIFY(!panel->thread); // cancelled

    // Without reservation and split, and for another type, those lines are not there.
    left->chk_reserve->setChecked(false);
    left->chk_split->setChecked(false);
    // Both image names are still set after the change to sms, yet the image line must go: it
    // depends on the type and not on the names.
    w->main_content->load_widget(QStringLiteral("msg"), QStringLiteral("sms"));
    lines.clear();
    prompts.pushDialog([&](QDialog &d) {
        for (QLabel *l : qobject_cast<SendConfirmDialog *>(&d)->info_labels)
            lines << l->text();
        return int(QDialog::Rejected);
    });
    panel->handle_send();
    QCOMPARE(lines,
             (QStringList{"[발송유형] <span style='color:red'>단문발송</span>",
                          "[발송건수] <span style='color:red'>1234</span>건", "[발신번호] 010-2345-6789"}));
}

// Shows that the dialog depends on the EditorPanel interface and not on the panel class. Anything
// it needs has to come through sendSummary() or the accessors implemented here.
void TestSendPanel::confirmDialogOfAnyEditor()
{
    // The dialog reads only what EditorPanel gives: a stand-in editor serves as well as the panel,
    // and its texts stay texts inside the rich-text lines.
    struct Editor final : EditorPanel
    {
        QWidget widget;
        // Mutable because the const accessors below hand out plain pointers to these widgets.
        mutable KoreanLineEdit title;
        mutable KoreanPlainTextEdit content;
        QStringList names{QString(), QString(), QString()};
        QStringList paths{QString(), QString(), QString()};
        QWidget *editorWidget() override { return &widget; }
        QString editorUsercode() const override { return QStringLiteral("u1"); }
        KoreanLineEdit *titleEditor() const override { return &title; }
        KoreanPlainTextEdit *contentEditor() const override { return &content; }
        QStringList &imageNames() override { return names; }
        QStringList &imagePaths() override { return paths; }
        SendSummary sendSummary() const override
        {
            SendSummary s;
            s.panel_type = QStringLiteral("mms");
            // The angle brackets are the point of this sender: the lines are rich text, so an
            // unescaped name would be read as a tag and vanish from the label. It has to arrive as
            // &lt;대표&gt;.
            s.sender = QStringLiteral("010-1234-5678 <대표>");
            s.attached_images = 2;
            s.reserve = true;
            s.reserve_date = QStringLiteral("2026-12-24");
            s.reserve_hour = QStringLiteral("09");
            s.reserve_minute = QStringLiteral("05");
            s.split = true;
            s.split_per_min = QStringLiteral("5");
            s.split_per_person = QStringLiteral("100");
            return s;
        }
    } editor;
    SendConfirmDialog dialog(&editor, 3);
    QStringList lines;
    for (QLabel *l : dialog.info_labels)
        lines << l->text();
    QCOMPARE(lines,
             (QStringList{
                 QStringLiteral("[발송유형] <span style='color:red'>%1발송</span>").arg(cfg::MSGTYPE("mms")),
                 QStringLiteral("[발송건수] <span style='color:red'>3</span>건"),
                 QStringLiteral("[발신번호] 010-1234-5678 &lt;대표&gt;"), QStringLiteral("[발송이미지] 2 건"),
                 QStringLiteral("[예약발송] 2026-12-24 09시 05분 예약"),
                 QStringLiteral("[분할발송] 5분간격으로 100명씩 전송")}));
    // Without an editor there is nothing to describe: the dialog is still built, just without info
    // lines.
    QVERIFY(SendConfirmDialog(nullptr, 3).info_labels.isEmpty());
}

// Covers three stages on one panel: an empty list gives a notice instead of a dialog, two rows
// give two samples, and a longer list shows where the samples stop.
void TestSendPanel::previewGeneralList()
{
    MainWindow *w = newWindow(QStringLiteral("mms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    ScriptedPrompts prompts;
    panel->handle_preview();
    QCOMPARE(prompts.messages(),
             QStringList{sendtest::notice(QStringLiteral("미리보기할 목록이 없습니다."))});

    fill(panel, QStringLiteral("[이름]님, [이름]님의 차례입니다"));
    panel->left_panel->filename[1] = QStringLiteral("mms_b.jpg");
    panel->tab1->model->appendRecipients({{"홍길동", "01011112222"}, {"", "01033334444"}});
    // Forgets the notice and anything shown while the rows went in, so what follows starts from an
    // empty record.
    prompts.clear();
    QStringList samples, lines;
    QString title;
    bool readOnly = true;
    QList<int> widths;
    prompts.pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<PreviewDialog *>(&d);
        title = d.windowTitle();
        for (KoreanPlainTextEdit *e : dialog->sample_edits) {
            samples << e->toPlainText();
            readOnly = readOnly && e->isReadOnly();
            // Equal minimum and maximum widths mean a fixed width. Two samples put four values
            // into the list, which is why four times 230 is expected.
            widths << e->minimumWidth() << e->maximumWidth();
        }
        for (QLabel *l : dialog->info_labels)
            lines << l->text();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(panel->btn_preview, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Plumora 미리보기"));
    QVERIFY(readOnly);
    QCOMPARE(widths, (QList<int>{230, 230, 230, 230}));
    // Every [이름] in the text is replaced, not just the first. A recipient without a name gets the
    // empty text in its place, which leaves 님, 님의.
    QCOMPARE(samples, (QStringList{"홍길동님, 홍길동님의 차례입니다", "님, 님의 차례입니다"}));
    // The preview has no image line.
    QCOMPARE(lines,
             (QStringList{"[발송유형] <span style='color:red'>멀티발송</span>",
                          "[발송건수] <span style='color:red'>2</span>건", "[발신번호] 010-2345-6789"}));

    // Only the first three rows are looked at; one whose number was emptied gives no sample.
    panel->tab1->model->appendRecipients({{"셋", "01055556666"}, {"넷", "01077778888"}});
    // Column 1 is the number. The rows are now 홍길동, one without a number, 셋 and 넷: the first three
    // are looked at, the second of them drops out, and 넷 does not move up to fill the gap.
    panel->tab1->model->setData(panel->tab1->model->index(1, 1), QString());
    samples.clear();
    prompts.pushDialog([&](QDialog &d) {
        for (KoreanPlainTextEdit *e : qobject_cast<PreviewDialog *>(&d)->sample_edits)
            samples << e->toPlainText();
        return int(QDialog::Accepted);
    });
    panel->handle_preview();
    QCOMPARE(samples, (QStringList{"홍길동님, 홍길동님의 차례입니다", "셋님, 셋님의 차례입니다"}));
}

// Merge samples are limited differently from the general list: empty rows are passed over and
// three finished texts are shown. The general list takes three rows and then drops those without a
// number.
void TestSendPanel::previewMergeList()
{
    MainWindow *w = newWindow(QStringLiteral("lms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    panel->tabs->setCurrentIndex(1);
    ExcelMergeTableModel *model = setMergeTable(panel,
                                                {{"홍", "01011112222", "1,000"},
                                                 {"", "", ""},
                                                 {"김", "01033334444", "2,000"},
                                                 {"박", "01055556666", "3,000"},
                                                 {"최", "01077778888", "4,000"}},
                                                {"이름", "전화", "금액"}, 2);
    fill(panel, QStringLiteral("<<이름>>님 <<금액>>원 [이름]"));
    ScriptedPrompts prompts;
    panel->handle_preview();
    // The receiver is chosen but no heading is ticked, so there is nothing to replace and the
    // preview refuses with a notice.
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(QStringLiteral(
                                     "체크된 제목이 없습니다.<br />치환하고 싶은 제목을 체크해주세요."))});

    // Columns 0 and 2 are 이름 and 금액, the two named in the text. The number column stays unticked,
    // as it serves as the receiver and not as a text.
    model->toggleHeaderCheck(0);
    model->toggleHeaderCheck(2);
    QStringList samples, lines;
    prompts.pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<PreviewDialog *>(&d);
        for (KoreanPlainTextEdit *e : dialog->sample_edits)
            samples << e->toPlainText();
        for (QLabel *l : dialog->info_labels)
            lines << l->text();
        return int(QDialog::Accepted);
    });
    panel->handle_preview();
    // The empty second row yields no text, so the three samples come from rows 1, 3 and 4. The
    // single-bracket [이름] belongs to the general list and stays as typed.
    QCOMPARE(samples, (QStringList{"홍님 1,000원 [이름]", "김님 2,000원 [이름]", "박님 3,000원 [이름]"}));
    // The count in the dialog is the number of table rows, 5, with the empty one included; it is
    // not the number of texts that would go out.
    QCOMPARE(lines.value(1), QStringLiteral("[발송건수] <span style='color:red'>5</span>건"));
}

// ---- Sends that reach the service ---------------------------------------------------------------

namespace {

// The newest request on the send path as the service recorded it, or an empty object when there
// was none. An empty answer is thus a valid state, and comparing two results shows whether an
// upload took place in between.
QJsonObject lastUpload(const StandInService &service)
{
    const QJsonArray requests =
        QJsonDocument::fromJson(
            testhelp::runAdmin(service, {"requests", "--path", "/flatformconn/sendsms.php", "--last", "1"}))
            .array();
    return requests.isEmpty() ? QJsonObject() : requests.first().toObject();
}

QString balanceLabel(const QString &company, const QString &amount)
{
    return company + QStringLiteral("님의 잔액 : ") + amount + QStringLiteral(" 원");
}

} // namespace

// The full path of a general send: table, confirmation, record, upload, answer, report. The four
// rows are chosen so that each shows one treatment: a name to trim, a number emptied by hand, a
// number on the reject list, and a repeated number with the name nan.
void TestSendPanel::sendGeneralList()
{
    MainWindow *w = newWindow(QStringLiteral("sms"));
    QVERIFY(w);
    QVERIFY(!testhelp::runAdmin(m_service, {"add-reject", "--id", m_id, "--phone", "01033334444"}).isNull());
    MessagePanelRight *panel = sendtest::panelOf(w);
    MessagePanelLeft *left = panel->left_panel;
    ScriptedPrompts prompts;
    panel->tab1->add_row_table(
        {{" 김 ", "01011112222"}, {"이", "01099990000"}, {"박", "01033334444"}, {"nan", "01011112222"}}, 4,
        4);
    panel->tab1->model->setData(panel->tab1->model->index(1, 1), QStringLiteral("  ")); // emptied by hand
    fill(panel, QStringLiteral("[이름]님 안녕하세요"));
    left->title_edit->setText(QStringLiteral("숨은 제목")); // hidden for SMS, sent all the same
    // Ticking and unticking leaves a date and time in the fields, so a record built from the
    // fields without asking the box would carry a reservation.
    left->chk_reserve->setChecked(true);
    left->chk_reserve->setChecked(false); // the fields keep a date and time; none is sent
    panel->chk_save_phone->setChecked(true);
    panel->tab2->chk_same_phone->setChecked(true); // the merge tab's box counts for every send
    prompts.clear();

    LogCapture log;
    QStringList confirmLines;
    prompts.pushDialog([&](QDialog &d) {
        for (QLabel *l : qobject_cast<SendConfirmDialog *>(&d)->info_labels)
            confirmLines << l->text();
        return int(QDialog::Accepted);
    });
    // Notes how the window and the overlay stand at the moment the report opens. Looking
    // afterwards could not tell whether the window had been freed before the report or after it.
    sendtest::AtNotice at;
    sendtest::watchNotice(prompts, at, w, panel->loading);
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    // handle_send() has come back while the worker runs; from here until the report the window
    // stays disabled under the overlay.
    QVERIFY(!w->isEnabled());
    QVERIFY(panel->loading->isVisible());
    // The record is made on the worker from what the widgets held at "발송하기": nothing done to
    // them from now on reaches it.
    panel->tab1->model->setData(panel->tab1->model->index(0, 0), QStringLiteral("나중"));
    panel->tab1->model->removeRow(2);
    left->title_edit->setText(QStringLiteral("나중 제목"));
    left->content_edit->setPlainText(QStringLiteral("나중 내용"));
    // Waiting this way runs the event loop, which the worker's signals need to reach the panel; a
    // plain sleep would hold them back until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(at.seen, 20000);
    QVERIFY(at.windowEnabled);
    QVERIFY(!at.overlayVisible);
    // The confirmation counts table rows, 4, and the row with the blank number is among them. It
    // drops out when the record is made, so the service receives 3.
    QCOMPARE(confirmLines.value(1), QStringLiteral("[발송건수] <span style='color:red'>4</span>건"));
    left->content_edit->setPlainText(QStringLiteral("[이름]님 안녕하세요"));

    core::SendRecord expected;
    expected.msgtype = 1;
    expected.sendernum = QStringLiteral("01023456789");
    // Blank numbers are dropped, and the rest are formatted with hyphens in table order. The
    // repeated number stays, as allowphone is Y.
    expected.phone = QStringList{"010-1111-2222", "010-3333-4444", "010-1111-2222"};
    // Names keep step with the numbers: 김 is trimmed, the name of the dropped row goes with it,
    // and nan, the mark of an empty spreadsheet cell, becomes an empty name.
    expected.name = QStringList{"김", "박", ""};
    expected.msgtitle = QStringLiteral("숨은 제목");
    expected.msgcontent = QStringLiteral("[이름]님 안녕하세요");
    expected.allowphone = QStringLiteral("Y");
    expected.adddiary = QStringLiteral("Y");
    const QJsonArray jobs = sendtest::jobsOf(m_service, m_id);
    QCOMPARE(jobs.size(), 1);
    const QJsonObject job = jobs.first().toObject();
    // Compared as bytes and not as parsed JSON, so the order of the keys and the way values are
    // written count too.
    QCOMPARE(job.value("payload").toString().toUtf8(), core::serializeSendRecord(expected));
    QCOMPARE(job.value("payload_keys").toVariant().toStringList(), core::sendRecordKeys());

    // The upload as the service received it: four parts in order, the file gzip at level 9.
    const QJsonObject request = lastUpload(m_service);
    QStringList names;
    for (const QJsonValue &p : request.value("parts").toArray())
        names << p.toObject().value("name").toString();
    QCOMPARE(names, (QStringList{"mode", "datamode", "usercode", "msgfile"}));
    QCOMPARE(request.value("fields").toArray(),
             (QJsonArray{QJsonArray{"mode", "send"}, QJsonArray{"datamode", "zip"},
                         QJsonArray{"usercode", panel->user_data.value("usercode")}}));
    const QJsonObject file = request.value("parts").toArray().at(3).toObject();
    QVERIFY2(QRegularExpression(QStringLiteral("^plumpc_%1_\\d{8}_\\d{6}\\.txt$")
                                    .arg(panel->user_data.value("usercode").toString()))
                 .match(file.value("filename").toString())
                 .hasMatch(),
             qPrintable(file.value("filename").toString()));
    QCOMPARE(file.value("content_type").toString(), QStringLiteral("application/json"));
    // Building the payload a second time must give the same bytes, so the compression may put
    // nothing into the file that changes between runs, such as the current time.
    QCOMPARE(QByteArray::fromBase64(file.value("data_base64").toString().toLatin1()),
             core::buildSendPayload(expected));

    // Reported: the service's counts (a rejected number also counts as "기타"), with the balance
    // refreshed first and both lists emptied.
    const QString lf20 = QLatin1Char('\n') + QString(20, QLatin1Char(' '));
    const QString report = QStringLiteral("총 3 중 2 건이 발송 되었습니다.<br />") + lf20 +
                           "(중복번호 : 0건, 비정상번호 : 0건, " + lf20 +
                           "수신거부 : 1건, 기타 : 1건)<br />" + lf20 +
                           "성공여부는 발송 결과를 이용해 주세요.\n" + QString(16, QLatin1Char(' '));
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(report)});
    QVERIFY(log.messages(LogLevel::Info).contains(report));
    QVERIFY(log.messages(LogLevel::Info).contains(m_id + QStringLiteral(" 메시지 발송 시작")));
    // Two messages went out at 20 each: 100,000 less 40 is 99,960. The rejected number costs
    // nothing.
    QCOMPARE(w->top_bar->user_label->text(), balanceLabel(m_company, QStringLiteral("99,960")));
    QCOMPARE(jsonText(panel->money), QStringLiteral("99960"));
    QCOMPARE(panel->tab1->model->rowCount(), 0);
    QVERIFY(!panel->chk_save_phone->isChecked());
    // The box that saves the numbers applies to one send and is cleared after it; the box for
    // repeated numbers is a setting and stays.
    QVERIFY(panel->tab2->chk_same_phone->isChecked());
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("[이름]님 안녕하세요"));
    // The label follows the new balance: 99,960 / 20 is 4,998. The old balance would still give
    // 5,000.
    QCOMPARE(panel->status_label3->text(),
             QStringLiteral("전송 가능 건수 : <span style='color:red'>4,998</span>건"));
    // The report can appear while the worker is still on its last steps, so the check for
    // left-over files waits until the thread has ended.
    QTRY_VERIFY(panel->thread->isFinished());
    QCOMPARE(tempFiles(), QStringList());
}

// A merge send carries one finished text per row next to the original template, and the two lists
// belong together by position.
void TestSendPanel::sendMergeList()
{
    MainWindow *w = newWindow(QStringLiteral("lms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    panel->tabs->setCurrentIndex(1);
    ExcelMergeTableModel *model = setMergeTable(
        panel, {{"홍", " 010-1111-2222 ", "1,000"}, {"김", "01033334444", "2,000"}, {"박", "", "3,000"}},
        {"이름", "전화", "금액"}, 2);
    model->toggleHeaderCheck(0);
    model->toggleHeaderCheck(2);
    fill(panel, QStringLiteral("<<이름>>님 <<금액>>원"));
    panel->left_panel->title_edit->setText(QStringLiteral("안내"));
    ScriptedPrompts prompts;
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 1, 20000);

    core::SendRecord expected;
    expected.msgtype = 2;
    expected.sendernum = QStringLiteral("01023456789");
    // Merge numbers are trimmed but not reformatted, so one keeps its hyphens and the other has
    // none. The empty cell stays as an empty entry: dropping it would shift the numbers against
    // the three texts.
    expected.phone = QStringList{"010-1111-2222", "01033334444", ""}; // by position, the empty cell too
    expected.msgtitle = QStringLiteral("안내");
    expected.msgcontent = QStringLiteral("<<이름>>님 <<금액>>원");
    expected.msgcontents = QStringList{"홍님 1,000원", "김님 2,000원", "박님 3,000원"};
    const QJsonArray jobs = sendtest::jobsOf(m_service, m_id);
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().toObject().value("payload").toString().toUtf8(),
             core::serializeSendRecord(expected));
    // The service counts three entries and sends two, as the one with an empty number cannot go
    // out.
    QVERIFY2(prompts.messages().first().contains(QStringLiteral("총 3 중 2 건이 발송 되었습니다.")),
             qPrintable(prompts.messages().first()));
}

// A row emptied in the table after the receiver was chosen gives no text: it gives no number either,
// or every later text would go to the person of the row before it.
void TestSendPanel::mergeRowAllEmptyKeepsListsInStep()
{
    MainWindow *w = newWindow(QStringLiteral("lms"));
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    panel->tabs->setCurrentIndex(1);
    // The empty rows stand in the middle and at the end. The middle one is what would shift the
    // lists: were its number kept while its text is dropped, the text for 김 would meet the empty
    // number.
    ExcelMergeTableModel *model = setMergeTable(panel,
                                                {{"홍", "01011112222", "1,000"},
                                                 {"", "", ""},
                                                 {"김", "01033334444", "2,000"},
                                                 {"", "", "3,000"}, // not all empty: a text, an empty number
                                                 {"", "", ""}},
                                                {"이름", "전화", "금액"}, 2);
    model->toggleHeaderCheck(0);
    model->toggleHeaderCheck(2);
    fill(panel, QStringLiteral("<<이름>>님 <<금액>>원"));
    const QStringList texts{"홍님 1,000원", "김님 2,000원", "님 3,000원"};
    const QStringList numbers{"01011112222", "01033334444", ""};
    // Checked on the two methods directly before the send, so a failure shows which of the lists
    // is off before the payload is compared.
    QCOMPARE(panel->get_final_messages(), texts);
    QCOMPARE(panel->get_tab2_name_phone_list().second, numbers);

    ScriptedPrompts prompts;
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 1, 20000);
    const QJsonArray jobs = sendtest::jobsOf(m_service, m_id);
    QCOMPARE(jobs.size(), 1);
    const QJsonObject payload =
        QJsonDocument::fromJson(jobs.first().toObject().value("payload").toString().toUtf8()).object();
    QCOMPARE(payload.value("phone").toVariant().toStringList(), numbers);
    QCOMPARE(payload.value("msgcontents").toVariant().toStringList(), texts);
}

// The answers are handed to the panel as the worker would deliver them. An acceptance needs HTTP
// 200 and the number 200 as code; anything else leaves the lists, the box and the balance alone,
// so that the user can try again.
void TestSendPanel::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("accepted"); // lists emptied, box unticked, balance refreshed
    const QString lf20 = QLatin1Char('\n') + QString(20, QLatin1Char(' '));
    // Sent is the total less the failures: 1,234 less 34 is 1,200. The last figure is the failures
    // less the repeated and the invalid numbers, 34 - 10 - 20 = 4; the 3 rejected numbers are not
    // taken off and so are counted in both places.
    QTest::newRow("counts")
        << R"({"code":200,"total":1234,"fail":34,"samenumber":10,"notnumber":20,"denyphone":3,"http_code":200})"
        << QStringLiteral("총 1,234 중 1,200 건이 발송 되었습니다.<br />") + lf20 +
               "(중복번호 : 10건, 비정상번호 : 20건, " + lf20 + "수신거부 : 3건, 기타 : 4건)<br />" + lf20 +
               "성공여부는 발송 결과를 이용해 주세요.\n" + QString(16, QLatin1Char(' '))
        << true;
    // Without a total no counts can be reported, but the request has been accepted, so the lists
    // are emptied as after a full report.
    QTest::newRow("accepted without counts")
        << R"({"code":200,"fail":0,"http_code":200})"
        << "발송 요청이 접수되었습니다.<br />성공여부는 발송 결과를 이용해 주세요." << true;
    QTest::newRow("refusal")
        << R"({"code":401,"msg":"잔액이 부족합니다.<br />충전 후 이용하세요","http_code":200})"
        << "잔액이 부족합니다.<br />충전 후 이용하세요" << false;
    // The code is the text 200 and not the number, and that must not pass for an acceptance,
    // although a total is there as well.
    QTest::newRow("code as text is a refusal") << R"({"code":"200","msg":"거절","total":1,"http_code":200})"
                                               << "거절" << false;
    QTest::newRow("refusal without msg") << R"({"code":403,"http_code":200})"
                                         << "발송이 거부되었습니다. (code : 403)" << false;
    QTest::newRow("no code, no msg") << R"({"http_code":200})"
                                     << "발송이 거부되었습니다." << false;
    // The HTTP status is looked at before the code: the code claims success here, and the notice
    // is still about the response.
    QTest::newRow("not HTTP 200") << R"({"code":200,"http_code":500})"
                                  << "문자발송 서버 응답 오류: 500" << false;
}

// Calls on_send_finished() without a worker, which allows answers that would be hard to get from a
// service.
void TestSendPanel::answers()
{
    QFETCH(QString, answer);
    QFETCH(QString, notice);
    QFETCH(bool, accepted);
    MainWindow *w = newWindow();
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    ScriptedPrompts prompts;
    panel->tab1->add_row_table({{"가", "01011112222"}}, 1, 1);
    panel->chk_save_phone->setChecked(true);
    // Changes the balance at the service behind the panel's back. The label then tells whether a
    // refresh took place: 777 if it did, 100,000 if it did not.
    QVERIFY(!testhelp::runAdmin(m_service, {"set-money", "--id", m_id, "--money", "777"}).isNull());
    prompts.clear();
    // Puts the window in the state it has during a send, so that there is something for the answer
    // to undo before the notice opens.
    w->setEnabled(false);
    panel->loading->showLoading();
    sendtest::AtNotice at;
    sendtest::watchNotice(prompts, at, w, panel->loading);
    panel->on_send_finished(QJsonDocument::fromJson(answer.toUtf8()).object());
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(notice)});
    QVERIFY(at.windowEnabled);
    QVERIFY(!at.overlayVisible);
    QCOMPARE(panel->tab1->model->rowCount(), accepted ? 0 : 1);
    QCOMPARE(panel->chk_save_phone->isChecked(), !accepted);
    QCOMPARE(w->top_bar->user_label->text(), balanceLabel(m_company, accepted ? "777" : "100,000"));
}

// An empty list of settings marks the case without a connection, for which the test itself
// arranges a dead port. Only the start of the notice is given, as the rest may hold details that
// vary.
void TestSendPanel::uploadFailures_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("notice"); // the start of it
    QTest::addColumn<bool>("critical");  // logged as a failed send
    const QString sendsms = QStringLiteral("/flatformconn/sendsms.php");
    QTest::newRow("HTTP 500") << QStringList{sendsms + ":status=500"}
                              << "발송 에러 발생: 발송이 실패하였습니다.error_code : 500" << true;
    // The parser's English words go to the log only.
    QTest::newRow("not JSON")
        << QStringList{sendsms + ":notjson"}
        << "발송 에러 발생: 서버의 응답을 읽을 수 없습니다.<br />발송 여부는 발송 결과에서 확인해 "
           "주세요."
        << true;
    QTest::newRow("no connection") << QStringList() << "발송 에러 발생: 서버에 연결하지 못했거나" << true;
    // The service answers properly here and says no, so this takes the ordinary path of a refusal
    // and is not logged as a failed send.
    QTest::newRow("refused by the service")
        << QStringList{sendsms + ":code=num:409", sendsms + ":msg=발송이 불가합니다"} << "발송이 불가합니다"
        << false;
}

// Whatever goes wrong with the upload, the outcome must be the same: one notice, a usable window,
// untouched recipients and no payload file left behind.
void TestSendPanel::uploadFailures()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, notice);
    QFETCH(bool, critical);
    QStringList extra;
    for (const QString &f : faults)
        extra << QStringLiteral("--fault") << f;
    StandInService service;
    QVERIFY2(service.start(extra), qPrintable(service.error()));
    service.exportEnvironment();
    MainWindow *w = newWindow(QStringLiteral("sms"), {}, &service);
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    ScriptedPrompts prompts;
    panel->tab1->add_row_table({{"가", "01011112222"}, {"나", "01033334444"}}, 2, 2);
    fill(panel, QStringLiteral("안녕하세요"));
    panel->chk_save_phone->setChecked(true);
    prompts.clear();
    // Listening for a moment lets the system pick a free port; once closed, a connection to it is
    // refused at once instead of waiting for a timeout. The address changes after newWindow(),
    // because the login still needs the running service.
    QTcpServer probe;
    if (faults.isEmpty()) {
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody answers there any more
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(port));
    }

    LogCapture log;
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    sendtest::AtNotice at;
    sendtest::watchNotice(prompts, at, w, panel->loading);
    panel->handle_send();
    QTRY_VERIFY_WITH_TIMEOUT(at.seen, 30000);
    // The file is removed by the worker, so the checks on files and on the log wait for its end
    // and not just for the notice.
    QTRY_VERIFY(panel->thread->isFinished());
    QTest::qWait(50); // a second report would be on its way by now

    QCOMPARE(prompts.messages().size(), 1);
    QVERIFY2(sendtest::noticeStartsWith(prompts.messages().first(), notice),
             qPrintable(prompts.messages().first()));
    QVERIFY(at.windowEnabled);
    QVERIFY(!at.overlayVisible);
    QCOMPARE(log.count(LogLevel::Critical, QStringLiteral("발송 오류 발생 : ")), critical ? 1 : 0);
    if (faults.isEmpty())
        QCOMPARE(log.count(LogLevel::Error, QStringLiteral("http_post_taranfer 오류 : ")), 1);
    const bool notJson = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("not JSON");
    QCOMPARE(log.count(LogLevel::Error,
                       QStringLiteral("발송 응답을 읽을 수 없습니다 : 응답이 JSON 이 아닙니다 : ")),
             notJson ? 1 : 0);
    if (notJson)
        QVERIFY2(!prompts.messages().first().contains(QLatin1String("JSON")),
                 qPrintable(prompts.messages().first()));
    // Nothing changed, and no payload file is left.
    QCOMPARE(panel->tab1->model->rowCount(), 2);
    QVERIFY(panel->chk_save_phone->isChecked());
    QCOMPARE(w->top_bar->user_label->text(), balanceLabel(m_company, QStringLiteral("100,000")));
    QCOMPARE(tempFiles(), QStringList());
    // Exactly one removal is logged, also when the upload failed: the file goes on every way out
    // of the run.
    QCOMPARE(log.count(LogLevel::Debug, QStringLiteral("문자발송 파일 삭제 완료: ")), 1);
}

// The failure comes before the upload here, on the worker, and still has to reach the user as a
// notice through the same path as a failed upload.
void TestSendPanel::payloadFileCannotBeWritten()
{
    MainWindow *w = newWindow();
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    ScriptedPrompts prompts;
    panel->tab1->add_row_table({{"가", "01011112222"}}, 1, 1);
    fill(panel, QStringLiteral("안녕하세요"));
    prompts.clear();

    // A data folder where "tempdata" is a file: no payload file can be made there.
    QTemporaryDir data;
    QFile blocker(data.filePath(QStringLiteral("Plumora/tempdata")));
    // The parent folder has to exist before the file can be created in it; the QFile above merely
    // holds the path until it is opened.
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("Plumora"))));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray oldData = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    // Taken before the send, since earlier tests may have left uploads on the shared service; the
    // same value afterwards means that none was added.
    const QJsonObject before = lastUpload(m_service);

    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 1, 20000);
    // Put back after the notice and not earlier: the worker looks the folder up while it runs and
    // could otherwise find the usual one.
    qputenv("LOCALAPPDATA", oldData);
    QVERIFY2(
        prompts.messages().first().contains(QStringLiteral("발송 에러 발생: 발송 파일을 만들 수 없습니다")),
        qPrintable(prompts.messages().first()));
    QCOMPARE(lastUpload(m_service), before); // nothing was uploaded
    QCOMPARE(panel->tab1->model->rowCount(), 1);
}

// Calls the worker's file methods on the test's own thread without starting it, which needs
// neither a window nor a service.
void TestSendPanel::payloadFile()
{
    core::SendRecord record;
    // A slash and a colon cannot stand in a file name on every platform. In the name ab/c:d
    // becomes ab_c_d, while the usercode itself stays as given, because that is what is sent.
    MessageSenderThread worker(record, make_session(), QJsonObject{{"usercode", "ab/c:d"}, {"userid", "x"}});
    QCOMPARE(worker.usercode, QStringLiteral("ab/c:d"));
    LogCapture log;
    const QByteArray bytes = core::buildSendPayload(record);
    const QString path = worker.save_payload_to_file(worker.usercode, bytes);
    const QFileInfo info(path);
    QCOMPARE(QDir::cleanPath(info.absolutePath()),
             QDir::cleanPath(get_appdata_dir(QStringLiteral("tempdata"))));
    QVERIFY2(QRegularExpression(QStringLiteral("^plumpc_ab_c_d_\\d{8}_\\d{6}\\.txt$"))
                 .match(info.fileName())
                 .hasMatch(),
             qPrintable(info.fileName()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes must come back as they went in: the payload is compressed data, and any newline
    // translation would spoil it.
    QCOMPARE(f.readAll(), bytes);
    f.close();
    QCOMPARE(
        log.messages(LogLevel::Debug),
        QStringList{QStringLiteral("save_dir : \"%1\"").arg(get_appdata_dir(QStringLiteral("tempdata")))});

    worker.cleanup_file(path);
    QVERIFY(!QFile::exists(path));
    QVERIFY(log.messages(LogLevel::Debug).contains(QStringLiteral("문자발송 파일 삭제 완료: ") + path));
    // Removing a file twice is harmless to the caller: the second attempt logs one error and
    // returns.
    worker.cleanup_file(path); // already gone: logged, nothing more
    QCOMPARE(log.count(LogLevel::Error, QStringLiteral("문자발송 파일 삭제 오류: ") + path + ' '), 1);
}

// A list of this size must arrive complete and in order. Names and numbers are compared as whole
// lists, so a single swapped or lost entry fails the test. The money covers it: 100,000 messages
// at 20 cost 2,000,000 of the 3,000,000.
void TestSendPanel::hundredThousandRecipients()
{
    MainWindow *w = newWindow(QStringLiteral("sms"), {"--money", "3000000"});
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    Pairs pairs;
    QStringList numbers, names;
    for (int i = 0; i < 100000; ++i) {
        // Scattered, so that an order kept by accident (sorted numbers) would not pass.
        const QString digits = QStringLiteral("010%1").arg((i * 7919LL) % 100000000, 8, 10, QLatin1Char('0'));
        pairs.append({QStringLiteral("사람%1").arg(i), digits});
        // The expected numbers go through the same formatting as the general list, so this test is
        // about order and completeness and not about hyphens.
        numbers << format_phone_number(digits);
        names << QStringLiteral("사람%1").arg(i);
    }
    ScriptedPrompts prompts;
    panel->tab1->add_row_table(pairs, pairs.size(), pairs.size());
    fill(panel, QStringLiteral("[이름]님"));
    prompts.clear();
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 1, 120000);
    QVERIFY2(
        prompts.messages().first().contains(QStringLiteral("총 100,000 중 100,000 건이 발송 되었습니다.")),
        qPrintable(prompts.messages().first()));

    const QJsonArray jobs = sendtest::jobsOf(m_service, m_id);
    QCOMPARE(jobs.size(), 1);
    const QJsonObject payload =
        QJsonDocument::fromJson(jobs.first().toObject().value("payload").toString().toUtf8()).object();
    QCOMPARE(payload.value("phone").toVariant().toStringList(), numbers);
    QCOMPARE(payload.value("name").toVariant().toStringList(), names);
}

// Follows the progress line during an upload large enough to be shown in megabytes. The cost is
// 200,000 times 20, or 4,000,000, which the raised balance covers.
void TestSendPanel::largeUploadShowsMegabytes()
{
    MainWindow *w = newWindow(QStringLiteral("sms"), {"--money", "9000000"});
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    Pairs pairs;
    // Numbers and names that compress badly, so that the payload passes a megabyte.
    quint64 x = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i) {
        // An xorshift step: it gives the same sequence in every run from the fixed start, and the
        // start must not be 0, as the sequence would then stay 0.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The name uses the upper half of x as eight hex digits, and the number takes the
        // remainder of x as eight decimal digits, so the two have little in common to compress.
        pairs.append({QStringLiteral("사람%1").arg(x >> 32, 8, 16, QLatin1Char('0')),
                      QStringLiteral("010%1").arg(x % 100000000, 8, 10, QLatin1Char('0'))});
    }
    ScriptedPrompts prompts;
    panel->tab1->add_row_table(pairs, pairs.size(), pairs.size());
    fill(panel, QStringLiteral("[이름]님"));
    prompts.clear();
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    QVERIFY(panel->thread);
    // Heard after the panel has: the overlay's line as the panel left it. The run compresses the
    // record before it uploads, long enough for this to be connected in time.
    QStringList shown;
    // Queued, so the lambda runs on this thread and comes after the panel's own handler for the
    // same signal, which was connected first, inside handle_send().
    connect(
        panel->thread, &MessageSenderThread::uploadProgress, this,
        [&](qint64, qint64) { shown << panel->loading->progressText(); }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 1, 120000);
    QVERIFY(!shown.isEmpty());
    for (const QString &text : shown) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^업로드 중 … (\\d+\\.\\d) / (\\d+\\.\\d) MB$")).match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        // What has been sent may not exceed the total, and the total has to be above 1.0 or the
        // payload was too small for this test to mean anything.
        QVERIFY(m.captured(1).toDouble() <= m.captured(2).toDouble() && m.captured(2).toDouble() > 1.0);
    }
    // The line is cleared at the end, so the next send does not open with the figures of this one.
    QCOMPARE(panel->loading->progressText(), QString());
}

// The service holds its answer back for two seconds, which leaves time to delete the window in the
// middle of the upload. The worker may not be a child that dies with the panel: destroying a
// running QThread ends the program.
void TestSendPanel::workerOutlivesThePanel()
{
    StandInService service;
    QVERIFY2(service.start({"--fault", "/flatformconn/sendsms.php:stall=2", "--stall-seconds", "2"}),
             qPrintable(service.error()));
    service.exportEnvironment();
    MainWindow *w = newWindow(QStringLiteral("sms"), {}, &service);
    QVERIFY(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    ScriptedPrompts prompts;
    panel->tab1->add_row_table({{"가", "01011112222"}}, 1, 1);
    fill(panel, QStringLiteral("안녕하세요"));
    prompts.clear();
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    // A QPointer turns null when its object is deleted, so it can tell a worker that has gone from
    // one that is still at work, where a plain pointer would dangle.
    QPointer<MessageSenderThread> worker = panel->thread;
    QVERIFY(worker && worker->isRunning());

    // The window goes while the upload hangs; the worker finishes its run, then goes too.
    delete w;
    QVERIFY(worker);
    // Null means that the worker has finished and has also been deleted without the panel's help;
    // waiting for isFinished() would miss a leak.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
    QCOMPARE(prompts.messages(), QStringList()); // nobody left to tell
    QCOMPARE(tempFiles(), QStringList());
}

// The window is disabled during a send, but the window system still delivers a close: it asks
// first (default "아니오"), and the idle countdown holds still until the send is over.
void TestSendPanel::closeDuringSendAsksFirst_data()
{
    QTest::addColumn<QString>("answer"); // "" for Escape
    QTest::addColumn<bool>("closes");
    QTest::newRow("아니오") << QStringLiteral("아니오") << false;
    QTest::newRow("Escape") << QString() << false;
    QTest::newRow("Return on the default") << QStringLiteral("default") << false;
    QTest::newRow("예") << QStringLiteral("예") << true;
}

void TestSendPanel::closeDuringSendAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    StandInService service;
    QVERIFY2(service.start({"--fault", "/flatformconn/sendsms.php:stall=3", "--stall-seconds", "3"}),
             qPrintable(service.error()));
    service.exportEnvironment();
    MainWindow *w = newWindow(QStringLiteral("sms"), {}, &service);
    QVERIFY(w);
    QPointer<MainWindow> window(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    BottomBar *bar = w->bottom_bar;
    ScriptedPrompts prompts;
    panel->tab1->add_row_table({{"가", "01011112222"}}, 1, 1);
    fill(panel, QStringLiteral("안녕하세요"));
    // A recognisable value that differs from the full count, so a countdown that ran, or started
    // again too early, would show.
    bar->remaining_seconds = 100;

    prompts.clear();
    prompts.pushDialog([](QDialog &) { return int(QDialog::Accepted); });
    panel->handle_send();
    QPointer<MessageSenderThread> worker = panel->thread;
    QVERIFY(worker && worker->isRunning());
    QVERIFY(!w->isEnabled());

    // Meanwhile the countdown does not run, whatever the timer or a tick would do.
    QVERIFY(!bar->timer->isActive());
    // Called by hand because a stopped timer alone does not prove the point: a tick already on its
    // way must not count either.
    bar->tick();
    QCOMPARE(bar->remaining_seconds, 100);

    QString defaultButton;
    if (answer.isEmpty())
        prompts.pushReject();
    else if (answer == QLatin1String("default"))
        prompts.pushDialog([&defaultButton](QDialog &dialog) {
            auto &box = static_cast<QMessageBox &>(dialog);
            defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
            box.defaultButton()->click();
            return box.result();
        });
    else
        prompts.pushClick(answer);
    w->close();
    // The two are the confirmation of the send and the question about closing.
    QCOMPARE(prompts.shown().size(), 2);
    QCOMPARE(prompts.shown().last().text,
             QStringLiteral("발송 중입니다. 창을 닫으면 발송 결과를 확인할 수 없습니다. 닫을까요?"));
    QCOMPARE(prompts.shown().last().buttons, (QStringList{QStringLiteral("예"), QStringLiteral("아니오")}));
    if (answer == QLatin1String("default"))
        QCOMPARE(defaultButton, QStringLiteral("아니오"));
    if (closes) {
        // The window may be hidden or already deleted, and both count as closed; the pointer is
        // tested first for that reason.
        QVERIFY(!window || !window->isVisible());
        // The test waits for the worker before it returns, as the service it is talking to is a
        // local of this test and ends with it.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull() || worker->isFinished(), 30000);
        return;
    }
    QVERIFY(window && window->isVisible());

    // The send ends and is reported; the countdown starts again from the full hour.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 2, 30000);
    QVERIFY(w->isEnabled());
    QVERIFY(bar->timer->isActive());
    QCOMPARE(bar->remaining_seconds, bar->resettime);
    bar->tick();
    QCOMPARE(bar->remaining_seconds, bar->resettime - 1);
    // Idle again, a close asks nothing.
    prompts.clear();
    w->close();
    QCOMPARE(prompts.shown().size(), 0);
    QVERIFY(!w->isVisible());
}

// The one helper that marks a send or an import (the general list's imports use it too) holds the
// countdown; a countdown that had stopped (the window on its way out) stays stopped.
void TestSendPanel::busyWindowHoldsTheCountdown()
{
    MainWindow *w = newWindow();
    QVERIFY(w);
    BottomBar *bar = w->bottom_bar;
    LoadingOverlay *overlay = sendtest::panelOf(w)->loading;
    bar->remaining_seconds = 5;
    setWindowBusy(overlay, w, true);
    QVERIFY(isWindowBusy(w));
    QVERIFY(bar->isPaused());
    QVERIFY(!bar->timer->isActive());
    // Ten ticks against five seconds left: if they counted, the countdown would run out.
    for (int i = 0; i < 10; ++i)
        bar->tick();
    QCOMPARE(bar->remaining_seconds, 5);
    setWindowBusy(overlay, w, false);
    QVERIFY(!isWindowBusy(w));
    QVERIFY(bar->timer->isActive());
    QCOMPARE(bar->remaining_seconds, bar->resettime);

    // Going idle may restart a countdown that the busy call had paused, but not one that was
    // already stopped, or a window that is closing would begin to count again.
    bar->timer->stop();
    setWindowBusy(overlay, w, true);
    setWindowBusy(overlay, w, false);
    QVERIFY(!bar->timer->isActive());
}

// A payload left by a run cut off during its upload goes at the next start, once it is a day old;
// fresh payloads, installers and anything else stay.
void TestSendPanel::stalePayloadFilesGoAtStart()
{
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        QString name;
        qint64 ageSeconds;
        bool goes;
    };
    const QList<Case> cases{
        {QStringLiteral("plumpc_ab12_20240101_101010.txt"), 2 * 86400, true},
        {QStringLiteral("plumpc_a_b_c_20240101_101010.txt"), 86400 + 60, true},
        {QStringLiteral("plumpc_ab12_20240101_101011.txt"), 86400 - 60, false}, // under a day
        {QStringLiteral("plumpc_ab12_20240101_101012.txt"), 0, false},          // a send running now
        {QStringLiteral("plumora_2.1.8.0.exe"), 30 * 86400, false},             // an installer
        {QStringLiteral("plumpc_notes.txt"), 30 * 86400, false},                // not a payload name
        {QStringLiteral("plumpc_ab12_20240101_101010.txt.bak"), 30 * 86400, false},
    };
    for (const Case &c : cases) {
        QFile f(folder.filePath(c.name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        QVERIFY(f.flush()); // before the time is set, or the write would set it anew
        // The time is set while the file is open, which QFile requires.
        QVERIFY(f.setFileTime(now.addSecs(-c.ageSeconds), QFileDevice::FileModificationTime));
        f.close();
    }
    LogCapture log;
    // The first two cases go, which makes 2. The second call below finds nothing more, and a
    // folder that does not exist gives 0 instead of an error.
    QCOMPARE(removeStalePayloadFiles(folder.path(), now), 2);
    for (const Case &c : cases)
        QVERIFY2(QFile::exists(folder.filePath(c.name)) != c.goes, qPrintable(c.name));
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("지난 발송 파일 2개 삭제")), 1);
    QCOMPARE(removeStalePayloadFiles(folder.path(), now), 0);
    QCOMPARE(removeStalePayloadFiles(folder.filePath(QStringLiteral("missing")), now), 0);
}

// Payloads hold every recipient and the account's code: nobody but the user reads them, in a
// folder nobody else may enter; a folder left open by an earlier version is closed.
void TestSendPanel::payloadFileIsTheUsersOnly()
{
    QTemporaryDir data;
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("Plumora/tempdata"))));
    // The folder starts as 0705, readable and open to others, so the check below can tell whether
    // an existing folder is tightened and not just a new one created properly.
    QVERIFY(QFile::setPermissions(data.filePath(QStringLiteral("Plumora/tempdata")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QByteArray oldData = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    // A failed check returns from the function at once, so the variable is put back by a guard and
    // not by a last line that might not be reached.
    const auto restore = qScopeGuard([&] { qputenv("LOCALAPPDATA", oldData); });
    // With this mask new files would usually get 0644 and new folders 0755. A stricter mask on the
    // machine running the test could give the expected modes by itself and hide that nothing sets
    // them.
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });

    core::SendRecord record;
    MessageSenderThread worker(record, make_session(), QJsonObject{{"usercode", "ab12"}, {"userid", "x"}});
    const QString path = worker.save_payload_to_file(worker.usercode, core::buildSendPayload(record));
    const auto mode = [](const QString &p) {
        struct stat st
        {};
        // The mask 0777 cuts off the file type bits. A file that cannot be read gives -1, which
        // equals no mode, so the comparison fails instead of passing by chance.
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(path), 0600);
    QCOMPARE(mode(data.filePath(QStringLiteral("Plumora/tempdata"))), 0700);
    // The parent folder is held to the same rule, although the test made it without setting any
    // permissions on it.
    QCOMPARE(mode(data.filePath(QStringLiteral("Plumora"))), 0700);
    worker.cleanup_file(path);
}

QTEST_MAIN(TestSendPanel)
#include "test_send_panel.moc"
