// Recipients a user can trust, in a real main window: the rows the imports left out kept and
// saved, files and text dropped on the lists, how far a large import is, and the file dialogs
// opening where the last file was chosen.
#include "core/sheet/rejected.h"
#include "core/sheet/sheet.h"
#include "core/text/send_counts.h"
#include "lib/address_book_answer.h"
#include "lib/loading_widget.h"
#include "lib/mytable.h"
#include "lib/rejected_saver.h"
#include "lib/thread.h"
#include "send_test_helpers.h"
#include "support/log_capture.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/normal_send.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// The file is flushed and closed as `f` goes out of scope, so it is complete when the path is
// returned. A name already in use is overwritten. A name with a folder in it, such as "sub/a.csv",
// needs that folder made first.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A workbook-like CSV: a heading, good, wrong and repeated numbers.
const QByteArray kSheet = "이름,휴대폰\n"
                          "홍길동,010-1234-5678\n"
                          "김철수,02-123-4567\n"
                          "\n"
                          "이영희,01012345678\n"
                          "박민수,010-9876-5432\n";

// One line for each row, as source|row|name|number|reason, in the order the store keeps them.
// Name, number and reason go in through a single arg() call, so a percent sign in one of them is
// not taken for the place of the next.
QStringList storeLines(const core::sheet::RejectedRows &rows)
{
    QStringList out;
    rows.forEach([&](const core::sheet::RejectedRow &r) {
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(r.source)
                   .arg(r.row)
                   .arg(r.name, r.number, core::sheet::rejectReasonText(r));
        return true;
    });
    return out;
}

// The paths are not looked at, so a file that does not exist can be dragged like any other.
std::unique_ptr<QMimeData> filesMime(const QStringList &paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

std::unique_ptr<QMimeData> textMime(const QString &text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

// Drags `mime` over `target` and drops it there, as the window system would hand it over.
// Returns whether the marker was shown while dragging.
void dragAndDrop(QWidget *target, const QMimeData *mime, QWidget *marker = nullptr,
                 bool *markerShown = nullptr)
{
    // A point just inside the target, the same for all three events. Each sendEvent() returns only
    // when the event has been handled, so the marker is looked at after the move and before the
    // drop, the one moment it should be visible. Without a marker the answer is false.
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (markerShown)
        *markerShown = marker && marker->isVisible();
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

// The service and the account are made once and shared by all tests, while the main window is new
// for each test and each data row. Rows, rejected numbers and money therefore do not carry over
// from one test to the next, but files in `m_dir` do.
class TestRejectedAndDrops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileImportKeepsRejectedRowsAndSavesThem();
    void refusedBatchKeepsItsRowsOverCapacity();
    void pasteAndManualEntryAndClears();
    void saveToAFolderThatCannotTakeFiles();
    void addressBookRowsAndASendClears();
    void dropsOnTheGeneralList_data();
    void dropsOnTheGeneralList();
    void dropWhileBusyIsRefused();
    void dropsOnTheMergeTab();
    void largeImportShowsHowFarItIs();
    void fileDialogsRememberTheirFolder();

private:
    void setSendable(long long count);
    // Runs `start` and answers the first notice; returns the notices shown.
    QStringList untilNotice(ScriptedPrompts &prompts, const std::function<void()> &start,
                            QString *progressAtNotice = nullptr);
    // Found by its object name among the children of the table's viewport, so renaming the marker
    // in the program makes this return null.
    QWidget *dropMarker() const
    {
        return m_tab->table->viewport()->findChild<QWidget *>(QStringLiteral("dropMarker"));
    }

    StandInService m_service;
    QJsonObject m_userData;
    QTemporaryDir m_dir;
    // The panel and the tab are parts of this window, so all three pointers hold only from init()
    // to cleanup().
    MainWindow *m_window = nullptr;
    MessagePanelRight *m_panel = nullptr;
    GeneralSendTab *m_tab = nullptr;
};

// The service has to be running before the account can be made on it. The money and the price
// given here are only a start: setSendable() replaces both in the tests that depend on how many
// messages can be sent.
void TestRejectedAndDrops::initTestCase()
{
    registerWorkerTypes();
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
    m_userData = sendtest::makeAccount(m_service, QStringLiteral("trustowner"),
                                       {"--money", "1000", "--pay-sms", "10", "--sender", "01023456789"});
    QVERIFY(!m_userData.isEmpty());
}

void TestRejectedAndDrops::init()
{
    // QSettings outlive the window and the whole run. Without this the file dialogs would open in
    // a folder remembered from an earlier test, and the check for an empty folder at the first
    // opening would fail. It comes before the window is made, so nothing of the old value can be
    // read by it.
    QSettings(QStringLiteral("Plumora"), QStringLiteral("PC")).remove(QStringLiteral("last_folder"));
    m_window = sendtest::newMainWindow(m_userData);
    m_panel = sendtest::panelOf(m_window);
    m_tab = m_panel->tab1;
}

void TestRejectedAndDrops::cleanup()
{
    testhelp::deleteProgramWindows();
    m_window = nullptr;
}

// At a price of 1 a message the money is the number of messages that can be sent: a count of 10000
// leaves ample room for the small lists, a count of 2 makes the same list too large. The status
// has to be updated afterwards for the tab to go by the new values.
void TestRejectedAndDrops::setSendable(long long count)
{
    m_panel->user_data[QStringLiteral("pay_sms")] = QStringLiteral("1");
    m_panel->money = QString::number(count);
    m_panel->update_status_info();
}

// The answer is queued before `start` runs, because a notice may open inside `start` itself, as
// for a refused drop, or later when a worker is done. Dialogs are answered in the order they were
// pushed, so a test that expects another dialog first pushes its own answer before calling this.
// The messages returned are those gathered by `prompts`, which is why tests clear it between two
// imports.
QStringList TestRejectedAndDrops::untilNotice(ScriptedPrompts &prompts, const std::function<void()> &start,
                                              QString *progressAtNotice)
{
    bool seen = false;
    prompts.pushDialog([&](QDialog &) {
        // The callback runs while the notice is open, so the progress text is taken as it stands
        // at that moment, before the import has cleaned up behind itself.
        seen = true;
        if (progressAtNotice)
            *progressAtNotice = m_tab->loading->progressText();
        return int(QDialog::Accepted);
    });
    start();
    // Waits up to 20 seconds with events running. If no notice comes, a text that no notice has is
    // returned, so the caller's comparison fails and says why.
    if (!QTest::qWaitFor([&] { return seen; }, 20000))
        return {QStringLiteral("(no notice)")};
    return prompts.messages();
}

void TestRejectedAndDrops::fileImportKeepsRejectedRowsAndSavesThem()
{
    setSendable(10000);
    QVERIFY(!m_tab->btn_save_rejected->isEnabled());
    QCOMPARE(m_tab->btn_save_rejected->text(), QStringLiteral("제외된 번호 저장"));
    // The row of buttons still fits the tab: each button whole, none over the next, "초기화" last.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QPushButton *const row[] = {m_tab->btn_add,         m_tab->btn_address,       m_tab->btn_excel,
                                m_tab->btn_excel_paste, m_tab->btn_save_rejected, m_tab->btn_clear};
    // QRect::right() is the last pixel inside the button, so neighbours that touch still pass: a
    // button at 0 with a width of 80 has its right at 79, and the next may start at 80.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(m_tab->rect().contains(row[i]->geometry()));
        QCOMPARE(row[i]->size().height(), 25);
        if (i > 0)
            QVERIFY(row[i - 1]->geometry().right() < row[i]->geometry().left());
    }
    const QString path = writeFile(m_dir, QStringLiteral("명단.csv"), kSheet);
    ScriptedPrompts prompts;
    prompts.pushFile(path);
    // The report stays as it was: 5 rows looked at (the blank line is none), 2 added.
    QCOMPARE(untilNotice(prompts, [&] { m_tab->btn_excel->click(); }),
             QStringList{sendtest::notice(core::batchReport(2, 3, 5))});
    // Row numbers are those of the file, with the blank fourth line counted: 이영희 stands in row 5.
    // The heading is looked at like any other row and left out as no number. Once the hyphens are
    // gone, 010-1234-5678 in row 2 and 01012345678 in row 5 are the same, so the later one is the
    // repeat. The reason shows the bare digits where there are some, while the number column keeps
    // the writing of the file.
    QCOMPARE(storeLines(*m_tab->rejected_rows),
             (QStringList{"명단.csv|1|이름|휴대폰|휴대전화 번호가 아님",
                          "명단.csv|3|김철수|02-123-4567|휴대전화 번호가 아님 (021234567)",
                          "명단.csv|5|이영희|01012345678|중복 (2행과 같은 번호)"}));
    QVERIFY(m_tab->btn_save_rejected->isEnabled());

    // Saved off the interface thread, into the file the user chose.
    prompts.clear();
    // Given without an ending on purpose for the check below: the program has to add ".xlsx", and
    // the table is read back from that name.
    const QString saved = m_dir.filePath(QStringLiteral("제외번호"));
    prompts.pushFile(saved);
    QCOMPARE(untilNotice(prompts, [&] { m_tab->btn_save_rejected->click(); }),
             QStringList{sendtest::notice(QStringLiteral("제외된 번호를 저장하였습니다."))});
    const ShownPrompt &dialog = prompts.shown().first();
    QCOMPARE(dialog.kind, QStringLiteral("save"));
    QCOMPARE(dialog.title, QStringLiteral("제외된 번호 저장"));
    // The proposed name carries the day in eight digits and the time in four, which the test
    // cannot know beforehand, so it is matched by pattern. The folder is escaped, since a path may
    // hold characters that mean something in a pattern.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1/플루모라_제외번호_\\d{8}_\\d{4}\\.xlsx$")
                                    .arg(QRegularExpression::escape(QDir::home().filePath("Documents"))))
                 .match(dialog.directory)
                 .hasMatch(),
             qPrintable(dialog.directory));
    QCOMPARE(dialog.filter, QStringLiteral("Excel Files (*.xlsx)"));
    QVERIFY(m_window->isEnabled());
    const core::sheet::Table t = core::sheet::readTable(saved + QStringLiteral(".xlsx"));
    // Three rows for the three numbers left out; the file's heading is not among them, so index 1
    // is the second, 김철수. The row number comes back as text.
    QCOMPARE(t.rows.size(), 3);
    QCOMPARE(t.rows[1],
             (QStringList{"명단.csv", "3", "김철수", "02-123-4567", "휴대전화 번호가 아님 (021234567)"}));
    // Saving keeps them; "초기화" lets them go.
    QVERIFY(m_tab->btn_save_rejected->isEnabled());
    m_tab->btn_clear->click();
    QVERIFY(!m_tab->btn_save_rejected->isEnabled());
    QVERIFY(m_tab->rejected_rows->isEmpty());
}

void TestRejectedAndDrops::refusedBatchKeepsItsRowsOverCapacity()
{
    setSendable(2);
    ScriptedPrompts prompts;
    const QString path = writeFile(m_dir, QStringLiteral("많음.csv"), kSheet);
    prompts.pushFile(path);
    QCOMPARE(untilNotice(prompts, [&] { m_tab->btn_excel->click(); }),
             QStringList{sendtest::notice(QStringLiteral("문자발송 가능건수가 부족합니다."))});
    QCOMPARE(m_tab->model->rowCount(), 0);
    const QStringList lines = storeLines(*m_tab->rejected_rows);
    QCOMPARE(lines.size(), 5);
    // The batch is refused as a whole, so the two good numbers are kept as well, behind the three
    // that were wrong from the start: hence mid(3) and five lines in all. These two are written as
    // bare digits, since they had already passed as numbers.
    QCOMPARE(lines.mid(3), (QStringList{"많음.csv|2|홍길동|01012345678|용량 초과",
                                        "많음.csv|6|박민수|01098765432|용량 초과"}));
}

void TestRejectedAndDrops::pasteAndManualEntryAndClears()
{
    setSendable(10000);
    ScriptedPrompts prompts;
    // This answers the paste dialog; the notice after it is answered by the one untilNotice()
    // pushes. The text begins with an empty line that still counts, so 홍길동 is row 2 and the wrong
    // number row 3.
    prompts.pushDialog([](QDialog &d) {
        auto *text = d.findChild<QPlainTextEdit *>();
        text->setPlainText(QStringLiteral("\n홍길동\t01011112222\n잘못\t1234\n"));
        d.accept();
        return d.result();
    });
    untilNotice(prompts, [&] { m_tab->btn_excel_paste->click(); });
    QCOMPARE(storeLines(*m_tab->rejected_rows),
             QStringList{"붙여넣기|3|잘못|1234|휴대전화 번호가 아님 (1234)"});
    // A refused manual entry is no import: nothing more is kept, nothing of the earlier is lost.
    setSendable(1);
    // Called directly, as one good pair out of one row. The list already holds 홍길동 and only one
    // message can be sent, so there is no room for a second.
    m_tab->add_row_table({{QStringLiteral("갑"), QStringLiteral("010-1111-3333")}}, 1, 1);
    QCOMPARE(m_tab->rejected_rows->size(), qint64(1));
    // A tab switch empties the list, and the rows with it.
    m_panel->tabs->setCurrentIndex(1);
    m_panel->tabs->setCurrentIndex(0);
    QVERIFY(m_tab->rejected_rows->isEmpty());
    QVERIFY(!m_tab->btn_save_rejected->isEnabled());
}

void TestRejectedAndDrops::saveToAFolderThatCannotTakeFiles()
{
    setSendable(10000);
    ScriptedPrompts prompts;
    prompts.pushFile(writeFile(m_dir, QStringLiteral("a.csv"), kSheet));
    untilNotice(prompts, [&] { m_tab->btn_excel->click(); });
    prompts.clear();
    const QString plain = writeFile(m_dir, QStringLiteral("plain.txt"), "x");
    // A path that goes through a plain file as if it were a folder cannot be created on any
    // platform or with any rights, so the save fails for certain.
    prompts.pushFile(plain + QStringLiteral("/x.xlsx"));
    // Started only now, so that what it holds comes from the save and not from the import before
    // it.
    LogCapture log;
    const QStringList shown = untilNotice(prompts, [&] { m_tab->btn_save_rejected->click(); });
    QCOMPARE(shown.size(), 1);
    QVERIFY2(sendtest::noticeStartsWith(shown.first(), QStringLiteral("제외된 번호를 저장하지 못했습니다.")),
             qPrintable(shown.first()));
    QVERIFY(log.contains(LogLevel::Error, QStringLiteral("제외된 번호 저장 실패 : ")));
    // After a failure the rows and the button stay, so the user can choose another place and save
    // again.
    QCOMPARE(m_tab->rejected_rows->size(), qint64(3));
    QVERIFY(m_tab->btn_save_rejected->isEnabled());
    QVERIFY(m_window->isEnabled());
}

void TestRejectedAndDrops::addressBookRowsAndASendClears()
{
    setSendable(10000);
    // "목록전체추가": the entries numbered as the dialog numbers them, from the answer's total down.
    core::sheet::RecipientBatch batch =
        addressListRecipients(R"({"code":200,"total":"5","info":[{"name":"갑","phone":"010-1111-2222"},)"
                              R"({"name":"을","phone":"02-123-4567"},{"name":"병","phone":"01011112222"}]})");
    ScriptedPrompts prompts;
    // As the dialog hands them over: the rows left out, then the batch.
    m_tab->keep_rejected(takeRejects(batch, QStringLiteral("주소록")));
    m_tab->add_row_table(batch.pairs, batch.valid, batch.total);
    QCOMPARE(m_tab->model->rowCount(), 1);
    // The total is 5, so the three entries are numbered 5, 4 and 3. The wrong number of 을 is
    // therefore row 4, and 병 in row 3 repeats the number of 갑 in row 5.
    QCOMPARE(storeLines(*m_tab->rejected_rows),
             (QStringList{"주소록|4|을|02-123-4567|휴대전화 번호가 아님 (021234567)",
                          "주소록|3|병|01011112222|중복 (5행과 같은 번호)"}));
    QVERIFY(m_tab->btn_save_rejected->isEnabled());
    // A successful send empties the list, and the rows with it.
    m_panel->on_send_finished(QJsonObject{{"http_code", 200}, {"code", 200}});
    QVERIFY(m_tab->rejected_rows->isEmpty());
    QVERIFY(!m_tab->btn_save_rejected->isEnabled());
}

void TestRejectedAndDrops::dropsOnTheGeneralList_data()
{
    QTest::addColumn<QString>(
        "what"); // file names, "|"-separated; "text:…" for text; a trailing "/" a folder
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("marker");
    const QString refused = sendtest::notice(
        QStringLiteral("엑셀 파일(.xlsx, .xls, .csv) 하나나 복사한 글만 끌어다 놓을 수 있습니다."));
    QTest::newRow("csv") << "drop.csv" << sendtest::notice(core::batchReport(2, 3, 5)) << 2 << true;
    QTest::newRow("text out of a spreadsheet") << "text:홍길동\t010-2222-3333\n김\t010-4444-5555"
                                               << sendtest::notice(core::batchReport(2, 2, 2)) << 2 << true;
    // Two files, a folder and another kind of file are turned down while still being dragged, so
    // the marker stays hidden; the notice comes when they are dropped all the same. The folder is
    // named like a workbook, so the ending alone must not be enough.
    QTest::newRow("two files") << "drop.csv|drop2.csv" << refused << 0 << false;
    QTest::newRow("a folder") << "folder.xlsx/" << refused << 0 << false;
    QTest::newRow("another kind") << "note.txt" << refused << 0 << false;
    // A missing or an empty file passes the drag, because its name is a good one, and fails only
    // when it is read. That is why the marker is shown here and yet no row is added.
    QTest::newRow("gone before the read") << "gone.csv" << QStringLiteral("엑셀 로딩 오류 : ") << 0 << true;
    QTest::newRow("zero bytes") << "zero.csv"
                                << sendtest::notice(
                                       QStringLiteral("엑셀 로딩 오류 : 파일에 데이터가 없습니다."))
                                << 0 << true;
}

void TestRejectedAndDrops::dropsOnTheGeneralList()
{
    QFETCH(QString, what);
    QFETCH(QString, notice);
    QFETCH(int, rows);
    QFETCH(bool, marker);
    setSendable(10000);
    std::unique_ptr<QMimeData> mime;
    if (what.startsWith(QLatin1String("text:"))) {
        mime = textMime(what.mid(5));
    } else {
        QStringList paths;
        // Taken by value, since the trailing "/" of a folder is cut off the name before it is
        // used.
        for (QString name : what.split(QLatin1Char('|'))) {
            if (name.endsWith(QLatin1Char('/'))) {
                name.chop(1);
                QDir(m_dir.path()).mkpath(name);
                paths << m_dir.filePath(name);
            } else if (name == QLatin1String("gone.csv")) {
                paths << m_dir.filePath(name); // never written: gone before it is read
            } else {
                paths << writeFile(m_dir, name, name == QLatin1String("zero.csv") ? QByteArray() : kSheet);
            }
        }
        mime = filesMime(paths);
    }
    ScriptedPrompts prompts;
    bool markerShown = false;
    const QStringList shown = untilNotice(
        prompts, [&] { dragAndDrop(m_tab->table->viewport(), mime.get(), dropMarker(), &markerShown); });
    QCOMPARE(shown.size(), 1);
    // A notice ending in " : " is only the beginning of the message. The rest is the reason for
    // the failed read, which the row does not fix, so just the start is compared.
    if (notice.endsWith(QLatin1String(" : ")))
        QVERIFY2(sendtest::noticeStartsWith(shown.first(), notice), qPrintable(shown.first()));
    else
        QCOMPARE(shown.first(), notice);
    QCOMPARE(markerShown, marker);
    // The marker must be gone after a drop that was taken as well as after one that was refused.
    QVERIFY(!dropMarker()->isVisible());
    QCOMPARE(m_tab->model->rowCount(), rows);
    QVERIFY(m_window->isEnabled());
}

void TestRejectedAndDrops::dropWhileBusyIsRefused()
{
    setSendable(10000);
    m_tab->model->appendRecipients({{QStringLiteral("갑"), QStringLiteral("01011112222")}});
    ScriptedPrompts prompts;
    // A paste import runs (its result not yet taken) when a file is dropped: the disabled window
    // takes no drop at all, and the import goes on.
    m_tab->import_pasted_text(QStringLiteral("010-2222-3333"));
    QVERIFY(!m_window->isEnabled());
    const auto mime = filesMime({writeFile(m_dir, QStringLiteral("busy.csv"), kSheet)});
    // Starts as true, so the false checked below can only have been written by dragAndDrop().
    bool markerShown = true;
    dragAndDrop(m_tab->table->viewport(), mime.get(), dropMarker(), &markerShown);
    QVERIFY(!markerShown);
    QVERIFY(QTest::qWaitFor([&] { return m_window->isEnabled(); }, 20000));
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(QStringLiteral("추가 되었습니다."))});
    // Nothing lost: the row that was there and the pasted one, and no second import.
    QCOMPARE(m_tab->model->rowCount(), 2);
    QVERIFY(m_tab->rejected_rows->isEmpty());
}

void TestRejectedAndDrops::dropsOnTheMergeTab()
{
    ExcelMergeTab *merge = m_panel->tab2;
    m_panel->tabs->setCurrentIndex(1);
    ScriptedPrompts prompts;
    const auto mime =
        filesMime({writeFile(m_dir, QStringLiteral("merge.csv"), "이름,휴대폰,금액\n홍,01012345678,100\n")});
    auto *frame = merge->table->viewport()->findChild<QWidget *>(QStringLiteral("dropFrame"));
    bool frameShown = false;
    dragAndDrop(merge->table->viewport(), mime.get(), frame, &frameShown);
    QVERIFY(frameShown);
    QVERIFY(!frame->isVisible());
    // Checked directly after the drop with no waiting: the merge tab has read the file by the time
    // the drop event returns.
    QVERIFY(merge->model);
    QCOMPARE(merge->model->rowCount(), 1);
    // The file has three columns; the box offers one entry more than that.
    QCOMPARE(merge->receiver_combo->count(), 4);
    QVERIFY(prompts.messages().isEmpty());

    // Text is no file for the merge tab: one notice, and the table stays.
    const auto text = textMime(QStringLiteral("홍\t01012345678"));
    dragAndDrop(merge->table->viewport(), text.get());
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(QStringLiteral(
                                     "엑셀 파일(.xlsx, .xls, .csv) 하나만 끌어다 놓을 수 있습니다."))});
    QCOMPARE(merge->model->rowCount(), 1);
}

void TestRejectedAndDrops::largeImportShowsHowFarItIs()
{
    // Room for far more than the file holds, so the import is not refused for its size.
    setSendable(10000000);
    QByteArray big;
    // Grows past 6 MiB, which at about 25 bytes a line takes some 256,000 lines. The remainder
    // keeps the number within eight digits, from 10000000 to 99999999, so each line holds a
    // well-formed number, and at this count none repeats.
    for (int i = 0; big.size() <= 6 * 1024 * 1024; ++i)
        big += QStringLiteral("이름%1,010%2\n").arg(i).arg(10000000 + i % 90000000).toUtf8();
    const QString path = writeFile(m_dir, QStringLiteral("big.csv"), big);
    ScriptedPrompts prompts;
    prompts.pushFile(path);
    QString progress;
    untilNotice(
        prompts, [&] { m_tab->btn_excel->click(); }, &progress);
    QVERIFY2(QRegularExpression(QStringLiteral("^엑셀 읽는 중 … \\d{1,3}%$")).match(progress).hasMatch(),
             qPrintable(progress));
    // Once the notice has been answered the text is empty again, so the next import does not begin
    // with an old percentage.
    QCOMPARE(m_tab->loading->progressText(), QString());

    // A small file says nothing of how far it is.
    prompts.clear();
    m_tab->btn_clear->click();
    prompts.pushFile(writeFile(m_dir, QStringLiteral("small.csv"), kSheet));
    untilNotice(
        prompts, [&] { m_tab->btn_excel->click(); }, &progress);
    // `progress` still held the percentage of the large import, so finding it empty shows that the
    // small one was really asked and had nothing to say.
    QCOMPARE(progress, QString());
}

void TestRejectedAndDrops::fileDialogsRememberTheirFolder()
{
    setSendable(10000);
    QDir(m_dir.path()).mkpath(QStringLiteral("sub"));
    const QString first = writeFile(m_dir, QStringLiteral("sub/a.csv"), kSheet);
    ScriptedPrompts prompts;
    prompts.pushFile(first);
    untilNotice(prompts, [&] { m_tab->btn_excel->click(); });
    QCOMPARE(prompts.shown().first().directory, QString()); // the first time: no folder of its own
    prompts.clear();
    // No file is pushed, so the dialog counts as cancelled. No notice follows, which is why
    // untilNotice() is not used. The folder offered is the one of the file chosen before.
    m_tab->btn_excel->click(); // cancelled
    QCOMPARE(prompts.shown().first().directory,
             QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("sub"))));

    // The merge tab keeps a folder of its own.
    ExcelMergeTab *merge = m_panel->tab2;
    prompts.clear();
    // Cancelled as well, so the merge tab still has nothing to remember when its first file is
    // chosen below.
    merge->upload_btn->click();
    QCOMPARE(prompts.shown().first().directory, QString());
    prompts.pushFile(writeFile(m_dir, QStringLiteral("m.csv"), "a,b\n1,2\n"));
    merge->upload_btn->click();
    prompts.clear();
    merge->upload_btn->click();
    QCOMPARE(prompts.shown().first().directory, QDir::toNativeSeparators(m_dir.path()));
    prompts.clear();
    // The general tab still offers "sub", although the merge tab has chosen a file in the folder
    // above since then.
    m_tab->btn_excel->click();
    QCOMPARE(prompts.shown().first().directory,
             QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("sub"))));

    // A remembered folder that is gone: the dialog's own choice again.
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("sub"))).removeRecursively());
    prompts.clear();
    // The setting still names the deleted folder; the dialog is given an empty one instead of a
    // path that leads nowhere.
    m_tab->btn_excel->click();
    QCOMPARE(prompts.shown().first().directory, QString());
}

QTEST_MAIN(TestRejectedAndDrops)
#include "test_rejected_and_drops.moc"
