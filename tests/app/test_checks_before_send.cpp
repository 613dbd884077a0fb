// The checks a user sees before sending, in a real main window: the merge report line and how it
// follows the tab, its rows dialog and workbook, the preview's line, the unsendable-character
// marker in the editor and on a saved-message card, the palette's dimmed symbols, and the
// advertising warnings of the confirmation.
#include "config/cfg.h"
#include "config/kor.h"
#include "core/sheet/merge_report.h"
#include "core/text/send_checks.h"
#include "lib/dialog/merge_rows_dialog.h"
#include "lib/dialog/preview_dialog.h"
#include "lib/dialog/send_confirm_dialog.h"
#include "lib/dialog/symbol_palette_dialog.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/merge_report_line.h"
#include "lib/mytable.h"
#include "lib/unsendable_marker.h"
#include "session_test_helpers.h"
#include "support/scripted_prompts.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/send_warnings.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/merge_report_widget.h"
#include "ui/tabs/normal_send.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using core::sheet::Table;

// Each test drives a new main window: a table goes into the merge tab, a text into the left
// editor, ticked columns join the two, and the resulting counts are read back from the report
// line. Prompts and dialogs are answered by handlers and paths queued before the action that opens
// them.
class TestChecksBeforeSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reportFollowsTheTab();
    void reportOfALargeTableOffTheInterfaceThread();
    void rowsDialogListsSheetRowsAndSavesThem();
    void savedRowNumbersFindTheRowsInTheWorkbook();
    void csvRowNumbersCountBlankLines();
    void previewShowsTheLine();
    void editorMarker_data();
    void editorMarker();
    void savedCardMarker();
    void paletteDimsWhatCannotBeSent();
    void confirmationWarnsOfANightReservation();

private:
    // These shortcuts go through m_window on each call, so they hold only between init() and
    // cleanup().
    MessagePanelRight *panel() const { return m_window->main_content->right_panel; }
    MessagePanelLeft *left() const { return m_window->main_content->left_panel; }
    ExcelMergeTab *tab() const { return panel()->tab2; }
    QString summary() const { return tab()->merge_report->line->summary(); }

    // Not an owning pointer: cleanup() deletes the window through the helper and then resets this.
    MainWindow *m_window = nullptr;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    // Lives as long as the test object, not one test, so files of earlier tests are still there;
    // each test uses its own file names.
    QTemporaryDir m_dir;
};

namespace {

// With the heading as row 1, these stand in sheet rows 2 to 6. They cover a short memo, a wrong
// number, a memo of 100 bytes that needs LMS, an empty memo and one with an unsendable symbol.
Table people()
{
    Table t;
    t.headings = QStringList{"이름", "휴대폰", "메모"};
    t.rows = {{"김", "010-1111-2222", "짧은 메모"},
              {"박", "02-123-4567", ""}, // not a mobile number: removed by the receiver check
              {"이", "010-3333-4444", QString(50, QChar(0xAC00))},
              {"최", "010-5555-6666", ""},
              {"정", "010-7777-8888", "♦"}};
    return t;
}

// The expected line comes from the program's own formatter, so the tests compare counts and do not
// depend on its wording. The counts may overlap: a row with an empty field is also counted as SMS
// or LMS.
QString summaryOf(int sms, int lms, int over, int unsendable, int empty)
{
    core::sheet::MergeReport r;
    r.sms = sms;
    r.lms = lms;
    r.over = over;
    r.unsendable = unsendable;
    r.emptyField = empty;
    return core::sheet::mergeReportSummary(r);
}

} // namespace

// The large table's counts run on the pool; none may still run while the process ends.
void TestChecksBeforeSend::cleanupTestCase()
{
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
}

void TestChecksBeforeSend::initTestCase()
{
    // initTestCase() runs before the first init(), so the variable is set by the time a window is
    // built.
    qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:1"); // nothing listens: no test leaves this machine
    QVERIFY(m_dir.isValid());
}

void TestChecksBeforeSend::init()
{
    // The prompts exist before the window and are reset after it is gone, so one that comes up
    // while it is built or torn down still finds them.
    m_prompts = std::make_unique<ScriptedPrompts>();
    const QJsonObject myinfo{{"usercode", "U100"}, {"userid", "tester"}, {"company", "테스트상사"},
                             {"money", "3000"},    {"pay_sms", "15"},    {"pay_lms", "45"},
                             {"pay_mms", "120"}};
    m_window = new MainWindow(buildUserData(myinfo, {}), make_session());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // A widget on a tab page that is not current reports isVisible() as false, so the visibility
    // checks need the merge tab in front.
    panel()->tabs->setCurrentWidget(tab());
    // Drops whatever was recorded during start-up, so that a test sees only its own prompts.
    m_prompts->clear();
}

void TestChecksBeforeSend::cleanup()
{
    testhelp::deleteProgramWindows();
    m_window = nullptr;
    m_prompts.reset();
}

// The counts are awaited with QTRY_COMPARE because a change to table, text or ticks may reach the
// line only after events have run.
void TestChecksBeforeSend::reportFollowsTheTab()
{
    QVERIFY(!tab()->merge_report->isVisible()); // nothing loaded
    tab()->show_table(people());
    QVERIFY(tab()->merge_report->isVisible());
    QVERIFY(tab()->merge_report->geometry().top() >= tab()->info_label->geometry().bottom());
    QVERIFY(tab()->merge_report->geometry().bottom() <= tab()->table->geometry().top());

    // The editor is empty and nothing is ticked: every row gets the empty template.
    QTRY_COMPARE(summary(), summaryOf(5, 0, 0, 0, 0));
    left()->content_edit->setPlainText(QStringLiteral("안녕하세요 "));
    // setPlainText puts the caret at the start; without this move the placeholder would land in
    // front of the greeting.
    left()->content_edit->moveCursor(QTextCursor::End);
    tab()->handle_checkbox_click(2); // ticks 메모: its placeholder goes in at the caret
    QCOMPARE(left()->content_edit->toPlainText(), QStringLiteral("안녕하세요 <<메모>>"));
    // The greeting takes 11 bytes. 김 comes to 11 + 9 = 20 and 박 and 최 stay at 11, so three SMS,
    // two of them with an empty field; 이 comes to 11 + 100 = 111, LMS; 정 has the unsendable symbol
    // and is in neither.
    QTRY_COMPARE(summary(), summaryOf(3, 1, 0, 1, 2));

    // The receiver check removes a row; unticking and typing count again.
    tab()->receiver_combo->setCurrentIndex(2);
    QTRY_COMPARE(summary(), summaryOf(2, 1, 0, 1, 1));
    // The second click unticks the column. Without the memo there is no empty field and no
    // unsendable symbol, and the four remaining rows are all SMS.
    tab()->handle_checkbox_click(2);
    QTRY_COMPARE(summary(), summaryOf(4, 0, 0, 0, 0));
    m_window->main_content->load_widget(QStringLiteral("msg"), QStringLiteral("lms")); // holds 91 bytes
    // One byte more than the 90 an SMS holds, so all four rows turn to LMS.
    left()->content_edit->setPlainText(QString(91, QLatin1Char('a')));
    QTRY_COMPARE(summary(), summaryOf(0, 4, 0, 0, 0));

    // The bar is drawn in the line's colours, LMS blue all over.
    const QImage bar = tab()->merge_report->line->bar->grab().toImage();
    QCOMPARE(bar.pixelColor(bar.width() / 2, bar.height() / 2), QColor(MergeReportLine::kColours[1]));

    tab()->clear_table();
    QVERIFY(!tab()->merge_report->isVisible());

    // A workbook of headings only: the line stands, at nothing.
    Table empty;
    empty.headings = QStringList{"이름"};
    tab()->show_table(empty);
    QVERIFY(tab()->merge_report->isVisible());
    // Waits for the count to finish first, so the zeros compared next are a result and not a state
    // before counting.
    QTRY_VERIFY(tab()->merge_report->isUpToDate());
    QCOMPARE(summary(), summaryOf(0, 0, 0, 0, 0));
}

void TestChecksBeforeSend::reportOfALargeTableOffTheInterfaceThread()
{
    Table t;
    t.headings = QStringList{"이름", "휴대폰"};
    // The name is empty where i is a multiple of 100, which gives 400 empty fields in 40000 rows.
    // The numbers run from 01000000000 to 01000039999 without a repeat.
    for (int i = 0; i < 40000; ++i)
        t.rows << QStringList{i % 100 ? QStringLiteral("가") : QString(),
                              QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'))};
    // 80000 cells must exceed the inline limit. If that limit were raised past them, this fails
    // instead of letting the test quietly count on the interface thread.
    QVERIFY(qint64(t.rows.size()) * 2 > MergeReportWidget::kInlineCells);
    tab()->show_table(t);
    tab()->handle_checkbox_click(0);
    QSignalSpy shown(tab()->merge_report, &MergeReportWidget::reportShown);
    // Changes made while a count runs supersede it; the line ends on what stands last.
    for (int i = 0; i < 20; ++i)
        left()->content_edit->insertPlainText(QStringLiteral("x"));
    QTRY_VERIFY(tab()->merge_report->isUpToDate());
    // Twenty edits, yet at most three reports: superseded counts are dropped rather than shown one
    // after another.
    QVERIFY(shown.count() <= 3);
    const QString text = left()->content_edit->toPlainText();
    QCOMPARE(text, QStringLiteral("<<이름>>xxxxxxxxxxxxxxxxxxxx"));
    // Twenty letters and one syllable make 22 bytes, so each row is an SMS. The next check repeats
    // the count directly with column 0 ticked, and both ways must agree.
    QCOMPARE(summary(), summaryOf(40000, 0, 0, 0, 400));
    QCOMPARE(summary(), core::sheet::mergeReportSummary(core::sheet::mergeReport(t, text, {0})));
}

void TestChecksBeforeSend::rowsDialogListsSheetRowsAndSavesThem()
{
    tab()->show_table(people());
    left()->content_edit->setPlainText(QString(60, QLatin1Char('a')));
    left()->content_edit->moveCursor(QTextCursor::End);
    tab()->handle_checkbox_click(2);
    tab()->receiver_combo->setCurrentIndex(2); // row 3 of the sheet goes
    // 김 has 60 + 9 = 69 bytes and 최 has 60, both SMS; 이 has 60 + 100 = 160, LMS; 정 is unsendable.
    // 박 is gone.
    QTRY_COMPARE(summary(), summaryOf(2, 1, 0, 1, 1));

    const QString path = m_dir.filePath(QStringLiteral("rows.xlsx"));
    QStringList shownRows;
    QString title;
    // The starting values are the failing ones, so a handler that is not run cannot pass the
    // checks below.
    bool saving = false, closedWhileSaving = true, savedInTime = false;
    // Queued before the click that opens the dialog. The handler returns an int, and QVERIFY
    // leaves its function with a bare return, so what it sees is stored in locals and checked
    // afterwards.
    m_prompts->pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<MergeRowsDialog *>(&d);
        title = d.windowTitle();
        for (int r = 0; r < dialog->model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 3; ++c)
                cells << dialog->model->index(r, c).data().toString();
            shownRows << cells.join(QLatin1Char('|'));
        }
        // The save button asks for a path, so the answer has to be queued before the click.
        m_prompts->pushFile(path);
        dialog->btn_save->click();
        // Read straight after the click: if it is true, the click came back before the workbook
        // was written.
        saving = dialog->isSaving();
        // Tries to close in the middle of the save. The dialog must refuse, that is, not be both
        // hidden and accepted.
        dialog->done(QDialog::Accepted); // not while it saves
        closedWhileSaving = !dialog->isVisible() && dialog->result() == QDialog::Accepted;
        // Runs events until the save ends while the dialog is still open, so the file is complete
        // before it is read back.
        savedInTime = QTest::qWaitFor([dialog] { return !dialog->isSaving(); }, 20000);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(tab()->merge_report->line, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Plumora 머지 행 확인"));
    // From the keyboard as well.
    int opened = 0;
    // The counter doubles as the dialog's result: the first call returns 1, which is
    // QDialog::Accepted.
    m_prompts->pushDialog([&](QDialog &) { return ++opened; });
    QTest::keyClick(tab()->merge_report->line, Qt::Key_Space);
    QCOMPARE(opened, 1);
    QVERIFY(saving); // on a pool thread
    QVERIFY(!closedWhileSaving);
    QVERIFY(savedInTime);
    // Sheet rows: the heading is row 1, so 이 stands in row 4 and 최 in row 5 whatever was removed.
    QCOMPARE(shownRows, (QStringList{"4|160|LMS", "5|60|빈 칸: 메모", "6||보낼 수 없는 글자 ♦"}));
    QVERIFY(
        m_prompts->messages().contains(custom_warning_html(QStringLiteral("엑셀 파일로 저장되었습니다."))));

    const Table back = core::sheet::readTable(path);
    QCOMPARE(back.headings, MergeRowsModel::headings());
    QCOMPARE(back.rows.size(), 3);
    QCOMPARE(back.rows[0].mid(0, 3), (QStringList{"4", "160", "LMS"}));
    // The fourth column holds the whole merged text, here the 60 letters followed by the memo of
    // 이.
    QCOMPARE(back.rows[0].at(3), QString(60, QLatin1Char('a')) + QString(50, QChar(0xAC00)));
    QCOMPARE(back.rows[2].mid(0, 3), (QStringList{"6", "", "보낼 수 없는 글자 ♦"}));
}

void TestChecksBeforeSend::savedRowNumbersFindTheRowsInTheWorkbook()
{
    // A workbook as a user has it: some numbers wrong, some repeated, some texts long.
    const QString book = m_dir.filePath(QStringLiteral("고객.xlsx"));
    // Six rows, those with i % 7 == 3, get a number that is not mobile, and from i = 30 on the
    // last four digits start again at 0000. Each fifth row has a memo of 120 bytes and so needs
    // LMS.
    QVector<QStringList> rows;
    for (int i = 0; i < 40; ++i)
        rows << QStringList{QStringLiteral("고객%1").arg(i),
                            i % 7 == 3 ? QStringLiteral("02-123-4567")
                                       : QStringLiteral("010-1000-%1").arg(i % 30, 4, 10, QLatin1Char('0')),
                            i % 5 == 0 ? QString(60, QChar(0xAC01)) : QStringLiteral("짧음")};
    // The callback supplies row i, which lands in sheet row i + 2 below the heading.
    core::sheet::writeRowsWorkbook(book, {"이름", "휴대폰", "메모"}, rows.size(), [&](int i) {
        return QVariantList{rows[i][0], rows[i][1], rows[i][2]};
    });
    m_prompts->pushFile(book);
    QTest::mouseClick(tab()->upload_btn, Qt::LeftButton);
    QVERIFY(tab()->model);
    tab()->receiver_combo->setCurrentIndex(2); // wrong and repeated numbers go
    // Rows must really have been removed; otherwise table positions and sheet rows would agree by
    // themselves and the test would show nothing.
    QVERIFY(tab()->model->rowCount() < rows.size());
    left()->content_edit->moveCursor(QTextCursor::End);
    // Name first, then memo: the check on the start of the saved text relies on this order.
    tab()->handle_checkbox_click(0);
    tab()->handle_checkbox_click(2);
    QTRY_VERIFY(tab()->merge_report->isUpToDate());

    const QString saved = m_dir.filePath(QStringLiteral("확인.xlsx"));
    bool done = false;
    m_prompts->pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<MergeRowsDialog *>(&d);
        m_prompts->pushFile(saved);
        dialog->btn_save->click();
        done = QTest::qWaitFor([dialog] { return !dialog->isSaving(); }, 20000);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(tab()->merge_report->line, Qt::LeftButton);
    QVERIFY(done);

    // Each saved row number points at the row of the user's workbook whose name the text carries.
    const Table original = core::sheet::readTable(book);
    const Table list = core::sheet::readTable(saved);
    // An empty list would skip the loop below and pass without a single check.
    QVERIFY(!list.rows.isEmpty());
    // Sheet row 7, for example, is index 5 of the table read back, which is 고객5. The lookups use
    // value(), so a number out of range gives an empty name and fails the comparison instead of
    // crashing.
    for (const QStringList &r : list.rows) {
        const int sheetRow = r.at(0).toInt();
        QVERIFY(sheetRow >= 2);
        const QString name = original.rows.value(sheetRow - 2).value(0);
        QVERIFY2(r.at(3).startsWith(name + QString(60, QChar(0xAC01))), qPrintable(r.join(QLatin1Char('|'))));
        // Only the long memos are expected here: a short row comes to about ten bytes and has no
        // reason to be listed.
        QCOMPARE(r.at(2), QStringLiteral("LMS"));
    }
}

void TestChecksBeforeSend::csvRowNumbersCountBlankLines()
{
    // A blank line is row 3 in a spreadsheet program, and the two-line quoted memo is one row.
    const QString csv = m_dir.filePath(QStringLiteral("고객.csv"));
    {
        // The inner block closes the file, so its contents are on disk before the upload reads it.
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 40 bytes; with the 60 letters typed later each row has at least 100 and becomes LMS, so
        // all three appear in the dialog. arg() fills every %1 with it.
        const QString memo(20, QChar(0xAC00));
        f.write(QStringLiteral("이름,휴대폰,메모\n김,010-1111-2222,%1\n\n"
                               "박,010-3333-4444,\"두 줄\n%1\"\n최,010-5555-6666,%1\n")
                    .arg(memo)
                    .toUtf8());
    }
    m_prompts->pushFile(csv);
    QTest::mouseClick(tab()->upload_btn, Qt::LeftButton);
    QVERIFY(tab()->model);
    QCOMPARE(tab()->model->sheetRows(), (QVector<int>{2, 4, 5}));
    // All three numbers are mobile and different, so the receiver check removes nothing.
    tab()->receiver_combo->setCurrentIndex(2);
    left()->content_edit->setPlainText(QString(60, QLatin1Char('a')));
    left()->content_edit->moveCursor(QTextCursor::End);
    tab()->handle_checkbox_click(2);
    QTRY_COMPARE(summary(), summaryOf(0, 3, 0, 0, 0));

    QStringList shown;
    m_prompts->pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<MergeRowsDialog *>(&d);
        for (int r = 0; r < dialog->model->rowCount(); ++r)
            shown << dialog->model->index(r, 0).data().toString();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(tab()->merge_report->line, Qt::LeftButton);
    QCOMPARE(shown, (QStringList{"2", "4", "5"}));
}

void TestChecksBeforeSend::previewShowsTheLine()
{
    tab()->show_table(people());
    left()->content_edit->setPlainText(QStringLiteral("안녕 "));
    tab()->handle_checkbox_click(0);
    QString line;
    m_prompts->pushDialog([&](QDialog &d) {
        auto *preview = qobject_cast<PreviewDialog *>(&d);
        // Without a line the text "none" makes the comparison fail, where a null pointer would
        // crash.
        line = preview->merge_report_line ? preview->merge_report_line->summary() : QStringLiteral("none");
        return int(QDialog::Accepted);
    });
    panel()->handle_preview();
    // Compared without waiting: the preview must have its counts when it opens, while the tab's
    // own line may catch up later. No receiver column is chosen, so 박 still counts among the five.
    QCOMPARE(line, summaryOf(5, 0, 0, 0, 0));
    QTRY_COMPARE(summary(), line);
}

// Positions in the marker count characters as the user sees them, from 1, though an emoji takes
// two QChars. In "가나다 12😀끝" the space is the 4th character and the emoji the 7th.
void TestChecksBeforeSend::editorMarker_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("marker"); // "" hidden
    QTest::newRow("nothing to mark") << "sms"
                                     << ""
                                     << "안녕하세요"
                                     << "";
    QTest::newRow("emoji") << "sms"
                           << ""
                           << "가나다 12😀끝"
                           << "😀 (7번째 글자)는 문자로 보낼 수 없습니다";
    // With several unsendable characters only the first is named.
    QTest::newRow("a character after an emoji counts once") << "sms"
                                                            << ""
                                                            << "😀😀♦"
                                                            << "😀 (1번째 글자)는 문자로 보낼 수 없습니다";
    QTest::newRow("palette symbol") << "sms"
                                    << ""
                                    << "ab♦"
                                    << "♦ (3번째 글자)는 문자로 보낼 수 없습니다";
    // The selector after the heart cannot be seen, so the marker gives its code point instead of
    // the character. The heart itself can be sent.
    QTest::newRow("invisible selector")
        << "sms"
        << "" << QString::fromUtf8("♥\xEF\xB8\x8F") << "U+FE0F (2번째 글자)는 문자로 보낼 수 없습니다";
    // Both fields hold something unsendable; the title is reported first, with a prefix that tells
    // it from the content.
    QTest::newRow("title first") << "lms"
                                 << "제목©"
                                 << "😀"
                                 << "제목의 © (3번째 글자)는 문자로 보낼 수 없습니다";
}

void TestChecksBeforeSend::editorMarker()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, marker);
    m_window->main_content->load_widget(QStringLiteral("msg"), type);
    MessagePanelLeft *l = left();
    // A sendable text first, so that the label holds a real count to compare with once it stands
    // still.
    l->content_edit->setPlainText(QStringLiteral("가나"));
    const QString frozen = l->byte_label->text();
    l->title_edit->setText(title);
    l->content_edit->setPlainText(content);
    QCOMPARE(l->unsendable_marker->isVisible(), !marker.isEmpty());
    if (!marker.isEmpty()) {
        QCOMPARE(l->unsendable_marker->text(), marker);
        QCOMPARE(l->byte_label->text(), frozen); // the count stays where it was
        QVERIFY(l->unsendable_marker->geometry().top() >= l->byte_label->geometry().bottom());
        QVERIFY(l->unsendable_marker->geometry().bottom() <= l->btn_special_char->geometry().top());
    }
    // The SMS page hides the title: what it holds is not looked at there.
    if (type == QLatin1String("lms") && title.contains(QChar(0xA9))) {
        // Replaces the emoji with a sendable syllable, so the title alone keeps the marker up
        // while the page changes.
        l->content_edit->setPlainText(QStringLiteral("가"));
        QVERIFY(l->unsendable_marker->isVisible());
        m_window->main_content->load_widget(QStringLiteral("msg"), QStringLiteral("sms"));
        QTRY_VERIFY(!l->unsendable_marker->isVisible());
        // The title kept its text while hidden, so the marker must come back with it.
        m_window->main_content->load_widget(QStringLiteral("msg"), QStringLiteral("lms"));
        QTRY_VERIFY(l->unsendable_marker->isVisible());
    }
    // Removing the character takes the marker away and the count goes on.
    l->title_edit->clear();
    l->content_edit->setPlainText(QStringLiteral("ab"));
    QVERIFY(!l->unsendable_marker->isVisible());
}

void TestChecksBeforeSend::savedCardMarker()
{
    StorageItemWidget card({QStringLiteral("1"), QStringLiteral("제목"), QStringLiteral("할인 ♦ 행사")},
                           nullptr);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QVERIFY(card.unsendable_marker->isVisible());
    // The space counts too: two syllables, a space, then the symbol in 4th place.
    QCOMPARE(card.unsendable_marker->text(), QStringLiteral("♦ (4번째 글자)는 문자로 보낼 수 없습니다"));
    card.content_edit->setPlainText(QStringLiteral("할인 행사"));
    QVERIFY(!card.unsendable_marker->isVisible());
    // The content is sendable by now, so this marker can come only from the title.
    card.title_edit->setText(QStringLiteral("😀"));
    QCOMPARE(card.unsendable_marker->text(),
             QStringLiteral("제목의 😀 (1번째 글자)는 문자로 보낼 수 없습니다"));

    // A saved title that cannot be sent is named from the start.
    StorageItemWidget titled({QStringLiteral("2"), QStringLiteral("특가 ☀"), QStringLiteral("본문")},
                             nullptr);
    // The text is checked before show() because the constructor already has to set it. isVisible()
    // has to wait, as a child of a hidden widget is not visible.
    QCOMPARE(titled.unsendable_marker->text(),
             QStringLiteral("제목의 ☀ (4번째 글자)는 문자로 보낼 수 없습니다"));
    titled.show();
    QVERIFY(QTest::qWaitForWindowExposed(&titled));
    QVERIFY(titled.unsendable_marker->isVisible());
}

void TestChecksBeforeSend::paletteDimsWhatCannotBeSent()
{
    SpecialCharDialog dialog(left()->content_edit, left());
    const QString missing = QStringLiteral("♦〒☛☚☀☁©≈∅¬⊿∟");
    int dimmed = 0;
    QPushButton *diamond = nullptr;
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        // contains() is true for an empty string, so a button without text would be expected to be
        // dimmed as well.
        const bool cannot = missing.contains(b->text());
        QCOMPARE(b->property("unsendable").toBool(), cannot);
        QCOMPARE(b->toolTip().contains(QStringLiteral("문자로 보낼 수 없습니다")), cannot);
        dimmed += cannot ? 1 : 0;
        if (b->text() == QStringLiteral("♦"))
            diamond = b;
    }
    // As many as the list has symbols. The loop checks only buttons that exist, so this total
    // notices a symbol gone from the palette.
    QCOMPARE(dimmed, 12);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage star = dialog.findChildren<QPushButton *>().first()->grab().toImage();
    const QImage dim = diamond->grab().toImage();
    // Finds the darkest grey value, 0 being black, and skips four pixels on each side so that the
    // button's frame is not taken for the symbol.
    auto darkest = [](const QImage &img) {
        int v = 255;
        for (int y = 4; y < img.height() - 4; ++y)
            for (int x = 4; x < img.width() - 4; ++x)
                v = std::min(v, qGray(img.pixel(x, y)));
        return v;
    };
    // The first button serves as the black reference. The margin of 60 grey levels leaves room for
    // differences in font smoothing.
    QVERIFY(darkest(dim) > darkest(star) + 60); // drawn grey, not black
    left()->content_edit->clear();
    diamond->click(); // still inserts
    QCOMPARE(left()->content_edit->toPlainText(), QStringLiteral("♦"));
}

void TestChecksBeforeSend::confirmationWarnsOfANightReservation()
{
    // init() puts the merge tab in front; this test sends from the normal one.
    panel()->tabs->setCurrentIndex(0);
    MessagePanelLeft *l = left();
    l->sender_combo->addItem(QStringLiteral("010-2345-6789"), QStringLiteral("01023456789"));
    l->sender_combo->setCurrentIndex(l->sender_combo->count() - 1);
    panel()->tab1->model->appendRecipients({{"", "01011112222"}, {"", "01033334444"}});
    l->content_edit->setPlainText(QStringLiteral("세일"));
    // click() emits clicked and so adds the marking to the text. setChecked(), used further down,
    // changes the box without that signal.
    l->chk_reject->click(); // "(광고)세일\n무료거부…"
    QVERIFY(l->content_edit->toPlainText().startsWith(QStringLiteral("(광고)")));
    // Tomorrow in Korea at 22:00: always ahead of now.
    const QString tomorrow =
        core::koreaTime(QDateTime::currentDateTimeUtc()).date().addDays(1).toString(Qt::ISODate);
    l->chk_reserve->setChecked(true);
    l->date_edit->setText(tomorrow);
    l->hour_combo->setCurrentIndex(22);
    l->min_combo->setCurrentIndex(0);

    // Opens the confirmation and returns its warnings with a code: -1 for none, 1 if the last one
    // stands above the notice, 0 if below, -2 if the dialog is too low for its contents.
    auto confirm = [&] {
        QStringList warnings;
        int labelsAbove = -1;
        m_prompts->pushDialog([&](QDialog &d) {
            auto *dialog = qobject_cast<SendConfirmDialog *>(&d);
            for (QLabel *w : dialog->warning_labels) {
                warnings << w->text();
                labelsAbove = d.layout()->indexOf(w) < d.layout()->indexOf(dialog->notice_label) ? 1 : 0;
            }
            // Grown by the warnings: the question keeps all its lines.
            if (!warnings.isEmpty() && d.height() < d.layout()->totalHeightForWidth(d.width()))
                labelsAbove = -2;
            // Rejecting ends handle_send() before anything is sent, so the helper can be called
            // again with other settings.
            return int(QDialog::Rejected);
        });
        panel()->handle_send();
        return qMakePair(warnings, labelsAbove);
    };
    auto [warnings, above] = confirm();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral("예약 시각 %1 22:00에 2명").arg(tomorrow)),
             qPrintable(warnings[0]));
    QCOMPARE(above, 1);
    QVERIFY(!panel()->thread); // a warning, not a send

    // By day nothing is said; the box unticked with "(광고)" typed is.
    l->hour_combo->setCurrentIndex(10);
    QCOMPARE(confirm().first, QStringList{});
    // Saved before the box is unticked and set again afterwards, so the marking is in the editor
    // while the box is off. The hour is still 10, which leaves this as the only warning.
    const QString text = l->content_edit->toPlainText();
    l->chk_reject->setChecked(false); // not clicked: the text keeps its marking
    l->content_edit->setPlainText(text);
    QCOMPARE(confirm().first,
             QStringList{QStringLiteral("⚠ 광고표기 사용이 꺼져 있지만 내용에 (광고)가 있습니다.")});
}

// Supplies a main() with a QApplication, which the windows and dialogs need.
QTEST_MAIN(TestChecksBeforeSend)
#include "test_checks_before_send.moc"
