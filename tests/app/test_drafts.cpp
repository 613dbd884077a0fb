// Nothing the user made is lost: the draft survives the idle logout and a killed program and comes
// back after the same account's next login, never another's; a send whose upload went out whole
// without an answer is told as such, and the same send asks before it goes again.
#include "config/kor.h"
#include "core/draft/draft.h"
#include "lib/checkboxheader.h"
#include "lib/draft_store.h"
#include "lib/mytable.h"
#include "send_test_helpers.h"
#include "support/log_capture.h"
#include "ui/bottom_bar.h"
#include "ui/draft_controller.h"
#include "ui/login_body.h"
#include "ui/login_window.h"
#include "ui/messagepanel_left.h"
#include "ui/send_outcome.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/normal_send.h"
#include "ui/top_menu_bar.h"
#include "ui/web_page_loader.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Offers are recognised by this text alone. If the program's wording changes, the tests that
// expect one offer fail, but the zero count in anotherAccountSeesNothing would then pass for the
// wrong reason.
const QString kAsk = QStringLiteral("저장되지 않은 작성 내용이 있습니다. 불러올까요?");
// The macro has to expand to a string literal, since it is joined with the file name at compile
// time.
const QString kMergeFixture = QStringLiteral(PLUMORA_MERGE_FIXTURES "/merge.xlsx");

// Two senders, so that the restore test can pick the second by its number and find that one chosen
// again.
QStringList extra()
{
    return {"--money", "10000000", "--pay-sms",   "20",       "--pay-lms",
            "30",      "--sender", "01023456789", "--sender", "0212345678"};
}

// Logs in through the login window on show (a new one when none is), as a user would.
MainWindow *logIn(const QString &id)
{
    // After a logout the program shows a login window itself, and that one is used. Returns null
    // when the login opened no main window. A closed main window may still be listed, which is why
    // the restore test compares the result with the old pointer.
    QList<LoginWindow *> logins = testhelp::topLevel<LoginWindow>();
    LoginWindow *login = logins.isEmpty() ? new LoginWindow() : logins.first();
    login->show();
    login->login_body->id_input->setText(id);
    login->login_body->pw_input->setText(QStringLiteral("pw-12345"));
    QTest::mouseClick(login->login_body->login_button, Qt::LeftButton);
    QCoreApplication::processEvents(); // the offer of a draft comes right after the login
    const QList<MainWindow *> mains = testhelp::topLevel<MainWindow>();
    return mains.isEmpty() ? nullptr : mains.last();
}

QVector<core::RecipientPair> rows(int n)
{
    // The numbers count up from 01010000000, so no two rows are alike: row 2 is 이름2 with
    // 01010000002, which the table shows as 010-1000-0002.
    QVector<core::RecipientPair> pairs;
    for (int i = 0; i < n; ++i)
        pairs.push_back({QStringLiteral("이름%1").arg(i), QStringLiteral("010%1").arg(10000000 + i)});
    return pairs;
}

int countOf(const QStringList &texts, const QString &text)
{
    // Matches a part of the text, so a message may carry more around it. A message holding the
    // text twice still counts once.
    return int(std::count_if(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(text); }));
}

// The child of killedProgramRestores: logs in, composes, waits until the draft is on disk, says
// so and waits to be killed.
int composeChild(const QString &mode, const QString &id, const QString &workbook)
{
    // Runs in a process of its own, started through main() with --compose-child. A failed login
    // returns 2; the parent then sees a child that ended without COMPOSED and fails there.
    ScriptedPrompts prompts; // the notices of the adds are acknowledged
    MainWindow *main = logIn(id);
    if (!main)
        return 2;
    MessagePanelRight *panel = sendtest::panelOf(main);
    MessagePanelLeft *left = panel->left_panel;
    main->top_menu->set_active_button(QStringLiteral("lms"));
    left->title_edit->setText(QStringLiteral("죽기 전 제목"));
    if (mode == QLatin1String("list")) {
        left->content_edit->setPlainText(QStringLiteral("[이름]님, 목록 만 개"));
        panel->tab1->add_row_table(rows(10000), 10000, 10000);
    } else {
        // The answer to the file dialog is queued before the click that opens it. The two 2s below
        // count different things: column 2 of the table is 금액, entry 2 of the combo is 휴대폰. The
        // parent looks for both after the restore.
        panel->tabs->setCurrentIndex(1);
        prompts.pushFile(workbook);
        QTest::mouseClick(panel->tab2->upload_btn, Qt::LeftButton);
        panel->tab2->chk_same_phone->setChecked(true);
        panel->tab2->handle_checkbox_click(2);           // 금액
        panel->tab2->receiver_combo->setCurrentIndex(2); // 휴대폰
        left->content_edit->setPlainText(QStringLiteral("<<금액>>원 입금 확인"));
    }
    const QString path = main->main_content->drafts->path();
    // qWait keeps the event loop turning, without which a save set off by a timer could not
    // happen. Nothing here calls flush(): the draft has to reach the disk unasked.
    QElapsedTimer clock;
    clock.start();
    // Written by itself, a moment after the last change.
    while (!QFileInfo::exists(path) && clock.elapsed() < 30000)
        QTest::qWait(50);
    // That the file exists tells only that one save has landed. A later one may still be under
    // way, and the parent kills as soon as it reads the line below.
    drafts::waitForWrites();
    std::printf("COMPOSED\n");
    // Standard output is a pipe here and therefore buffered. Without the flush the line would stay
    // in this process and the parent would wait in vain.
    std::fflush(stdout);
    // Never returns, so no window is closed and no destructor runs that could save the draft on
    // the way out. What the parent finds was written before the kill.
    for (;;)
        QTest::qWait(1000);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and that order counts:
// anotherAccountSeesNothing relies on the draft that idleLogoutThenLoginRestores leaves behind.
// The accounts made at the start are otherwise used by one test apiece, so that a draft left by
// one test is not offered in another.
class TestDrafts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void idleLogoutThenLoginRestores();
    void anotherAccountSeesNothing();
    void discardedDraftIsGone();
    void successfulSendClearsTheDraft();
    void badFilesAreSetAside_data();
    void badFilesAreSetAside();
    void fullDiskKeepsThePreviousDraft();
    void killedProgramRestores();
    void unknownOutcomeRoad();
    void failureBeforeTheLastByteIsPlain();

private:
    // Shared by the tests and alive until the last of them. The two tests that start a service of
    // their own must point the environment back to this one.
    StandInService m_service;
};

void TestDrafts::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    // Has to come after start(). The child processes of killedProgramRestores inherit this
    // environment and so log in at the same service.
    m_service.exportEnvironment();
    for (const QString &id : {QStringLiteral("초안"), QStringLiteral("남의"), QStringLiteral("버림"),
                              QStringLiteral("죽음"), QStringLiteral("파일")})
        QVERIFY(!sendtest::makeAccount(m_service, id, extra()).isEmpty());
}

void TestDrafts::cleanup()
{
    // Runs after each test function and each data row, also when a check failed and the test
    // returned early with its windows still open. Pending writes are settled first, so that none
    // lands in the middle of the next test.
    drafts::waitForWrites();
    testhelp::deleteProgramWindows();
}

void TestDrafts::idleLogoutThenLoginRestores()
{
    ScriptedPrompts prompts;
    MainWindow *main = logIn(QStringLiteral("초안"));
    QVERIFY(main);
    MessagePanelRight *panel = sendtest::panelOf(main);
    MessagePanelLeft *left = panel->left_panel;
    main->top_menu->set_active_button(QStringLiteral("lms"));
    left->title_edit->setText(QStringLiteral("사십분의 제목"));
    left->content_edit->setPlainText(QStringLiteral("[이름]님 사십 분 걸려 쓴 글"));
    left->sender_combo->setCurrentIndex(left->sender_combo->findData(QStringLiteral("0212345678")));
    left->chk_reserve->setChecked(true);
    left->hour_combo->setCurrentText(QStringLiteral("21"));
    panel->tab1->add_row_table(rows(3), 3, 3);
    // An image whose file has gone since: its slot comes back all the same, without a picture.
    left->filename[1] = QStringLiteral("mms_20261221_1.jpg");
    left->image_paths[1] = QStringLiteral("/nowhere/가버린 사진.jpg");
    // The two lists were written directly, past the panel's own road for adding an image, so the
    // signal that tells of the change is sent by hand.
    emit left->images_changed();
    const QString path = main->main_content->drafts->path();

    // The hour runs out: the draft is on disk before the login window shows.
    testhelp::VisibleAtClose<LoginWindow> replacedBy(main);
    // One second left and one tick by hand stand for the whole idle time. There is no wait before
    // the file is looked for, so the save must be finished by the time tick() returns.
    main->bottom_bar->remaining_seconds = 1;
    main->bottom_bar->tick();
    QVERIFY(QFileInfo::exists(path));
    struct stat st
    {};
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner alone read
    // and write the draft, and 0700 lets the owner alone into its folder.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);

    // The first prompt shown from here on must be the offer, which is examined below. Its answer
    // is queued before the login, because the offer can appear while logIn() is still processing
    // events.
    prompts.clear();
    prompts.pushClick(QStringLiteral("불러오기"));
    MainWindow *again = logIn(QStringLiteral("초안"));
    QVERIFY(again && again != main);
    QTRY_VERIFY(countOf(prompts.messages(), kAsk) > 0);
    // The check above stops at the first offer. This pause gives a second one the time to show up
    // and be counted.
    QTest::qWait(100);
    QCOMPARE(countOf(prompts.messages(), kAsk), 1); // the closed window's late offer stays away
    const ShownPrompt &ask = prompts.shown().first();
    QCOMPARE(ask.buttons, (QStringList{QStringLiteral("불러오기"), QStringLiteral("버리기")}));
    panel = sendtest::panelOf(again);
    left = panel->left_panel;
    QCOMPARE(left->panel_type, QStringLiteral("lms"));
    QVERIFY(left->title_edit->isVisible());
    QCOMPARE(left->title_edit->text(), QStringLiteral("사십분의 제목"));
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("[이름]님 사십 분 걸려 쓴 글"));
    QCOMPARE(left->sender_combo->currentData().toString(), QStringLiteral("0212345678"));
    QVERIFY(left->chk_reserve->isChecked());
    QVERIFY(left->hour_combo->isEnabled()); // through the box's own toggle
    QCOMPARE(left->hour_combo->currentText(), QStringLiteral("21"));
    QCOMPARE(panel->tab1->model->rowCount(), 3);
    QCOMPARE(panel->tab1->model->cellText(2, 0), QStringLiteral("이름2"));
    QCOMPARE(panel->tab1->model->cellText(2, 1), QStringLiteral("010-1000-0002"));
    // The counter beside the list is filled again along with the rows, not just the table's model.
    QVERIFY(panel->status_label1->text().contains(QStringLiteral(">3</span>")));
    QCOMPARE(left->filename, (QStringList{QString(), QStringLiteral("mms_20261221_1.jpg"), QString()}));
    QCOMPARE(left->image_paths,
             (QStringList{QString(), QStringLiteral("/nowhere/가버린 사진.jpg"), QString()}));
}

void TestDrafts::anotherAccountSeesNothing()
{
    // 초안's draft is still there (the last test restored it); another account logs in.
    ScriptedPrompts prompts;
    MainWindow *main = logIn(QStringLiteral("남의"));
    QVERIFY(main);
    // That something does not appear cannot be polled for, so the offer gets a fixed time to show
    // itself.
    QTest::qWait(200);
    QCOMPARE(countOf(prompts.messages(), kAsk), 0);
    MessagePanelRight *panel = sendtest::panelOf(main);
    QCOMPARE(panel->left_panel->content_edit->toPlainText(), QString());
    QCOMPARE(panel->tab1->model->rowCount(), 0);
    QVERIFY(main->main_content->drafts->path() != drafts::draftPath(QStringLiteral("no such")));

    // A draft file of the other account copied into this one's place is refused, not shown.
    const QString mine = main->main_content->drafts->path();
    // The file is well formed and lies at the right path; just the usercode inside differs from
    // the one given to loadDraft(). That alone must make the load return nothing and move the file
    // to .bad, where it is kept and not deleted.
    core::draft::Draft other;
    other.usercode = QStringLiteral("someone else");
    other.content = QStringLiteral("남의 글");
    drafts::saveDraft(mine, other);
    drafts::waitForWrites();
    QVERIFY(!drafts::loadDraft(mine, jsonText(main->user_data.value(QStringLiteral("usercode")))));
    QVERIFY(!QFileInfo::exists(mine));
    QVERIFY(QFileInfo::exists(mine + QStringLiteral(".bad")));
}

void TestDrafts::discardedDraftIsGone()
{
    ScriptedPrompts prompts;
    MainWindow *main = logIn(QStringLiteral("버림"));
    sendtest::panelOf(main)->left_panel->content_edit->setPlainText(QStringLiteral("버릴 글"));
    const QString path = main->main_content->drafts->path();
    main->return_to_login(); // the logout button's road
    QVERIFY(QFileInfo::exists(path));

    prompts.pushClick(QStringLiteral("버리기"));
    main = logIn(QStringLiteral("버림"));
    QTRY_COMPARE(countOf(prompts.messages(), kAsk), 1);
    // The offer has been answered, but the removal of the file may still be waiting its turn with
    // the writes.
    drafts::waitForWrites();
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(sendtest::panelOf(main)->left_panel->content_edit->toPlainText(), QString());

    // Clearing what was written leaves nothing to offer either.
    MessagePanelLeft *left = sendtest::panelOf(main)->left_panel;
    left->content_edit->setPlainText(QStringLiteral("잠깐"));
    // flush() saves at once instead of a moment after the last change, so the file can be checked
    // on the next line. With the editor emptied again, the same call has to remove the file rather
    // than write an empty draft.
    main->main_content->drafts->flush();
    QVERIFY(QFileInfo::exists(path));
    left->content_edit->setPlainText(QString());
    main->main_content->drafts->flush();
    QVERIFY(!QFileInfo::exists(path));
}

void TestDrafts::successfulSendClearsTheDraft()
{
    ScriptedPrompts prompts;
    MainWindow *main = logIn(QStringLiteral("파일"));
    MessagePanelRight *panel = sendtest::panelOf(main);
    panel->left_panel->content_edit->setPlainText(QStringLiteral("보내고 나면 없을 초안"));
    panel->tab1->add_row_table(rows(2), 2, 2);
    // This local has the same name as the namespace, yet drafts::waitForWrites() below still finds
    // the namespace: a name before :: is looked up among namespaces and types, not variables.
    DraftController *drafts = main->main_content->drafts;
    // The draft must be on disk before the send. Otherwise its absence afterwards would prove
    // nothing.
    drafts->flush();
    QVERIFY(QFileInfo::exists(drafts->path()));
    prompts.clear();
    // Accepts the confirmation that the send button brings up. It has to be queued before the
    // click.
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.messages().isEmpty(), 30000);
    QVERIFY2(prompts.messages().size() == 1 &&
                 prompts.messages().first().contains(QStringLiteral("건이 발송 되었습니다")),
             qPrintable(prompts.messages().join(QStringLiteral(" ## "))));
    // The notice of success can come before the draft's file is gone, so the pending work is
    // waited for.
    drafts::waitForWrites();
    QVERIFY(!QFileInfo::exists(drafts->path()));
    // Logging out right after writes nothing back: the text left in the editor went out.
    main->return_to_login();
    QVERIFY(
        !QFileInfo::exists(drafts::draftPath(jsonText(main->user_data.value(QStringLiteral("usercode"))))));
}

void TestDrafts::badFilesAreSetAside_data()
{
    // The kind chooses the branch in the test and also becomes part of the usercode, as in
    // bad-cut, which gives each row its own draft path.
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory") << "directory";
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("foreign") << "foreign";
}

void TestDrafts::badFilesAreSetAside()
{
    QFETCH(QString, kind);
    const QString usercode = QStringLiteral("bad-") + kind;
    const QString path = drafts::draftPath(usercode);
    // An earlier run may have left a file, a link or a folder under this name. The first call
    // removes the former two, the second the folder.
    QFile::remove(path + QStringLiteral(".bad"));
    QDir(path + QStringLiteral(".bad")).removeRecursively();
    // The link will point at this file, outside the draft folder. Its content shows afterwards
    // whether a save was written through the link.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    core::draft::Draft d;
    d.usercode = usercode;
    d.content = QStringLiteral("글");
    const QByteArray good = core::draft::write(d);
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("symlink")) {
        QVERIFY(QFile::link(victim, path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The cut file is the first half of a valid draft, so it begins properly and then breaks
        // off; the foreign one was never a draft.
        f.write(kind == QLatin1String("cut") ? good.left(good.size() / 2) : QByteArray("PK\3\4 a workbook"));
    }
    // A writer never goes through a link or into a folder.
    if (kind == QLatin1String("directory") || kind == QLatin1String("symlink")) {
        // This capture ends with the block, so the one error of the refused save and the one
        // warning of the load below are counted apart.
        LogCapture log;
        drafts::saveDraft(path, d);
        drafts::waitForWrites();
        QCOMPARE(log.count(LogLevel::Error, QStringLiteral("작성 내용 저장 실패")), 1);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me"));
    }
    LogCapture log;
    QVERIFY(!drafts::loadDraft(path, usercode));
    QCOMPARE(log.count(LogLevel::Warning, QStringLiteral("작성 내용 파일을 읽을 수 없어")), 1);
    // exists() follows a link and would also say no for a link whose target is gone, so the link
    // itself is asked about too.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    // Set aside, the place is free for the next draft.
    drafts::saveDraft(path, d);
    // No waitForWrites() stands between the save and this load: a load must see the draft that was
    // saved just before it.
    QVERIFY(drafts::loadDraft(path, usercode).has_value());
}

void TestDrafts::fullDiskKeepsThePreviousDraft()
{
    const QString usercode = QStringLiteral("full-disk");
    const QString path = drafts::draftPath(usercode);
    core::draft::Draft d;
    d.usercode = usercode;
    d.content = QStringLiteral("앞의 글");
    drafts::saveDraft(path, d);
    drafts::waitForWrites();
    core::draft::Draft big = d;
    // 100,000 Hangul syllables take 300,000 bytes in UTF-8, far beyond the 4096 allowed below,
    // while the short draft already on disk is not touched by the limit.
    big.content = QString(100000, QChar(0xAC00));
    // A file size limit makes every write past 4 KiB fail, as a full disk does.
    struct rlimit old
    {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the program can handle.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down. The hard limit stays as it was, so an ordinary process may
    // raise the soft one again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    LogCapture log;
    drafts::saveDraft(path, big);
    // The write may run later than saveDraft(), so it must be over before the limit is lifted, or
    // it could succeed.
    drafts::waitForWrites();
    // Limit and signal hold for the whole process, so both are put back before the first check: a
    // failing QCOMPARE returns at once and would leave them to the tests that follow. The limit
    // goes first, so that the signal is not armed again while the limit is still low.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    QCOMPARE(log.count(LogLevel::Error, QStringLiteral("작성 내용 저장 실패")), 1);
    const auto back = drafts::loadDraft(path, usercode);
    QVERIFY(back);
    QCOMPARE(back->content, QStringLiteral("앞의 글"));
    // The half-written new draft must not stay behind beside the old one.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
}

void TestDrafts::killedProgramRestores()
{
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("명단.xlsx"));
    // A copy, because the last part of the test changes the workbook.
    QVERIFY(QFile::copy(kMergeFixture, workbook));
    for (const QString &mode : {QStringLiteral("list"), QStringLiteral("merge")}) {
        QProcess child;
        // The child's error output goes straight to the test's own, while its standard output
        // stays readable here for the COMPOSED line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again. The arguments are in the order main() hands them to
        // composeChild(): mode, account, workbook.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--compose-child"), mode, QStringLiteral("죽음"), workbook});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // Output is gathered piece by piece, as the word may arrive split over two reads. The loop
        // also ends after 60 seconds or when the child stops by itself, and the check below then
        // fails with what was read.
        while (!out.contains("COMPOSED") && clock.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(500);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains("COMPOSED"), out.constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // A child that ended by returning would give NormalExit; CrashExit shows that the signal
        // ended it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        ScriptedPrompts prompts;
        prompts.pushClick(QStringLiteral("불러오기"));
        MainWindow *main = logIn(QStringLiteral("죽음"));
        QVERIFY(main);
        QTRY_COMPARE(countOf(prompts.messages(), kAsk), 1);
        MessagePanelRight *panel = sendtest::panelOf(main);
        MessagePanelLeft *left = panel->left_panel;
        QCOMPARE(left->panel_type, QStringLiteral("lms"));
        QCOMPARE(left->title_edit->text(), QStringLiteral("죽기 전 제목"));
        if (mode == QLatin1String("list")) {
            QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("[이름]님, 목록 만 개"));
            QCOMPARE(panel->tab_index, 0);
            QCOMPARE(panel->tab1->model->rowCount(), 10000);
            // The last of the 10,000 rows has index 9999 and the number 010 followed by 10000000 +
            // 9999, so a list cut short or out of order is noticed here.
            QCOMPARE(panel->tab1->model->cellText(9999, 0), QStringLiteral("이름9999"));
            QCOMPARE(panel->tab1->model->cellText(9999, 1), QStringLiteral("010-1000-9999"));
        } else {
            QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("<<금액>>원 입금 확인"));
            QCOMPARE(panel->tab_index, 1);
            QVERIFY(panel->tab2->model);
            QCOMPARE(panel->tab2->model->rowCount(), 3);
            QCOMPARE(panel->tab2->model->checkedColumns(), QVector<int>{2});
            QVERIFY(panel->tab2->header->isChecked(2));
            QCOMPARE(panel->tab2->receiver_combo->currentIndex(), 2);
            QVERIFY(panel->tab2->chk_same_phone->isChecked());
            // Table, ticked column and text have to work together again: <<금액>> is replaced by the
            // 1,234.50 of the workbook, and 원 follows it from the text.
            QCOMPARE(panel->get_final_messages(1), QStringList{QStringLiteral("1,234.50원 입금 확인")});
        }
        // The child has no answer queued for an offer, so the list draft must not meet it. The
        // merge draft is kept, because the block below logs in to it once more.
        if (mode == QLatin1String("list"))
            main->main_content->drafts->discard(); // the next child starts from nothing
        main->close();
        drafts::waitForWrites();
        // cleanup() runs only after the whole test, so the windows of this round are removed here
        // and the next login starts with a new one.
        testhelp::deleteProgramWindows();
        if (mode == QLatin1String("merge")) {
            // The workbook changed since: its part is dropped with a notice, the rest comes back.
            QFile f(workbook);
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
            f.close();
            // Prompts of its own, so that the counts below start from zero and do not include the
            // offer already answered.
            ScriptedPrompts later;
            later.pushClick(QStringLiteral("불러오기"));
            main = logIn(QStringLiteral("죽음"));
            QTRY_COMPARE(countOf(later.messages(), kAsk), 1);
            QTRY_COMPARE(countOf(later.messages(), QStringLiteral("머지 목록은 불러오지 못했습니다")), 1);
            panel = sendtest::panelOf(main);
            QVERIFY(!panel->tab2->model || panel->tab2->model->rowCount() == 0);
            QCOMPARE(panel->left_panel->content_edit->toPlainText(), QStringLiteral("<<금액>>원 입금 확인"));
            main->close();
        }
    }
}

void TestDrafts::unknownOutcomeRoad()
{
    // This service takes the send request and then drops the connection without an answer. The
    // upload is complete and the job is recorded there, but the program cannot know it.
    StandInService faulty;
    QVERIFY2(faulty.start({QStringLiteral("--fault"), QStringLiteral("/flatformconn/sendsms.php:drop")}),
             qPrintable(faulty.error()));
    faulty.exportEnvironment();
    // A failing check returns from the middle of the test, so a destructor puts the environment
    // back. Being declared after the faulty service, it also runs before that service is
    // destroyed.
    struct Back
    {
        StandInService &s;
        ~Back() { s.exportEnvironment(); }
    } back{m_service};
    QVERIFY(!sendtest::makeAccount(faulty, QStringLiteral("모름"), extra()).isEmpty());

    ScriptedPrompts prompts;
    MainWindow *main = logIn(QStringLiteral("모름"));
    QVERIFY(main);
    MessagePanelRight *panel = sendtest::panelOf(main);
    panel->left_panel->content_edit->setPlainText(QStringLiteral("한 번만 가야 할 글"));
    panel->tab1->add_row_table(rows(2), 2, 2);
    prompts.clear();

    // Confirmed, uploaded whole, and no answer: the notice, whose button opens the send history.
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    // Answers are used in the order they were queued: the confirmation first, then the notice.
    prompts.pushClick(QStringLiteral("발송내역"));
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(prompts.messages(), send_outcome::kUnknownNotice), 1, 30000);
    const ShownPrompt notice = prompts.shown().last();
    QVERIFY(notice.buttons.contains(QStringLiteral("발송내역")) &&
            notice.buttons.contains(QStringLiteral("확인")));
    QVERIFY(main->isEnabled());
    // Either sign is enough: the view has already arrived at the history page, or it is at least
    // on show.
    QVERIFY(main->main_content->current_widget);
    QVERIFY(
        main->main_content->current_widget->webview->url().path().endsWith(QStringLiteral("/msglist.html")) ||
        main->main_content->current_widget->isVisible());
    QCOMPARE(sendtest::jobsOf(faulty, QStringLiteral("모름")).size(), 1); // the service took it
    // Nothing was cleared: the list and the text are what may have gone.
    QCOMPARE(panel->tab1->model->rowCount(), 2);

    // The same job again: asked first, "취소" the default; cancelled, nothing goes.
    main->top_menu->set_active_button(QStringLiteral("sms"));
    prompts.clear();
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    QString defaultButton;
    prompts.pushDialog([&defaultButton](QDialog &d) {
        // The cast holds because the second prompt of a repeated send is a message box. The
        // default button is noted before the click closes the box.
        auto &box = static_cast<QMessageBox &>(d);
        defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
        ScriptedPrompts::clickButton(box, QStringLiteral("취소"));
        return d.result();
    });
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    QTRY_COMPARE(countOf(prompts.messages(), send_outcome::kRepeatQuestion), 1);
    QCOMPARE(defaultButton, QStringLiteral("취소"));
    QVERIFY(prompts.shown().last().buttons.contains(QStringLiteral("보내기")));
    QVERIFY(main->isEnabled());
    // Leaves time for an unwanted upload to reach the service before the jobs are counted.
    QTest::qWait(300);
    QCOMPARE(sendtest::jobsOf(faulty, QStringLiteral("모름")).size(), 1);

    // Another text is another job: no question.
    panel->left_panel->content_edit->setPlainText(QStringLiteral("다른 글"));
    prompts.clear();
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    // This time the notice is just acknowledged, so the compose page stays in place for the next
    // send.
    prompts.pushClick(QStringLiteral("확인"));
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(prompts.messages(), send_outcome::kUnknownNotice), 1, 30000);
    QCOMPARE(countOf(prompts.messages(), send_outcome::kRepeatQuestion), 0);
    QCOMPARE(sendtest::jobsOf(faulty, QStringLiteral("모름")).size(), 2);

    // The first again, sent anyway: the question, then the upload.
    panel->left_panel->content_edit->setPlainText(QStringLiteral("한 번만 가야 할 글"));
    prompts.clear();
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    // Three answers in a row: the confirmation, 보내기 for the question, 확인 for the notice. The
    // service then holds three jobs: the first send, the other text and this repeat; the cancelled
    // one added none.
    prompts.pushClick(QStringLiteral("보내기"));
    prompts.pushClick(QStringLiteral("확인"));
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(prompts.messages(), send_outcome::kUnknownNotice), 1, 30000);
    QCOMPARE(countOf(prompts.messages(), send_outcome::kRepeatQuestion), 1);
    QCOMPARE(sendtest::jobsOf(faulty, QStringLiteral("모름")).size(), 3);
}

void TestDrafts::failureBeforeTheLastByteIsPlain()
{
    StandInService gone;
    QVERIFY2(gone.start(), qPrintable(gone.error()));
    gone.exportEnvironment();
    struct Back
    {
        StandInService &s;
        ~Back() { s.exportEnvironment(); }
    } back{m_service};
    QVERIFY(!sendtest::makeAccount(gone, QStringLiteral("끊김"), extra()).isEmpty());
    ScriptedPrompts prompts;
    MainWindow *main = logIn(QStringLiteral("끊김"));
    QVERIFY(main);
    MessagePanelRight *panel = sendtest::panelOf(main);
    panel->left_panel->content_edit->setPlainText(QStringLiteral("연결이 없는 글"));
    panel->tab1->add_row_table(rows(2), 2, 2);
    // Stopped only now, since making the account and logging in need a running service. The send
    // is the first thing to find it gone.
    gone.stop(); // refused before a byte leaves
    prompts.clear();
    prompts.pushDialog([](QDialog &d) {
        d.accept();
        return d.result();
    });
    QTest::mouseClick(panel->btn_send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages().size(), 1, 30000);
    QVERIFY(sendtest::noticeStartsWith(prompts.messages().first(), QStringLiteral("발송 에러 발생: ")));
    // Nothing can have gone out, so no mark may be kept for this account.
    QVERIFY(drafts::loadMarks(jsonText(main->user_data.value(QStringLiteral("usercode")))).isEmpty());
}

int main(int argc, char *argv[])
{
    // Has to be set before the QApplication exists; set later it has no effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Five arguments are the program, the switch and its three values. The child branches off
    // before Qt Test sees the switch, which it does not know, but after the QApplication is built,
    // as composing needs windows.
    if (argc >= 5 && QByteArray(argv[1]) == "--compose-child")
        return composeChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                            QString::fromLocal8Bit(argv[4]));
    TestDrafts tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_drafts.moc"
