// The general recipient list: its model, the delete button, every way in (by hand, pasted, from a
// file, from the address book) with the capacity check and the reports, and the large list.
#include "config/kor.h"
#include "core/sheet/held_paste.h"
#include "core/sheet/sheet.h"
#include "core/text/euckr.h"
#include "core/text/send_counts.h"
#include "lib/btnmake.h"
#include "lib/dialog/add_person_dialog.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/dialog/paste_dialog.h"
#include "lib/loading_widget.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "send_test_helpers.h"
#include "support/log_capture.h"
#include "ui/bottom_bar.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/normal_send.h"

#include <atomic>
#include <memory>
#include <thread>

#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QtTest>

// Lets a QVariant hold the vector of pairs. The macro specializes a Qt template, so it has to
// stand at global scope.
Q_DECLARE_METATYPE(QVector<core::RecipientPair>)

using Pairs = QVector<core::RecipientPair>;

class TestGeneralList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modelCells();
    void namesThroughEdits();
    void cellEditKeepsTheText();
    void phoneDisplay_data();
    void phoneDisplay();
    void phoneDisplayEveryBeginning();
    void largeBatchIsOneInsertion();
    void preparedBatchIsSpliced();
    void preparedBatchNeverAppendedIsLetGo();
    void snapshotKeepsTheRows();
    void deleteButton();
    void clearIsOneReset();
    void freedAwayFromTheWindow();
    void tabSwitchEmptiesBothLists();
    void pressesResetIdleCountdown();

    void capacity_data();
    void capacity();
    void manualEntry_data();
    void manualEntry();
    void sameNumberTwiceByHand();
    void paste_data();
    void paste();
    void pasteRejected();
    void pasteIntoTheBox_data();
    void pasteIntoTheBox();
    void longPasteIsHeld_data();
    void longPasteIsHeld();
    void heldPasteApplied();
    void fileImport_data();
    void fileImport();
    void fileDialogCancelled();
    void addressBookBatches();

private:
    // Makes the balance pay for exactly `count` messages.
    void setSendable(long long count);
    QStringList rows() const; // "name|phone|note" per row

    StandInService m_service;
    QJsonObject m_userData;
    // Lives as long as the test object: fileImport_data writes files here that the import reads
    // later.
    QTemporaryDir m_dir;
    // The window and the two pointers below belong together: init sets all three, and the panel
    // and the tab are parts of the window, so none may be used after cleanup has deleted it.
    MainWindow *m_window = nullptr;
    MessagePanelRight *m_panel = nullptr;
    GeneralSendTab *m_tab = nullptr;
};

void TestGeneralList::initTestCase()
{
    registerWorkerTypes();
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    // The service has to be running before its environment is exported and the account is made on
    // it.
    m_service.exportEnvironment();
    // Most cases replace this balance through setSendable. cellEditKeepsTheText does not, so the
    // account itself must pay for more than the two messages that case adds.
    m_userData = sendtest::makeAccount(m_service, QStringLiteral("listowner"),
                                       {"--money", "1000", "--pay-sms", "10", "--sender", "01023456789"});
    QVERIFY(!m_userData.isEmpty());
}

void TestGeneralList::init()
{
    // Every case meets the file dialogs as for the first time: no folder remembered.
    QSettings(QStringLiteral("Plumora"), QStringLiteral("PC")).remove(QStringLiteral("last_folder"));
    m_window = sendtest::newMainWindow(m_userData);
    m_panel = sendtest::panelOf(m_window);
    m_tab = m_panel->tab1;
}

void TestGeneralList::cleanup()
{
    testhelp::deleteProgramWindows();
    m_window = nullptr;
}

// Prices a message at 1, so the money is the number of messages: a count of 10 gives money "10"
// and sendable_count 10. The strings take effect when update_status_info recomputes the count. A
// failing QCOMPARE here returns from this helper alone; the calling case is marked failed but runs
// on.
void TestGeneralList::setSendable(long long count)
{
    m_panel->user_data[QStringLiteral("pay_sms")] = QStringLiteral("1");
    m_panel->money = QString::number(count);
    m_panel->update_status_info();
    QCOMPARE(m_panel->sendable_count, count);
}

// Reads the cells as the table shows them, so phone numbers come back with their hyphens. A row
// without a note ends in the separator, as in "가|010-1111-0001|".
QStringList TestGeneralList::rows() const
{
    QStringList out;
    for (int r = 0; r < m_tab->model->rowCount(); ++r)
        out << m_tab->model->cellText(r, 0) + '|' + m_tab->model->cellText(r, 1) + '|' +
                   m_tab->model->cellText(r, 2);
    return out;
}

void TestGeneralList::modelCells()
{
    MyTableModel model;
    QSignalSpy deleted(&model, &MyTableModel::rowDeleted);
    model.insertRows(0, {QStringLiteral("김"), QStringLiteral("010-1111-2222")});
    // A row given with fewer than three cells is filled up with empty ones.
    model.insertRows(0, {QStringLiteral("이")});
    // Position 99 lies past the end and means the end. As the two rows before it both went in at
    // 0, the order is now 이, 김, 박, which makes row 1 the row of 김.
    model.insertRows(99, {QStringLiteral("박"), QStringLiteral("1588-1234"), QStringLiteral("메모")});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 3);
    const QModelIndex phone = model.index(1, 1);
    QCOMPARE(model.data(phone).toString(), QStringLiteral("010-1111-2222"));
    QCOMPARE(model.data(phone, Qt::ToolTipRole).toString(), QStringLiteral("010-1111-2222"));
    QCOMPARE(model.data(phone, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(model.data(phone, Qt::EditRole).toString(),
             QStringLiteral("010-1111-2222")); // the editor's text
    QVERIFY(!model.data(phone, Qt::DecorationRole).isValid());
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString()); // filled up to three cells
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("메모"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("이름"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("전화"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("비고"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QCOMPARE(model.flags(phone), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);

    // Edits are stored exactly as typed, a packed-looking number as well as anything else.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (const QString &typed : {QStringLiteral(" 010-1234-5678 "), QStringLiteral("01012345678"),
                                 QStringLiteral("010-9999-0000"), QStringLiteral("아무 글"), QString()}) {
        QVERIFY(model.setData(phone, typed));
        QCOMPARE(model.data(phone).toString(), typed);
    }
    // One dataChanged for each of the five typed texts, the empty one included.
    QCOMPARE(changed.size(), 5);
    // Two refusals: a role other than the edit role, and an index for a row that does not exist.
    QVERIFY(!model.setData(phone, QStringLiteral("x"), Qt::DisplayRole));
    QVERIFY(!model.setData(model.index(5, 0), QStringLiteral("x")));

    // Removing 이 moves 김 up to row 0 and is announced by rowDeleted.
    model.removeRow(0);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("김"));
    model.removeRow(7); // nothing there
    QCOMPARE(deleted.size(), 1);
    // Clearing drops both remaining rows without a rowDeleted for either, so the count stays at 1.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(deleted.size(), 1);
}

void TestGeneralList::namesThroughEdits()
{
    // Names of every kind, through batches, single rows, edits and removals in between.
    const QString longName = QString(40000, QChar(0xAC00));
    MyTableModel model;
    // The name "nan" and the missing name are both shown as empty; the emoji takes two UTF-16
    // units, so it would show a name cut by a wrong length.
    model.appendRecipients({{QStringLiteral("김"), "01011110001"},
                            {QStringLiteral("nan"), "01011110002"},
                            {QString(), "01011110003"},
                            {QStringLiteral("😀 Lee"), "01011110004"}});
    // Goes in between rows of the batch, so every later row moves down by one: the row ending in
    // 0002 is now row 2 and the one ending in 0003 is row 3.
    model.insertRows(1, {QStringLiteral("가운데"), QStringLiteral("010-1111-0005")});
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("김민수 (고침)")));
    QVERIFY(model.setData(model.index(3, 0), QStringLiteral("셋째")));
    // Takes out the "nan" row ending in 0002. The row just renamed to 셋째 moves from 3 to 2 and
    // must bring its number 010-1111-0003 along, which is checked below.
    model.removeRow(2);
    // The second batch comes after edits and a removal, so its names must land behind the changed
    // rows. One has 40,000 characters, and the other keeps the spaces around it.
    model.appendRecipients({{longName, "01011110006"}, {QStringLiteral(" 박 "), "01011110007"}});
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.cellText(row, 0);
    QCOMPARE(names, (QStringList{"김민수 (고침)", "가운데", "셋째", "😀 Lee", longName, " 박 "}));
    QCOMPARE(model.cellText(2, 1), QStringLiteral("010-1111-0003"));
    // After a clear the next batch starts again at row 0, with no name left over from the old
    // rows.
    model.clear();
    model.appendRecipients({{QStringLiteral("새"), "01011110008"}});
    QCOMPARE(model.cellText(0, 0), QStringLiteral("새"));
}

// Works through the real cell editor in the table, not through setData, so it covers what the view
// puts into the editor and what it writes back.
void TestGeneralList::cellEditKeepsTheText()
{
    // Opening a cell's editor and leaving it keeps the name and the number; a number emptied on
    // purpose is stored empty and still counts as waiting.
    ScriptedPrompts prompts; // the notice of the added rows
    m_tab->add_row_table({{QStringLiteral("김민수"), "01011112222"}, {QStringLiteral("이"), "01033334444"}},
                         2, 2);
    QTableView *view = m_tab->table;
    // Opens the editor and finds it as a child of the viewport, where item views place their
    // editors. The result is null if the cell did not open, so callers check it before typing.
    const auto editCell = [view](const QModelIndex &cell) -> QLineEdit * {
        view->setCurrentIndex(cell);
        view->edit(cell);
        return view->viewport()->findChild<QLineEdit *>();
    };
    // Return commits the text, but the view deletes its editor later, through the event loop.
    // Waiting for it to go keeps the next editCell from finding the old one.
    const auto leave = [view](QLineEdit *line) {
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY(!view->viewport()->findChild<QLineEdit *>());
    };
    // The number is opened with its hyphens, as shown, and must be the same after it is written
    // back unchanged.
    for (int column : {0, 1}) {
        const QString before = m_tab->model->cellText(0, column);
        QLineEdit *line = editCell(m_tab->model->index(0, column));
        QVERIFY(line);
        QCOMPARE(line->text(), before);
        leave(line);
        QCOMPARE(m_tab->model->cellText(0, column), before);
    }
    QLineEdit *line = editCell(m_tab->model->index(1, 1));
    QVERIFY(line);
    line->clear();
    leave(line);
    QCOMPARE(rows(), (QStringList{"김민수|010-1111-2222|", "이||"}));
    // Recomputes the label from the list. The row whose number was emptied is still a row, so the
    // count is 2.
    m_panel->update_status_info();
    QCOMPARE(m_panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>2</span>건"));
}

void TestGeneralList::phoneDisplay_data()
{
    QTest::addColumn<QString>("number");
    // Each text is also the name of its data row. The list mixes numbers of several lengths and
    // beginnings with ones already hyphenated or spaced, letters, an empty text and full-width
    // digits. No expected result is given here, because phoneDisplay takes it from
    // format_phone_number.
    for (const char *n : {"01012345678",
                          "0101234567",
                          "1012345678",
                          "12345678",
                          "15881234",
                          "0212345678",
                          "021234567",
                          "02123456789",
                          "07012345678",
                          "03112345678",
                          "12345678901",
                          "09912345678",
                          "010-1234-5678",
                          "010 1234 5678",
                          "+82 10 1234 5678",
                          "010-123-4567",
                          "abc",
                          "",
                          "０１０１２３４５６７８",
                          "0101234567a"})
        QTest::newRow(n) << QString::fromUtf8(n);
}

void TestGeneralList::phoneDisplay()
{
    QFETCH(QString, number);
    MyTableModel model;
    // The number goes in twice within one batch, so a number met for the first time and one met
    // again must both come out as format_phone_number writes them.
    model.appendRecipients({{QStringLiteral("가"), number}, {QStringLiteral("나"), number}});
    QCOMPARE(model.cellText(0, 1), format_phone_number(number));
    QCOMPARE(model.cellText(1, 1), format_phone_number(number));
}

void TestGeneralList::phoneDisplayEveryBeginning()
{
    // Each beginning of three digits is seen twice, with other digits behind it the second time.
    Pairs pairs;
    // A thousand beginnings, two numbers each, make 2,000 rows.
    for (int head = 0; head < 1000; ++head) {
        // Padded with zeros to three digits: head 7 gives "007" and the number "00712345678", so
        // all numbers have eleven digits.
        const QString h = QStringLiteral("%1").arg(head, 3, 10, QLatin1Char('0'));
        pairs.append({QString(), h + QStringLiteral("12345678")});
        pairs.append({QString(), h + QStringLiteral("00000009")});
    }
    MyTableModel model;
    model.appendRecipients(pairs);
    // Checked after the whole batch is in, so a text made for one number but shown for another
    // with the same beginning would be found.
    for (int i = 0; i < pairs.size(); ++i)
        QCOMPARE(model.cellText(i, 1), format_phone_number(pairs.at(i).number));
}

void TestGeneralList::largeBatchIsOneInsertion()
{
    // Twice the size of the batch, so 100,000 messages remain after it and both labels below show
    // the same figure.
    setSendable(200000);
    Pairs pairs;
    pairs.reserve(100000);
    // Rows whose index divides by three have no name: 99,998 leaves a remainder of 2 and is named,
    // 99,999 leaves none and stays empty. The index is padded to eight digits, so row 99,999 has
    // the number 01000099999, shown as 010-0009-9999.
    for (int i = 0; i < 100000; ++i)
        pairs.append({i % 3 ? QStringLiteral("이름%1").arg(i) : QString(),
                      QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'))});
    QSignalSpy inserted(m_tab->model, &QAbstractItemModel::rowsInserted);
    ScriptedPrompts prompts;
    m_tab->add_row_table(pairs, 100000, 100000);
    // The whole batch must arrive as one rowsInserted. Its arguments are the parent, the first and
    // the last row, here 0 and 99,999. A signal for each row would make the view do its work
    // 100,000 times.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 99999);
    QCOMPARE(m_panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>100,000</span>건"));
    QCOMPARE(m_panel->status_label2->text(),
             QStringLiteral("전송 후 잔여건수 : <span style='color:red'>100,000</span>건"));
    QCOMPARE(m_panel->remaining_count, 100000);
    QCOMPARE(m_tab->model->cellText(99998, 0), QStringLiteral("이름99998"));
    QCOMPARE(m_tab->model->cellText(99999, 0), QString());
    QCOMPARE(m_tab->model->cellText(99999, 1), QStringLiteral("010-0009-9999"));
    QCOMPARE(m_tab->model->cellText(0, 0), QString());
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(core::batchReport(100000, 100000, 100000))});

    // The table does not measure rows or columns to show them.
    QCOMPARE(m_tab->table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    const QHeaderView *header = m_tab->table->horizontalHeader();
    // The name column takes the width that is left; the other two keep the fixed sizes checked
    // below.
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Fixed);
    QCOMPARE(header->sectionResizeMode(2), QHeaderView::Fixed);
    QCOMPARE(header->sectionSize(1), 250);
    QCOMPARE(header->sectionSize(2), 100);
    QVERIFY(m_tab->table->verticalHeader()->isHidden());
}

// Rows made on a worker beside the batch are spliced in behind rows already there (names and
// phone texts of their own renumbered), exactly as rows made at the append; a batch changed after
// its preparation is not taken for the prepared one.
void TestGeneralList::preparedBatchIsSpliced()
{
    // Puts two rows in first, one singly and one as a batch, so the spliced rows begin at row 2
    // and meet names and phone texts that are already stored.
    const auto fill = [](MyTableModel &model) {
        model.insertRows(0, {QStringLiteral("앞"), QStringLiteral("1588-1234")});
        model.appendRecipients({{QStringLiteral("둘"), QStringLiteral("0212345678")}});
    };
    Pairs batch;
    // Entries whose index divides by four are called "nan", and those whose index divides by five
    // get a number starting with 02 instead of 010. Entry 0 is both, entry 5 is 이름5 with
    // 021000005.
    for (int i = 0; i < 3000; ++i)
        batch.append({i % 4 ? QStringLiteral("이름%1").arg(i) : QStringLiteral("nan"),
                      i % 5 ? QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'))
                            : QStringLiteral("0%1").arg(21000000 + i)});
    // The yardstick: the same rows appended with no preparation.
    MyTableModel plain;
    fill(plain);
    plain.appendRecipients(batch);

    MyTableModel prepared;
    fill(prepared);
    // The captured copy shares its data with batch, as Qt containers do until one side is written
    // to. The batch must therefore stay untouched between preparing and appending, or it no longer
    // counts as the prepared one.
    std::thread worker([copy = batch] { MyTableModel::prepareRecipients(copy); });
    // The preparation has to be finished before the append below looks for it.
    worker.join();
    QSignalSpy inserted(&prepared, &QAbstractItemModel::rowsInserted);
    prepared.appendRecipients(batch);
    // Spliced or not, the 3,000 rows are a single insertion.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(prepared.rowCount(), plain.rowCount());
    for (int row = 0; row < plain.rowCount(); ++row)
        for (int column = 0; column < 3; ++column)
            QCOMPARE(prepared.cellText(row, column), plain.cellText(row, column));
    // Row 2 holds batch entry 0 and row 7 holds entry 5, both numbers starting with 02. Editing
    // the first must not change what the second shows.
    QVERIFY(prepared.setData(prepared.index(2, 1), QStringLiteral("1577-0000")));
    QCOMPARE(prepared.cellText(7, 1), plain.cellText(7, 1)); // the spliced texts keep their keys

    // A further copy of the same data, prepared here on the calling thread.
    Pairs changed = batch;
    MyTableModel::prepareRecipients(changed);
    changed[0].name = QStringLiteral("바뀜"); // no longer the prepared batch's data
    MyTableModel later;
    later.appendRecipients(changed);
    // The changed name must show. A stale preparation would still give row 0 an empty name, since
    // entry 0 was "nan".
    QCOMPARE(later.cellText(0, 0), QStringLiteral("바뀜"));
    QCOMPARE(later.cellText(1, 0), QStringLiteral("이름1"));
}

// A prepared batch that never reaches the list (refused for the balance) is let go of on its own.
void TestGeneralList::preparedBatchNeverAppendedIsLetGo()
{
    // Joined at run time, so the text has a reference-counted buffer of its own, and isDetached
    // can tell whether anyone else still shares it.
    const QString name = QStringLiteral("홀로") + QString::number(QRandomGenerator::global()->generate());
    {
        Pairs batch{{name, QStringLiteral("01012345678")}};
        std::thread worker([copy = batch] { MyTableModel::prepareRecipients(copy); });
        worker.join();
        QVERIFY(!name.isDetached()); // held by the prepared batch
    }
    // The end of the block has dropped batch, so only the prepared copy can still share the name.
    // It is let go of at some later moment, which is why this polls for up to ten seconds instead
    // of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(name.isDetached(), 10000);
}

void TestGeneralList::snapshotKeepsTheRows()
{
    // A copy of the rows taken before a send: later edits, removals, additions and a clear leave it.
    MyTableModel model;
    model.appendRecipients({{QStringLiteral("김"), QStringLiteral("01011112222")},
                            {QStringLiteral("nan"), QStringLiteral("0101234567")},
                            {QString(), QStringLiteral("01099990000")}});
    // A number typed over by hand, so the snapshot has to carry a text that was not made from the
    // digits of a batch.
    model.setData(model.index(1, 1), QStringLiteral("직접 쓴 번호"));
    const MyTableModel::Snapshot snapshot = model.snapshot();
    // Takes the model and the snapshot alike, since both offer rowCount and cellText, and makes
    // their rows comparable as plain strings.
    const auto cells = [](const auto &rows) {
        QStringList out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out << rows.cellText(r, 0) + '|' + rows.cellText(r, 1) + '|' + rows.cellText(r, 2);
        return out;
    };
    const QStringList before = cells(model);
    QCOMPARE(cells(snapshot), before);
    // A name, a number already edited before the snapshot, a removal and an addition: each changes
    // the model in a different way, and the snapshot must show none of it.
    model.setData(model.index(0, 0), QStringLiteral("이"));
    model.setData(model.index(1, 1), QStringLiteral("또 바꾼 번호"));
    model.removeRow(2);
    model.appendRecipients({{QStringLiteral("박"), QStringLiteral("01033334444")}});
    QCOMPARE(cells(snapshot), before);
    // Even when the model lets go of all its rows, the snapshot still has its own three.
    model.clear();
    QCOMPARE(cells(snapshot), before);
    // Row 3 is past the snapshot's last row; the answer is an empty text.
    QCOMPARE(snapshot.cellText(3, 0), QString());
}

void TestGeneralList::deleteButton()
{
    setSendable(100);
    ScriptedPrompts prompts;
    // The three rows leave room for 97 more messages; the later check of 98 shows that the
    // deletion gave one back.
    m_tab->add_row_table({{"가", "01011110001"}, {"나", "01011110002"}, {"다", "01011110003"}}, 3, 3);
    // Cell rectangles and clicks need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QSignalSpy deleted(m_tab->model, &MyTableModel::rowDeleted);
    QWidget *viewport = m_tab->table->viewport();

    // Presses elsewhere, the right button, and the name cell leave the rows alone.
    const QRect note = m_tab->table->visualRect(m_tab->model->index(1, 2));
    QTest::mouseClick(viewport, Qt::RightButton, {}, note.center());
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      m_tab->table->visualRect(m_tab->model->index(1, 0)).center());
    QCOMPARE(m_tab->model->rowCount(), 3);

    // The whole cell is the button, also beside the drawn rectangle.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(note.left() + 3, note.top() + 1));
    // The middle row is gone, the others keep their order, and rowDeleted came once.
    QCOMPARE(rows(), (QStringList{"가|010-1111-0001|", "다|010-1111-0003|"}));
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(m_panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>2</span>건"));
    // The panel follows the deletion by itself, with no call to update_status_info here: 100 less
    // the two rows left is 98.
    QCOMPARE(m_panel->remaining_count, 98);

    ButtonDelegate delegate;
    // The size does not depend on the option or the index, so default-made ones will do.
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(60, 30));
}

void TestGeneralList::clearIsOneReset()
{
    setSendable(100);
    ScriptedPrompts prompts;
    m_tab->add_row_table({{"가", "01011110001"}, {"나", "01011110002"}}, 2, 2);
    QSignalSpy reset(m_tab->model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(m_tab->model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy deleted(m_tab->model, &MyTableModel::rowDeleted);
    // The real button is pressed, so this covers its connection as well as the clearing itself.
    QTest::mouseClick(m_tab->btn_clear, Qt::LeftButton);
    QCOMPARE(m_tab->model->rowCount(), 0);
    // The view hears of a single modelReset, with no rowsRemoved and no rowDeleted, so the work of
    // clearing does not grow by a signal for each row.
    QCOMPARE(reset.size(), 1);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(deleted.size(), 0);
    QCOMPARE(m_panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>0</span>건"));
    // Both rows have been given back to the balance.
    QCOMPARE(m_panel->remaining_count, 100);
}

namespace {

// Notes the thread that destroys it; a probe moved from notes nothing.
struct Probe
{
    // Shares the atomic with the test, which can therefore still read it after the probe is gone.
    explicit Probe(std::shared_ptr<std::atomic<QThread *>> at)
        : where(std::move(at))
    {}
    // Moving leaves the source with a null pointer, so its destructor stays silent. Declaring this
    // constructor also removes the copying ones, so only one probe at a time holds the pointer and
    // there is one note, made where the value really ends.
    Probe(Probe &&) = default;
    ~Probe()
    {
        // An atomic, because this may run on another thread while the test is reading the value.
        if (where)
            *where = QThread::currentThread();
    }
    std::shared_ptr<std::atomic<QThread *>> where;
};

} // namespace

void TestGeneralList::freedAwayFromTheWindow()
{
    // Neither at once (the event being handled may still hold what was handed over) nor on the
    // interface thread.
    auto where = std::make_shared<std::atomic<QThread *>>(nullptr);
    releaseLater(Probe(where));
    // No event has been processed since the call, so the probe must still be alive.
    QVERIFY(!where->load());
    // QTRY_VERIFY runs the event loop while it waits, and the release needs that to go ahead.
    QTRY_VERIFY(where->load());
    // The note holds the destroying thread, which must not be the interface thread running this
    // test.
    QVERIFY(where->load() != QThread::currentThread());

    // The rows of a cleared list go later: rows added before then are not touched.
    setSendable(100);
    ScriptedPrompts prompts;
    m_tab->add_row_table({{"가", "01011110001"}, {"나", "01011110002"}}, 2, 2);
    // The new row goes in before the event loop has run, so the old rows are still waiting to be
    // released when it arrives.
    m_tab->clear_table();
    m_tab->add_row_table({{"다", "01011110003"}}, 1, 1);
    QCoreApplication::processEvents(); // the release is handed to the pool
    // Only once the pool is idle has the release surely run; reading the rows earlier would prove
    // nothing.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCOMPARE(rows(), QStringList{"다|010-1111-0003|"});
}

void TestGeneralList::tabSwitchEmptiesBothLists()
{
    setSendable(100);
    ScriptedPrompts prompts;
    Pairs fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append({QString(), QStringLiteral("0101111%1").arg(i, 4, 10, QLatin1Char('0'))});
    // Fifty rows fit in the balance of 100, so there is a full list to empty.
    m_tab->add_row_table(fifty, 50, 50);
    QCOMPARE(m_tab->model->rowCount(), 50);
    // Starts after the rows are in and before the first switch, so both index messages fall into
    // it.
    LogCapture log;
    // The list must be empty as soon as this call returns, with no wait in between.
    m_panel->tabs->setCurrentIndex(1);
    QCOMPARE(m_panel->tab_index, 1);
    QCOMPARE(m_tab->model->rowCount(), 0);
    m_panel->tabs->setCurrentIndex(0);
    QCOMPARE(m_panel->tab_index, 0);
    // Coming back does not restore the fifty rows: the label counts 0.
    QCOMPARE(m_panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>0</span>건"));
    // Filtered down to the index messages, one for each switch and in order, so other log lines do
    // not matter.
    QCOMPARE(log.messages(LogLevel::Info).filter(QStringLiteral("현재 선택한 탭 인덱스")),
             (QStringList{QStringLiteral("현재 선택한 탭 인덱스: 1"),
                          QStringLiteral("현재 선택한 탭 인덱스: 0")}));
}

void TestGeneralList::pressesResetIdleCountdown()
{
    // A value well below the full 3,600 seconds, so that the reset can be seen. It is set again
    // before the key press, which makes the mouse and the keyboard prove themselves separately.
    m_window->bottom_bar->remaining_seconds = 100;
    QTest::mouseClick(m_tab->table->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_window->bottom_bar->remaining_seconds, 3600);
    m_window->bottom_bar->remaining_seconds = 100;
    // Sent to another widget than the mouse press, so the countdown does not hang on the table
    // alone.
    QTest::keyClick(m_tab->btn_clear, Qt::Key_Space);
    QCOMPARE(m_window->bottom_bar->remaining_seconds, 3600);
}

void TestGeneralList::capacity_data()
{
    QTest::addColumn<long long>("sendable");
    QTest::addColumn<int>("batch");
    QTest::addColumn<bool>("added");
    // A batch goes in only if something is left after it: 10 less 9 leaves 1 and is added, 10 less
    // 10 leaves 0 and is refused. The same rule decides for an empty batch, which is refused at 0
    // and accepted at 1.
    QTest::newRow("9 of 10") << 10LL << 9 << true;
    QTest::newRow("10 of 10: the remainder must stay above 0") << 10LL << 10 << false;
    QTest::newRow("11 of 10") << 10LL << 11 << false;
    QTest::newRow("empty batch, nothing left") << 0LL << 0 << false;
    QTest::newRow("empty batch, room left") << 1LL << 0 << true;
}

void TestGeneralList::capacity()
{
    QFETCH(long long, sendable);
    QFETCH(int, batch);
    QFETCH(bool, added);
    setSendable(sendable);
    Pairs pairs;
    for (int i = 0; i < batch; ++i)
        pairs.append({QString(), QStringLiteral("0102222%1").arg(i, 4, 10, QLatin1Char('0'))});
    ScriptedPrompts prompts;
    // The total is one more than the batch, so an accepted batch must be reported with all three
    // figures as they were handed in.
    m_tab->add_row_table(pairs, batch, batch + 1);
    // A batch is taken whole or not at all: 11 for a balance of 10 leaves the list empty, not
    // filled with the first nine.
    QCOMPARE(m_tab->model->rowCount(), added ? batch : 0);
    // Accepted or refused, the user reads exactly one notice, also for the empty batch.
    QCOMPARE(prompts.messages().size(), 1);
    if (added)
        QCOMPARE(prompts.messages().first(), sendtest::notice(core::batchReport(batch, batch, batch + 1)));
    else
        QCOMPARE(prompts.messages().first(),
                 sendtest::notice(QStringLiteral("문자발송 가능건수가 부족합니다.")));
}

void TestGeneralList::manualEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<long long>("sendable");
    QTest::addColumn<QString>("row"); // empty: nothing added
    QTest::addColumn<QString>("message");
    // The notice for a single added person; pasting one valid line or handing over a batch of one
    // gives the same words.
    const QString added = QStringLiteral("추가 되었습니다.");
    QTest::newRow("eleven digits") << "홍길동"
                                   << "01012345678" << 10LL << "홍길동|010-1234-5678|" << added;
    QTest::newRow("eight digits stay four and four") << ""
                                                     << "12345678" << 10LL << "|1234-5678|" << added;
    // Accepted, but without hyphens and without a zero put in front. Pasting is different: there
    // the same digits become 010-1234-5678.
    QTest::newRow("ten digits from 10 stay as typed") << "김"
                                                      << "1012345678" << 10LL << "김|1012345678|" << added;
    QTest::newRow("name kept untrimmed") << " 이 "
                                         << "01099998888" << 10LL << " 이 |010-9999-8888|" << added;
    // The row is added, but its name is shown empty, as with "nan" in a batch.
    QTest::newRow("nan typed by hand") << "nan"
                                       << "01099998888" << 10LL << "|010-9999-8888|" << added;
    QTest::newRow("a landline") << ""
                                << "0212345678" << 10LL << ""
                                << "정상적인 휴대전화 번호가 아닙니다.";
    QTest::newRow("too short") << ""
                               << "0101234" << 10LL << ""
                               << "정상적인 휴대전화 번호가 아닙니다.";
    // One message left less one to add leaves 0, which the capacity rule refuses.
    QTest::newRow("no room for one more") << ""
                                          << "01012345678" << 1LL << ""
                                          << "문자발송 가능건수가 부족합니다.";
}

void TestGeneralList::manualEntry()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(long long, sendable);
    QFETCH(QString, row);
    QFETCH(QString, message);
    setSendable(sendable);
    ScriptedPrompts prompts;
    QString title, shownNumber;
    // Queues what to do when the dialog opens. The click below opens it, and this then acts in the
    // user's place. It refers to local variables, so title and shownNumber can be checked once the
    // click has returned.
    prompts.pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<AddPersonDialog *>(&d);
        title = d.windowTitle();
        // Only digits (and one leading sign) can be typed.
        QTest::keyClicks(dialog->phone_input, QStringLiteral("-1 2"));
        // The space between the digits was not taken, which leaves "-12".
        shownNumber = dialog->phone_input->text();
        dialog->phone_input->clear();
        dialog->name_input->setText(name);
        // Typed key by key, not set, so the number passes through the same input filter as a
        // user's typing.
        QTest::keyClicks(dialog->phone_input, typed);
        dialog->btn_ok->click();
        return d.result();
    });
    QTest::mouseClick(m_tab->btn_add, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Plumora 전화번호 추가"));
    QCOMPARE(shownNumber, QStringLiteral("-12"));
    // An empty expected row means that the list stays empty.
    QCOMPARE(rows(), row.isEmpty() ? QStringList() : QStringList{row});
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(message)});
}

void TestGeneralList::sameNumberTwiceByHand()
{
    setSendable(10);
    ScriptedPrompts prompts;
    for (int i = 0; i < 2; ++i) {
        // Fills in the number and answers Accepted directly, without pressing the dialog's button.
        prompts.pushDialog([](QDialog &d) {
            qobject_cast<AddPersonDialog *>(&d)->phone_input->setText(QStringLiteral("01012345678"));
            return int(QDialog::Accepted);
        });
        m_tab->open_add_dialog();
    }
    prompts.pushReject(); // cancelled: nothing
    m_tab->open_add_dialog();
    // A number entered by hand is not compared with the rows already there; paste_data shows
    // repeats being left out within one paste.
    QCOMPARE(rows(), (QStringList{"|010-1234-5678|", "|010-1234-5678|"}));
    // Ten less the two rows; the cancelled dialog has cost nothing.
    QCOMPARE(m_panel->remaining_count, 8);
}

void TestGeneralList::paste_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<long long>("sendable");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message");
    // The line break and indentation inside the report's text, which the notice is compared with
    // character by character.
    const QString lf16 = QLatin1Char('\n') + QString(16, QLatin1Char(' '));
    // Five lines count, since the empty one and the one of spaces are left out. 김 is added, 이
    // repeats that number without its hyphens, 02-123-4567 is no mobile number, 박 has the number
    // before the name, and 최 has spaces in it. That makes 3 added, 1 wrong and 1 repeated, and the
    // first of two equal numbers is the one kept.
    QTest::newRow("five lines: one wrong, one repeat")
        << "김\t010-1111-2222\r\n이\t01011112222\r\n02-123-4567\n01033334444\t박\n\n  \n최\t010 5555 6666\n"
        << 100LL << QStringList{"김|010-1111-2222|", "박|010-3333-4444|", "최|010-5555-6666|"}
        << lf16 + "총 5건 중 3건을 추가하였습니다.<br />" + lf16 + "(잘못된 번호 : 1건, 중복번호 : 1건)\n" +
               QString(12, QLatin1Char(' '));
    QTest::newRow("nan is no name") << "nan\t01012345678" << 100LL << QStringList{"|010-1234-5678|"}
                                    << "추가 되었습니다.";
    // The ten digits get their leading zero back, and the empty line in front does not count as a
    // second one.
    QTest::newRow("one valid line, number without its zero")
        << "\n1012345678\n"
        << 100LL << QStringList{"|010-1234-5678|"} << "추가 되었습니다.";
    QTest::newRow("one invalid line")
        << "홍길동\t02-123-4567" << 100LL << QStringList() << "추가될 연락처가 없습니다.";
    // Nothing valid means an empty batch, and with 0 messages left the capacity check refuses that
    // first. The user therefore reads about the balance, not about missing contacts.
    QTest::newRow("nothing left to send, nothing valid")
        << "아무것도 아닌 줄" << 0LL << QStringList() << "문자발송 가능건수가 부족합니다.";
}

void TestGeneralList::paste()
{
    QFETCH(QString, text);
    QFETCH(long long, sendable);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    setSendable(sendable);
    ScriptedPrompts prompts;
    bool busyAfterApply = false;
    // Runs while the click on the paste button is still under way: it fills the box and applies,
    // and the dialog's own result decides what follows.
    prompts.pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<PasteDialog *>(&d);
        dialog->text_edit->setPlainText(text);
        dialog->btn_apply->click();
        return d.result();
    });
    // Notes whether the window was enabled and the overlay visible at the moment the notice came
    // up. That cannot be seen afterwards, so the watch is set before the click.
    sendtest::AtNotice at;
    sendtest::watchNotice(prompts, at, m_window, m_tab->loading);
    QTest::mouseClick(m_tab->btn_excel_paste, Qt::LeftButton);
    // Read right after the click has returned, while the job is still open: the window is disabled
    // and the overlay shown.
    busyAfterApply = !m_window->isEnabled() && m_tab->loading->isVisible();
    QTRY_VERIFY_WITH_TIMEOUT(at.seen, 10000);
    QVERIFY(busyAfterApply);
    QCOMPARE(prompts.shown().first().title, QStringLiteral("Plumora 엑셀 붙여넣기"));
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(message)});
    // The window stays disabled under the overlay until the report has been read.
    QVERIFY(!at.windowEnabled);
    QVERIFY(at.overlayVisible);
    QVERIFY(m_window->isEnabled());
    QVERIFY(!m_tab->loading->isVisible());
    // The fetched column named rows hides the method here, hence the explicit this.
    QCOMPARE(this->rows(), rows);
}

void TestGeneralList::pasteRejected()
{
    setSendable(10);
    ScriptedPrompts prompts;
    prompts.pushDialog([](QDialog &d) {
        auto *dialog = qobject_cast<PasteDialog *>(&d);
        dialog->text_edit->setPlainText(QStringLiteral("01012345678"));
        // A valid number is in the box, so only the cancel keeps it out of the list.
        dialog->btn_cancel->click();
        return d.result();
    });
    m_tab->open_paste_dialog();
    QVERIFY(m_window->isEnabled());
    QVERIFY(!m_tab->loading->isVisible());
    // No job was started, so there is nothing to wait for, and the one recorded prompt is the
    // paste dialog itself.
    QVERIFY(!m_tab->worker);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(m_tab->model->rowCount(), 0);
}

void TestGeneralList::pasteIntoTheBox_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("clipboard");
    // The columns from and to are cursor positions in the text before the paste; equal values mean
    // a cursor without a selection.
    QTest::newRow("empty box, lines") << "" << 0 << 0 << "김\t01012345678\n박\t010-2222-3333\n";
    QTest::newRow("line ends of Windows and old Macs") << "" << 0 << 0 << "a\r\nb\rc\r\n\r\n";
    QTest::newRow("at the cursor") << "앞뒤" << 1 << 1 << "01012345678\n01012345679";
    // Positions 1 to 5 cover 나, a line break, 둘 and another line break, so the paste joins 하 and 셋
    // into one line around the number.
    QTest::newRow("over a selection of lines") << "하나\n둘\n셋" << 1 << 5 << "\t1012345678\t";
    // With nothing to paste the text has to stay as it is, and so does the cursor.
    QTest::newRow("nothing on the clipboard") << "그대로" << 3 << 3 << "";
}

void TestGeneralList::pasteIntoTheBox()
{
    QFETCH(QString, before);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboard);
    // The dialog's box against Qt's own paste into the same kind of box.
    PasteDialog dialog;
    KoreanPlainTextEdit reference;
    QGuiApplication::clipboard()->setText(clipboard);
    // Both boxes go through the same steps, so a difference in text or cursor can only come from
    // the dialog's own way of pasting.
    for (KoreanPlainTextEdit *box : {dialog.text_edit, &reference}) {
        box->setPlainText(before);
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        box->setTextCursor(cursor);
        box->paste();
    }
    QCOMPARE(dialog.text_edit->toPlainText(), reference.toPlainText());
    QCOMPARE(dialog.text_edit->textCursor().position(), reference.textCursor().position());
    // One step undoes the whole paste.
    dialog.text_edit->undo();
    // setPlainText empties the undo history, so the paste is all that one step can take back. With
    // an empty clipboard there is nothing to undo and the text is unchanged anyway.
    QCOMPARE(dialog.text_edit->toPlainText(), before);
    // A read-only box must ignore a paste, which a paste routine of its own has to respect by
    // itself.
    dialog.text_edit->setReadOnly(true);
    dialog.text_edit->paste();
    QCOMPARE(dialog.text_edit->toPlainText(), before);
    QGuiApplication::clipboard()->clear();
}

namespace {

// Lines of "name<TAB>number", the numbers distinct.
QString spreadsheetLines(int count, const QString &end = QStringLiteral("\r\n"))
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("이름%1\t010%2").arg(i).arg(10000000 + i) + end;
    return text;
}

// Code units of every kind a clipboard may carry: line ends of three systems, separators, frame
// marks, no-break spaces, NULs, lone surrogates, tabs, Hangul and ASCII.
QString junk(int size, quint32 seed)
{
    static const char16_t kinds[] = {u'\r',  u'\n',  0x2028, 0x2029, 0xfdd0, 0xfdd1, 0x00a0, 0,
                                     0xd800, 0xdc00, u'\t',  u' ',   0x000b, 0x0085, 0xfeff};
    // The seed is fixed by the caller, so the same junk comes out in each run and a failure can be
    // repeated.
    QRandomGenerator random(seed);
    // Left unfilled because the loop below writes every position.
    QString text(size, Qt::Uninitialized);
    for (QChar &c : text) {
        // Of a hundred draws, 30 on average pick a special unit from the table, 30 a Hangul
        // syllable from the 11,172 that start at 0xAC00, and 40 a printable ASCII character from
        // 0x20 to 0x7E.
        const quint32 r = random.bounded(100);
        if (r < 30)
            c = QChar(kinds[random.bounded(int(sizeof kinds / sizeof kinds[0]))]);
        else if (r < 60)
            c = QChar(ushort(0xac00 + random.bounded(11172)));
        else
            c = QChar(ushort(0x20 + random.bounded(0x5f)));
    }
    return text;
}

// What a plain-text box reads after `pasted` went in over [from, to) of `before`: the document
// the box keeps, filled the way a paste fills it.
QString boxReads(const QString &before, int from, int to, const QString &pasted)
{
    // A document without a widget, so the expected text does not come from the box under test.
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(before);
    cursor.setPosition(from);
    // When from equals to nothing is selected and the text is only inserted; otherwise the
    // insertion replaces what lies between.
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(pasted);
    return document.toPlainText();
}

} // namespace

void TestGeneralList::longPasteIsHeld_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("lines from a spreadsheet") << "" << 0 << 0 << spreadsheetLines(25000);
    // Positions 2 to 5 are the word 가운데, so text remains before and after the held lines. The
    // lines here end in a lone CR.
    QTest::newRow("at the cursor, over a selection")
        << "앞\n가운데\n뒤" << 2 << 5 << spreadsheetLines(21000, QStringLiteral("\r"));
    // 600,000 UTF-16 units are 1,200,000 bytes, all in one line, so it is the size and not the
    // number of lines that makes this a long paste.
    QTest::newRow("a megabyte and more without a line break")
        << "" << 0 << 0 << QString(600000, QLatin1Char('7'));
    QTest::newRow("binary junk") << "x" << 1 << 1 << junk(700000, 23);
    // The paste ends in a CR and the box goes on with an LF, so the two meet where the cursor was.
    // The held text must read as the box would have read it there.
    QTest::newRow("a CR LF split by the cursor") << "\nz" << 0 << 0 << spreadsheetLines(20000) + "\r";
}

void TestGeneralList::longPasteIsHeld()
{
    QFETCH(QString, before);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboard);
    PasteDialog dialog;
    dialog.text_edit->setPlainText(before);
    QTextCursor cursor = dialog.text_edit->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    dialog.text_edit->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(clipboard);
    dialog.text_edit->paste();
    // The held text must not depend on the clipboard keeping its content.
    QGuiApplication::clipboard()->clear();

    // Held beside the box: the text the box would have given, the box showing its first lines.
    const QString want = boxReads(before, from, to, clipboard);
    QVERIFY(dialog.isHolding());
    // A plain comparison, because QVERIFY reports the expression and not the two long texts.
    QVERIFY(dialog.get_pasted_text() == want);
    QVERIFY(dialog.text_edit->isReadOnly());
    QVERIFY(!dialog.btn_clear->isHidden());
    const QString shown = dialog.text_edit->toPlainText();
    QCOMPARE(shown, core::sheet::heldPreview(want));
    // However long the held text is, the box shows fewer than 202,030 units, which also bounds the
    // preview of the single line of 600,000.
    QVERIFY(shown.size() < 1000 * 202 + 30);
    const qint64 lines = core::sheet::boxLineCount(want);
    // The last line tells how many lines are not shown: 1,500 lines would end in 500. The 1000
    // written here has to agree with kHeldPreviewLines.
    if (lines > core::sheet::kHeldPreviewLines)
        QVERIFY(shown.endsWith(QStringLiteral("\n… 외 %1줄").arg(core::withThousands(lines - 1000))));
    // Another paste does not go in; "지우기" gives the box back, empty and editable.
    QGuiApplication::clipboard()->setText(QStringLiteral("01012345678"));
    dialog.text_edit->paste();
    QVERIFY(dialog.get_pasted_text() == want);
    // Ends the holding in one step; the checks below cover each part of it, from the held text to
    // the hidden button.
    dialog.btn_clear->click();
    QVERIFY(!dialog.isHolding());
    QVERIFY(!dialog.text_edit->isReadOnly());
    QVERIFY(dialog.btn_clear->isHidden());
    QCOMPARE(dialog.get_pasted_text(), QString());
    // The short number is still on the clipboard. Pasted now, it goes into the box as usual, where
    // it was ignored while the long text was held.
    dialog.text_edit->paste();
    QCOMPARE(dialog.get_pasted_text(), QStringLiteral("01012345678"));
    QGuiApplication::clipboard()->clear();
}

void TestGeneralList::heldPasteApplied()
{
    // 25,000 lines held, "적용하기" clicked twice, "엑셀붙여넣기" clicked again meanwhile: one job, one
    // report, every line once.
    setSendable(100000);
    ScriptedPrompts prompts;
    bool held = false;
    prompts.pushDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<PasteDialog *>(&d);
        // Pasted through the clipboard, since that is the way that leads to holding;
        // heldPasteApplied would test nothing new with text set directly.
        QGuiApplication::clipboard()->setText(spreadsheetLines(25000));
        dialog->text_edit->paste();
        QGuiApplication::clipboard()->clear();
        // Noted while the dialog is open, and checked only after the click has returned.
        held = dialog->isHolding();
        dialog->btn_apply->click();
        // The second click must not start a second job, which would show as a second report or as
        // extra rows.
        dialog->btn_apply->click();
        return d.result();
    });
    sendtest::AtNotice at;
    sendtest::watchNotice(prompts, at, m_window, m_tab->loading);
    QTest::mouseClick(m_tab->btn_excel_paste, Qt::LeftButton);
    QVERIFY(held);
    QVERIFY(!m_window->isEnabled());
    QTest::mouseClick(m_tab->btn_excel_paste, Qt::LeftButton); // the window is disabled
    QTRY_VERIFY_WITH_TIMEOUT(at.seen, 20000);
    // The notice is seen while the window is still disabled, so its return to normal needs a wait
    // of its own.
    QTRY_VERIFY(m_window->isEnabled());
    QCOMPARE(prompts.shown().size(), 2); // the paste dialog once, the report once
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(core::batchReport(25000, 25000, 25000))});
    QCOMPARE(m_tab->model->rowCount(), 25000);
    QCOMPARE(m_tab->model->cellText(24999, 0), QStringLiteral("이름24999"));
    // The last line has to be the last row, with index 24,999 added to 10,000,000 behind the 010.
    QCOMPARE(m_tab->model->cellText(24999, 1), format_phone_number(QStringLiteral("01010024999")));
}

namespace {

// The macro has to be a string literal given by the build, because it is joined with the slash at
// compile time.
QString fixture(const char *name)
{
    return QStringLiteral(PLUMORA_SHEET_FIXTURES "/") + QString::fromLatin1(name);
}

// Returns the full path. The file is closed when f goes out of scope, so the bytes are written out
// before anyone opens it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

void TestGeneralList::fileImport_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // empty: the rows and report of the core's import
    QTest::addColumn<QString>("logged");  // a line the log must hold
    // For the two workbooks the expected rows are not written down; fileImport gets them by
    // running the core's import on the same file.
    QTest::newRow("xlsx") << fixture("recipients.xlsx") << QString() << QString();
    QTest::newRow("xls") << fixture("recipients.xls") << QString() << QString();
    QTest::newRow("csv in cp949")
        << writeFile(
               m_dir, QStringLiteral("korean.csv"),
               core::euckr::encode(QStringLiteral("홍길동,01012345678\r\n김영희,010-2222-3333\r\n")).bytes)
        << QString() << QStringLiteral("[인코딩 감지] cp949 (신뢰도: 1.00)");
    // A message ending in " : " is only the beginning of what is shown, because the reader's own
    // description follows it.
    QTest::newRow("damaged xlsx") << fixture("damaged_truncated.xlsx") << QStringLiteral("엑셀 로딩 오류 : ")
                                  << QStringLiteral("엑셀 로딩 오류 : ");
    QTest::newRow("empty csv") << writeFile(m_dir, QStringLiteral("empty.csv"), QByteArray())
                               << QStringLiteral("엑셀 로딩 오류 : 파일에 데이터가 없습니다.")
                               << QStringLiteral("엑셀 로딩 오류 : 파일에 데이터가 없습니다.");
    // The file can be read but yields no recipients, so there is a notice and no log line to look
    // for.
    QTest::newRow("no mobile number")
        << fixture("no_mobile.xlsx") << QStringLiteral("엑셀에 내용이 없습니다.") << QString();
    // Never written to the folder, so opening it fails.
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("gone.xlsx"))
                                  << QStringLiteral("엑셀 로딩 오류 : ")
                                  << QStringLiteral("엑셀 로딩 오류 : ");
}

// The message column chooses the check: empty means success as judged by the core's import, an
// ending of " : " means a prefix followed by the reader's words, and anything else is the full
// notice. Both failures must leave the list empty.
void TestGeneralList::fileImport()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    setSendable(10000);
    ScriptedPrompts prompts;
    LogCapture log;
    // The path is the prepared answer to the file dialog that the click opens.
    prompts.pushFile(path);
    sendtest::AtNotice at;
    sendtest::watchNotice(prompts, at, m_window, m_tab->loading);
    QTest::mouseClick(m_tab->btn_excel, Qt::LeftButton);
    QVERIFY(!m_window->isEnabled());
    QVERIFY(m_tab->loading->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(at.seen, 10000);

    const ShownPrompt &dialog = prompts.shown().first();
    QCOMPARE(dialog.kind, QStringLiteral("open"));
    QCOMPARE(dialog.title, QStringLiteral("엑셀 파일 선택"));
    // Empty because init has removed the remembered folder.
    QCOMPARE(dialog.directory, QString());
    QCOMPARE(dialog.filter, QStringLiteral("엑셀 파일 (*.xlsx *.xls *.csv)"));
    QVERIFY(!at.windowEnabled);
    QVERIFY(at.overlayVisible);
    QVERIFY(m_window->isEnabled());
    QVERIFY(!m_tab->loading->isVisible());
    QCOMPARE(prompts.messages().size(), 1);
    const QString shown = prompts.messages().first();

    if (message.isEmpty()) {
        // Reads the file a second time, directly through the core, to get the rows and the three
        // figures that the tab must have arrived at.
        const core::sheet::RecipientBatch batch = core::sheet::importRecipients(path);
        QVERIFY(!batch.pairs.isEmpty());
        QCOMPARE(shown, sendtest::notice(core::batchReport(batch.pairs.size(), batch.valid, batch.total)));
        QCOMPARE(m_tab->model->rowCount(), batch.pairs.size());
        for (int i = 0; i < batch.pairs.size(); ++i) {
            QCOMPARE(m_tab->model->cellText(i, 0), batch.pairs[i].name);
            QCOMPARE(m_tab->model->cellText(i, 1), format_phone_number(batch.pairs[i].number));
        }
        // The comparison above would also agree with a core that decoded the text wrongly, so the
        // cp949 file is checked against written-out rows as well.
        if (path.endsWith(QLatin1String("korean.csv")))
            QCOMPARE(rows(), (QStringList{"홍길동|010-1234-5678|", "김영희|010-2222-3333|"}));
    } else if (message.endsWith(QLatin1String(" : "))) {
        // A file that cannot be read: the reader's own description follows the prefix.
        QVERIFY2(shown.contains(message) && !shown.contains(message + QStringLiteral("&nbsp;")),
                 qPrintable(shown));
        QCOMPARE(m_tab->model->rowCount(), 0);
    } else {
        QCOMPARE(shown, sendtest::notice(message));
        QCOMPARE(m_tab->model->rowCount(), 0);
    }
    if (!logged.isEmpty()) {
        bool found = false;
        // The expected text also tells the level: reading errors begin with 엑셀 and are logged as
        // critical, the detected encoding as info. Only the beginning has to match, since details
        // may follow.
        for (const QString &line :
             log.messages(logged.startsWith(QStringLiteral("엑셀")) ? LogLevel::Critical : LogLevel::Info))
            found = found || line.startsWith(logged);
        QVERIFY2(found, qPrintable(log.lines().join('\n')));
    }
    // The user must be shown the same description that went to the log.
    if (logged.startsWith(QStringLiteral("엑셀")))
        QVERIFY(shown.contains(log.messages(LogLevel::Critical).first()));
}

void TestGeneralList::fileDialogCancelled()
{
    ScriptedPrompts prompts; // no file: the dialog is cancelled
    m_tab->load_excel_file();
    // The file dialog is the only prompt; cancelling it brings no notice.
    QCOMPARE(prompts.shown().size(), 1);
    QVERIFY(m_window->isEnabled());
    QVERIFY(!m_tab->loading->isVisible());
    // No file means that no thread was started, so the window was never left disabled.
    QVERIFY(!m_tab->thread);
}

void TestGeneralList::addressBookBatches()
{
    // Four messages, used up step by step: the first batch of 2 leaves 2, the second would leave 0
    // and is refused whole, and the third of 1 leaves 1 and goes in.
    setSendable(4);
    ScriptedPrompts prompts;
    prompts.pushDialog([&](QDialog &d) {
        auto *book = qobject_cast<AddressBookDialog *>(&d);
        // Each batch handed over while the dialog is open is added and reported at once.
        emit book->selectedRows({{"가", "01011112222"}, {"나", "01033334444"}}, 2, 3);
        emit book->selectedRows({{"다", "01055556666"}, {"라", "01077778888"}}, 2, 2);
        emit book->selectedRows({{"마", "01099990000"}}, 1, 1);
        // Closing with Rejected does not take back what was added while the dialog was open.
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(m_tab->btn_address, Qt::LeftButton);
    // The tab keeps the dialog after it has closed. It has no parent, so no other widget deletes
    // it along with itself.
    QVERIFY(m_tab->address_dialog);
    QVERIFY(!m_tab->address_dialog->parent());
    QCOMPARE(rows(), (QStringList{"가|010-1111-2222|", "나|010-3333-4444|", "마|010-9999-0000|"}));
    // One notice for each batch, in the order handed over, and the refusal in the middle does not
    // stop the third.
    QCOMPARE(prompts.messages(),
             (QStringList{sendtest::notice(core::batchReport(2, 2, 3)),
                          sendtest::notice(QStringLiteral("문자발송 가능건수가 부족합니다.")),
                          sendtest::notice(QStringLiteral("추가 되었습니다."))}));
}

QTEST_MAIN(TestGeneralList)
#include "test_general_list.moc"
