// The merge tab inside a real main window: loading files, what an unreadable file leaves alone,
// the placeholders in the editor, the receiver validation and its notice, the column widths,
// emptying the tab and the idle countdown.
#include "config/kor.h"
#include "core/sheet/sheet.h"
#include "lib/checkboxheader.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/bottom_bar.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/tabs/excel_merge_send.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using core::sheet::Table;

// Lets a Table travel through QTest::addColumn and QFETCH in the receiverChoice cases. Qt keeps
// test data in QVariants, so the type must be registered at global scope before its first use as a
// column.
Q_DECLARE_METATYPE(core::sheet::Table)

class TestMergeTab : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before everything else, while init() and cleanup() wrap each test
    // function and, in data-driven tests, each data row. Every row therefore starts with a new
    // window.
    void initTestCase();
    void init();
    void cleanup();

    void face();
    void sameNumberBoxShowsItsState();
    void loadFiles_data();
    void loadFiles();
    void loadCancelled();
    void unreadableFile_data();
    void unreadableFile();
    void secondLoadStripsPlaceholders();
    void placeholders();
    void untickCaret_data();
    void untickCaret();
    void headerClicksTickColumns();
    void headerClicksKeepTheFocus_data();
    void headerClicksKeepTheFocus();
    void receiverChoice_data();
    void receiverChoice();
    void receiverChoiceFollowsTheEntry();
    void columnWidthsSpread();
    void columnWidthsCap();
    void clearTable();
    void cellEditKeepsTheText();
    void activityResetsCountdown();

private:
    // Both accessors go through m_window on every call, so they are valid only between init() and
    // cleanup().
    ExcelMergeTab *tab() const { return m_window->main_content->right_panel->tab2; }
    QPlainTextEdit *editor() const { return m_window->main_content->left_panel->content_edit; }
    void chooseFile(const QString &path);

    MainWindow *m_window = nullptr;
    // Holds the scripted answers for file dialogs and records every prompt shown. It is created
    // before the window and dropped after it.
    std::unique_ptr<ScriptedPrompts> m_prompts;
    // Shared by all cases of the run, so a test that writes here must first remove what an earlier
    // row may have left.
    QTemporaryDir m_dir;
};

namespace {

const QString kFixtures = QStringLiteral(PLUMORA_MERGE_FIXTURES);

// Stores the cells exactly as given, without padding rows to the headings. Callers supply rows as
// wide as the heading list.
Table makeTable(const QStringList &headings, const QVector<QStringList> &rows)
{
    Table t;
    t.headings = headings;
    t.rows = rows;
    return t;
}

// Messages are recorded as the finished HTML, so expected texts go through the same wrapper before
// they are compared.
QString notice(const QString &message)
{
    return custom_warning_html(message);
}

// Built for the receiver validation on column 1. The second row is the wrong number, the fourth
// repeats the first without hyphens, and the fifth lacks its leading zero but still counts, as
// 010-1234-5678. Without repeats 3 of the 5 rows stay, with repeats 4.
Table fivePhones()
{
    return makeTable({"이름", "휴대폰", "메모"}, {{"가", "010-1111-2222", "a"},
                                                  {"나", "02-123-4567", "b"},
                                                  {"다", "01033334444", "c"},
                                                  {"라", "01011112222", "d"},
                                                  {"마", "1012345678", "e"}});
}

// Places the caret at position. With an anchor of 0 or more, the text between the two becomes the
// selection: position 4 and anchor 1 in "aXYZb" select "XYZ".
void setCaret(QPlainTextEdit *edit, int position, int anchor = -1)
{
    QTextCursor c = edit->textCursor();
    // Without KeepAnchor this moves anchor and caret together, which drops any old selection. The
    // second move then drags only the caret.
    c.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0)
        c.setPosition(position, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the editor sees nothing of the moves until the cursor is
    // handed back.
    edit->setTextCursor(c);
}

} // namespace

void TestMergeTab::initTestCase()
{
    // Nothing listens here: the editor's sender list fails at once and no test leaves this machine.
    qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:1");
    QVERIFY(m_dir.isValid());
}

void TestMergeTab::init()
{
    // Every case meets the file dialogs as for the first time: no folder remembered.
    QSettings(QStringLiteral("Plumora"), QStringLiteral("PC")).remove(QStringLiteral("last_folder"));
    // In place before the window is built, so a prompt raised during start-up is also scripted and
    // recorded.
    m_prompts = std::make_unique<ScriptedPrompts>();
    const QJsonObject myinfo{{"usercode", "U100"}, {"userid", "tester"}, {"company", "테스트상사"},
                             {"money", "30"},      {"pay_sms", "15"},    {"pay_lms", "45"},
                             {"pay_mms", "120"}};
    m_window = new MainWindow(buildUserData(myinfo, {}), make_session());
    m_window->show();
    // The geometry, grab and focus checks need a window that is really laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Making the tab current clears it, so this has to come before any test loads a table.
    m_window->main_content->right_panel->tabs->setCurrentWidget(tab());
    // The default for tests that choose a receiver without setting a balance: two rows left raise
    // no excess line, while the three left from fivePhones() are one too many.
    m_window->main_content->right_panel->sendable_count = 2;
    // Forgets whatever start-up showed, so tests can take the first recorded prompt, or the number
    // of messages, as their own.
    m_prompts->clear();
}

void TestMergeTab::cleanup()
{
    // Undoes init() in reverse: windows first, while the scripted prompts still exist to take
    // anything asked during destruction. The pointer is then nulled so that it cannot dangle.
    testhelp::deleteProgramWindows();
    m_window = nullptr;
    m_prompts.reset();
}

void TestMergeTab::chooseFile(const QString &path)
{
    // The answer has to be queued before the click, because the dialog is asked for while the
    // click is being handled. An empty path plays a cancelled dialog.
    m_prompts->pushFile(path);
    QTest::mouseClick(tab()->upload_btn, Qt::LeftButton);
}

void TestMergeTab::face()
{
    ExcelMergeTab *t = tab();
    QCOMPARE(t->info_label->text(),
             QStringLiteral("엑셀 첫행은 <span style='color:red'>제목(이름, 휴대폰, 날짜, 내용 "
                            "등)</span>이 들어가야합니다."));
    QCOMPARE(t->upload_btn->text(), QStringLiteral("엑셀파일첨부"));
    QCOMPARE(t->upload_btn->size(), QSize(100, 25));
    QCOMPARE(t->clear_btn->text(), QStringLiteral("초기화"));
    QCOMPARE(t->clear_btn->size(), QSize(90, 25));
    QCOMPARE(t->chk_same_phone->text(), QStringLiteral("중복번호허용"));
    QCOMPARE(t->receiver_combo->count(), 1);
    QCOMPARE(t->receiver_combo->itemText(0), QStringLiteral("수신번호선택"));

    // Switching to this tab cleared it: no model at all; the same header throughout.
    QVERIFY(!t->model);
    QVERIFY(!t->table->model() || t->table->model()->rowCount() == 0);
    {
        // A tab just built shows an empty model (no rows, no columns) and keeps none.
        ExcelMergeTab fresh(m_window->main_content->right_panel);
        // The tab's own model pointer stands for a loaded table, whereas the view may carry a bare
        // empty model. The two are therefore checked separately.
        QVERIFY(!fresh.model);
        QVERIFY(fresh.table->model());
        QCOMPARE(fresh.table->model()->rowCount(), 0);
        QCOMPARE(fresh.table->model()->columnCount(), 0);
    }
    // QCOMPARE needs both sides to have one type, hence the cast to the base class.
    QCOMPARE(t->table->horizontalHeader(), static_cast<QHeaderView *>(t->header));
    QVERIFY(t->table->hasMouseTracking());
    QVERIFY(t->header->sectionsClickable());

    // Label, table, then one row of buttons, box and list.
    QVERIFY(t->info_label->geometry().bottom() <= t->table->geometry().top());
    // The widgets are compared by geometry directly, which works because they share one parent and
    // so one coordinate system.
    QVERIFY(t->table->geometry().bottom() <= t->upload_btn->geometry().top());
    QVERIFY(t->upload_btn->x() < t->clear_btn->x());
    QVERIFY(t->clear_btn->x() < t->chk_same_phone->x());
    QVERIFY(t->chk_same_phone->x() < t->receiver_combo->x());
    QCOMPARE(t->clear_btn->geometry().center().y(), t->upload_btn->geometry().center().y());
    QCOMPARE(t->layout()->contentsMargins(), QMargins());
}

// The box's indicator as drawn on the tab: its frame must stand out from the white tab, and a tick
// must show.
void TestMergeTab::sameNumberBoxShowsItsState()
{
    QCheckBox *box = tab()->chk_same_phone;
    // A lambda, because the picture has to be taken again after the state changes. It grabs from
    // the tab rather than from the box, so the background in the image is the one the user sees.
    auto indicator = [box, this] {
        QStyleOptionButton option;
        // Fills in rectangle, palette and direction but not the tick state. That is enough here,
        // since the option serves only to ask the style where the indicator lies.
        option.initFrom(box);
        const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        return tab()->grab(QRect(box->mapTo(tab(), r.topLeft()), r.size())).toImage();
    };
    // Counts pixels with a grey value under 200 on the 0 to 255 scale, so white and very pale
    // shades do not count as drawn.
    auto darkPixels = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
        return n;
    };
    const QImage unticked = indicator();
    QVERIFY(!unticked.isNull());
    // A full frame has about two widths and two heights of dark pixels. Asking for more than one
    // width leaves room for rounded or softened corners, yet fails when the frame is missing.
    QVERIFY2(darkPixels(unticked) > unticked.width(), "the unticked box shows no frame");
    box->setChecked(true);
    const QImage ticked = indicator();
    QVERIFY(darkPixels(ticked) > darkPixels(unticked));
}

// Expected cells are the display texts the reader produces. A column without a heading is named
// after its zero-based index, so the sixth column becomes "제목없음: 5", and an empty cell becomes an
// empty string.
void TestMergeTab::loadFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QVector<QStringList>>("rows");
    QTest::newRow("xlsx: grouped and general numbers, phones as numbers, date-time, no heading")
        << "merge.xlsx" << QStringList{"이름", "휴대폰", "금액", "일반", "가입일", "제목없음: 5"}
        << QVector<QStringList>{
               {"홍길동", "1012345678", "1,234.50", "1234.5", "2024-01-15 00:00:00", "메모1"},
               {"김철수", "1098765432", "1,234", "1234", "2024-01-16 00:00:00", "메모2"},
               {"이영희", "1011112222", "1,234", "1234", "2024-01-17 00:00:00", ""}};
    QTest::newRow("xls: date without time") << "merge.xls" << QStringList{"이름", "가입일", "금액"}
                                            << QVector<QStringList>{{"홍길동", "2024-01-15", "1,234.50"}};
    QTest::newRow("cp949 csv: empty third heading")
        << "merge.csv" << QStringList{"이름", "휴대폰", "제목없음: 2", "메모"}
        << QVector<QStringList>{{"홍길동", "010-1234-5678", "x", "안녕"}, {"김철수", "01098765432", "", ""}};
}

void TestMergeTab::loadFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, headings);
    QFETCH(QVector<QStringList>, rows);

    chooseFile(kFixtures + QLatin1Char('/') + file);
    // init() cleared the record, so the first prompt is the file dialog opened by this click.
    const ShownPrompt &dialog = m_prompts->shown().first();
    QCOMPARE(dialog.kind, QStringLiteral("open"));
    QCOMPARE(dialog.title, QStringLiteral("엑셀 파일 선택"));
    // Empty because init() removed the remembered folder.
    QCOMPARE(dialog.directory, QString());
    QCOMPARE(dialog.filter, QStringLiteral("Excel Files (*.xls *.xlsx *.csv)"));
    QVERIFY(m_prompts->messages().isEmpty());

    ExcelMergeTab *t = tab();
    QVERIFY(t->model);
    QCOMPARE(t->table->model(), static_cast<QAbstractItemModel *>(t->model));
    QCOMPARE(t->model->table().headings, headings);
    QCOMPARE(t->model->table().rows, rows);
    QCOMPARE(t->model->checkedColumns(), QVector<int>());
    QStringList entries;
    for (int i = 0; i < t->receiver_combo->count(); ++i)
        entries << t->receiver_combo->itemText(i);
    // Entry 0 is the prompt and the headings follow in order, so column c always sits at entry c +
    // 1. The other tests count on this offset when they choose a receiver.
    QCOMPARE(entries, QStringList{"수신번호선택"} + headings);
    QCOMPARE(t->receiver_combo->currentIndex(), 0);

    // The look of a loaded table.
    QVERIFY(!t->table->verticalHeader()->isVisible());
    QVERIFY(t->table->alternatingRowColors());
    QCOMPARE(t->table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(t->table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(t->header->minimumSectionSize(), 100);
    QCOMPARE(t->table->font().pixelSize(), 13);
    // The header paints its headings and finds its boxes in one font: bold 14 px.
    QCOMPARE(t->header->font().pixelSize(), 14);
    QVERIFY(t->header->font().bold());
    QCOMPARE(t->header->viewport()->font(), t->header->font());
    for (int c = 0; c < headings.size(); ++c) {
        // Delegates are set per column, so each one is checked. The columns in these files are
        // narrow enough for plain padding; wide ones get the eliding delegate, as
        // columnWidthsCap() shows.
        auto *padding = qobject_cast<PaddingDelegate *>(t->table->itemDelegateForColumn(c));
        QVERIFY(padding);
        QCOMPARE(padding->padding, 4);
    }
}

void TestMergeTab::loadCancelled()
{
    tab()->show_table(fivePhones());
    // The pointer is compared later, not the contents: a reload of equal data would produce a
    // different model and be noticed.
    ExcelMergeTableModel *before = tab()->model;
    // A successful load strips placeholders from the editor, so one that survives shows that the
    // load never began.
    editor()->setPlainText(QStringLiteral("<<이름>> 님"));
    chooseFile(QString()); // the dialog is cancelled
    QCOMPARE(tab()->model, before);
    QCOMPARE(editor()->toPlainText(), QStringLiteral("<<이름>> 님"));
    QVERIFY(m_prompts->messages().isEmpty());
}

void TestMergeTab::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no such file
    // A default-constructed QByteArray is null, not merely empty. The test uses that difference to
    // decide whether to create the file at all.
    QTest::newRow("no such file") << "없는파일.xlsx" << QByteArray();
    QTest::newRow("not a workbook") << "text.xlsx" << QByteArray("just some text, not a workbook\n");
    // The space after \x04 is needed: a hex escape takes in every hex digit that follows, and the
    // b of "broken" is one.
    QTest::newRow("damaged zip") << "damaged.xlsx" << QByteArray("PK\x03\x04 broken beyond repair");
    QTest::newRow("csv in no known encoding") << "bad.csv" << QByteArray("a,b\n\xff\xfe\xff,\x80\x80\n");
    // The length is given explicitly: 4 signature bytes and 11 characters of text make 15.
    QTest::newRow("xls that is not one") << "old.xls" << QByteArray("\xD0\xCF\x11\xE0 not really", 15);
}

void TestMergeTab::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(name);
    // The directory outlives the single row, so a leftover of the same name would defeat the "no
    // such file" case.
    QFile::remove(path);
    if (!content.isNull()) {
        // The inner scope closes the file and flushes it to disk before anything reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString reason;
    // Reads the file directly first, to learn the reason the reader gives. The notice and the log
    // are then compared with that text instead of a copy that could drift from it.
    try {
        core::sheet::readTable(path);
        QFAIL("the file was expected to be unreadable");
    } catch (const core::sheet::SheetError &e) {
        reason = e.description();
    }

    // A loaded table with a ticked column and its placeholder, and a chosen receiver column.
    ExcelMergeTab *t = tab();
    t->show_table(fivePhones());
    // Ticks the column in the model and the header and puts its placeholder into the editor, which
    // gives the failed load three things it could wrongly reset.
    t->handle_checkbox_click(0);
    t->receiver_combo->setCurrentIndex(2);
    // Choosing the receiver column has just raised its validation notice. It is dropped so that
    // only the message of the failed load remains.
    m_prompts->clear();
    ExcelMergeTableModel *before = t->model;
    // Copied after the validation, so these are the rows that survived it, not the five that were
    // loaded.
    const QVector<QStringList> rows = t->model->table().rows;
    editor()->appendPlainText(QStringLiteral(" 손으로 쓴 <<x>>"));
    const QString text = editor()->toPlainText();

    // Has to exist before the click, or the error line would be logged without being captured.
    LogCapture log;
    chooseFile(path);
    // The reason is escaped here because the notice is HTML, while the log line below carries it
    // raw.
    QCOMPARE(m_prompts->messages(),
             QStringList{
                 notice(QStringLiteral("엑셀 파일을 불러올 수 없습니다.<br />") + reason.toHtmlEscaped())});
    QCOMPARE(log.count(LogLevel::Error, reason), 1);

    // Nothing in the tab or the editor has changed.
    QCOMPARE(t->model, before);
    QCOMPARE(t->table->model(), static_cast<QAbstractItemModel *>(before));
    QCOMPARE(t->model->table().rows, rows);
    QVERIFY(t->model->isChecked(0));
    QVERIFY(t->header->isChecked(0));
    QCOMPARE(t->receiver_combo->currentIndex(), 2);
    // The prompt entry and three headings.
    QCOMPARE(t->receiver_combo->count(), 4);
    QCOMPARE(editor()->toPlainText(), text);
}

void TestMergeTab::secondLoadStripsPlaceholders()
{
    ExcelMergeTab *t = tab();
    chooseFile(kFixtures + QStringLiteral("/merge.csv"));
    t->handle_checkbox_click(0);
    t->receiver_combo->setCurrentIndex(2);
    // The one notice from choosing the receiver column. The count is checked again at the end to
    // show that the second load adds none.
    QCOMPARE(m_prompts->messages().size(), 1);
    editor()->setPlainText(editor()->toPlainText() + QStringLiteral(" 안녕 <<x>> <a> <<<b>> >> <<>>"));
    QCOMPARE(editor()->toPlainText(), QStringLiteral("<<이름>> 안녕 <<x>> <a> <<<b>> >> <<>>"));

    chooseFile(kFixtures + QStringLiteral("/merge.xlsx"));
    // Every "<<...>>" goes, also one typed by hand; what is not one stays.
    QCOMPARE(editor()->toPlainText(), QStringLiteral(" 안녕  <a> < >> <<>>"));
    QCOMPARE(t->model->checkedColumns(), QVector<int>());
    for (int c = 0; c < t->model->columnCount(); ++c)
        QVERIFY(!t->header->isChecked(c));
    // The list is refilled without a validation.
    QCOMPARE(t->receiver_combo->currentIndex(), 0);
    // The prompt and the six headings of the new file, so no entry of the first file is left over.
    QCOMPARE(t->receiver_combo->count(), 7);
    QCOMPARE(m_prompts->messages().size(), 1);
}

void TestMergeTab::placeholders()
{
    ExcelMergeTab *t = tab();
    t->show_table(makeTable({"이름", "금액", "제목없음: 2"}, {{"홍", "1,000", "x"}}));
    QPlainTextEdit *edit = editor();
    edit->setPlainText(QStringLiteral("안녕 "));
    // setPlainText() puts the caret at the start, so it is moved to the end, where the
    // placeholders are expected.
    setCaret(edit, edit->toPlainText().size());

    // Ticking keeps the focus where it is.
    QApplication::setActiveWindow(m_window);
    t->receiver_combo->setFocus();
    QTRY_VERIFY(t->receiver_combo->hasFocus());
    t->handle_checkbox_click(0);
    t->handle_checkbox_click(1);
    QCOMPARE(edit->toPlainText(), QStringLiteral("안녕 <<이름>><<금액>>"));
    QCOMPARE(edit->textCursor().position(), edit->toPlainText().size());
    QVERIFY(t->receiver_combo->hasFocus());
    QCOMPARE(t->model->checkedColumns(), (QVector<int>{0, 1}));
    QVERIFY(t->header->isChecked(0) && t->header->isChecked(1) && !t->header->isChecked(2));

    // Unticking removes the first occurrence only, and gives the editor the focus.
    edit->setPlainText(edit->toPlainText() + QStringLiteral(" 또 <<이름>>"));
    t->handle_checkbox_click(0);
    QCOMPARE(edit->toPlainText(), QStringLiteral("안녕 <<금액>> 또 <<이름>>"));
    QVERIFY(!t->model->isChecked(0));
    QVERIFY(!t->header->isChecked(0));
    QVERIFY(edit->hasFocus());

    // A selection is replaced; the caret ends after the placeholder.
    edit->setPlainText(QStringLiteral("aXYZb"));
    setCaret(edit, 4, 1);
    t->handle_checkbox_click(2);
    QCOMPARE(edit->toPlainText(), QStringLiteral("a<<제목없음: 2>>b"));
    // The inserted text is 11 long, 7 for the heading and 4 for the brackets. Starting after the
    // "a" at position 1, the caret ends at 12.
    QCOMPARE(edit->textCursor().position(), 12);

    // The budget applies to what ticking makes: 88 bytes and a placeholder go over 90.
    edit->setPlainText(QString(88, QLatin1Char('a')));
    setCaret(edit, 88);
    m_prompts->clear();
    // Column 0 was unticked above, so this click ticks it again and inserts. Only two bytes are
    // free, which is why the text ends in a bare "<<".
    t->handle_checkbox_click(0);
    QCOMPARE(edit->toPlainText(), QString(88, QLatin1Char('a')) + QStringLiteral("<<"));
    QCOMPARE(m_prompts->messages(), QStringList{notice(byte_limit_warning(90))});
}

// Positions count characters, not bytes. A caret behind the removed text moves back by 6, a caret
// within it or at its end lands on its start, and one at or before its start stays.
void TestMergeTab::untickCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCaret");
    // "<<이름>>" is 6 long; in "ab<<이름>>cd" it stands at 2..8.
    QTest::newRow("caret before it stays") << "ab<<이름>>cd" << 1 << "abcd" << 1;
    QTest::newRow("caret at its start stays") << "ab<<이름>>cd" << 2 << "abcd" << 2;
    QTest::newRow("caret inside goes to its start") << "ab<<이름>>cd" << 5 << "abcd" << 2;
    QTest::newRow("caret at its end goes to its start") << "ab<<이름>>cd" << 8 << "abcd" << 2;
    QTest::newRow("caret after it moves back by its length") << "ab<<이름>>cd" << 10 << "abcd" << 4;
    // The text is 13 long with the caret at its end. Dropping the first 6 characters leaves it at
    // 7, still at the end.
    QTest::newRow("first of two occurrences") << "<<이름>>x<<이름>>" << 13 << "x<<이름>>" << 7;
    // The space inside the brackets makes it a different placeholder, so there is nothing to
    // remove even though the column is unticked.
    QTest::newRow("not there: text and caret kept") << "abc <<이 름>>" << 2 << "abc <<이 름>>" << 2;
}

void TestMergeTab::untickCaret()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCaret);
    ExcelMergeTab *t = tab();
    t->show_table(makeTable({"이름"}, {{"홍"}}));
    // Model and header each keep their own tick and have to agree. Setting both directly skips the
    // insertion that handle_checkbox_click() would do, so its call below takes the unticking path
    // on exactly the text under test.
    t->model->toggleHeaderCheck(0);
    t->header->setChecked(0, true);
    editor()->setPlainText(text);
    setCaret(editor(), caret);
    t->handle_checkbox_click(0);
    QCOMPARE(editor()->toPlainText(), expectedText);
    QCOMPARE(editor()->textCursor().position(), expectedCaret);
}

void TestMergeTab::headerClicksTickColumns()
{
    ExcelMergeTab *t = tab();
    t->show_table(makeTable({"이름", "금액"}, {{"홍", "1,000"}}));
    editor()->setPlainText(QString());
    // The header's mouse events arrive at its viewport, and checkBoxRect() gives its rectangle in
    // the same coordinates.
    QWidget *vp = t->header->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, t->header->checkBoxRect(1).center());
    QCOMPARE(editor()->toPlainText(), QStringLiteral("<<금액>>"));
    QVERIFY(t->model->isChecked(1));
    QVERIFY(t->header->isChecked(1));
    // The model also reports the tick through the standard check-state role, so it must match
    // isChecked().
    QCOMPARE(t->model->headerData(1, Qt::Horizontal, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // A click on the section away from the box unticks it once.
    const QPoint beside(t->header->sectionViewportPosition(1) + t->header->sectionSize(1) - 5,
                        t->header->height() / 2);
    // Makes sure the point really misses the box; otherwise the second click would only repeat the
    // first kind.
    QVERIFY(!t->header->checkBoxRect(1).contains(beside));
    QTest::mouseClick(vp, Qt::LeftButton, {}, beside);
    // One click must toggle exactly once. If box and section both reacted, the column would end up
    // ticked again and the placeholder would be back.
    QCOMPARE(editor()->toPlainText(), QString());
    QVERIFY(!t->model->isChecked(1));
    QVERIFY(!t->header->isChecked(1));
}

// A click on the header ticks a column without taking the keyboard from where it was: the user
// goes on typing in the editor.
void TestMergeTab::headerClicksKeepTheFocus_data()
{
    QTest::addColumn<bool>("onTheBox");
    QTest::addColumn<bool>("editorFocused"); // else the receiver list
    QTest::newRow("box, editor") << true << true;
    QTest::newRow("section, editor") << false << true;
    QTest::newRow("box, receiver list") << true << false;
}

void TestMergeTab::headerClicksKeepTheFocus()
{
    QFETCH(bool, onTheBox);
    QFETCH(bool, editorFocused);
    ExcelMergeTab *t = tab();
    t->show_table(makeTable({"이름", "금액"}, {{"홍", "1,000"}}));
    editor()->setPlainText(QStringLiteral("안녕 "));
    setCaret(editor(), editor()->toPlainText().size());
    QApplication::setActiveWindow(m_window);
    // The cast gives both branches of the conditional a common type, since an editor and a combo
    // box pointer do not convert to each other.
    QWidget *focused = editorFocused ? static_cast<QWidget *>(editor()) : t->receiver_combo;
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());

    QWidget *vp = t->header->viewport();
    const QPoint at = onTheBox ? t->header->checkBoxRect(1).center()
                               : QPoint(t->header->sectionViewportPosition(1) + t->header->sectionSize(1) - 5,
                                        t->header->height() / 2);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    QVERIFY(t->model->isChecked(1));
    QCOMPARE(editor()->toPlainText(), QStringLiteral("안녕 <<금액>>"));
    QCOMPARE(QApplication::focusWidget(), focused);
    if (editorFocused) {
        // The keys go to whichever widget has the focus, as real typing would. They must land
        // right after the inserted placeholder, which checks the caret as well as the focus.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("00"));
        QCOMPARE(editor()->toPlainText(), QStringLiteral("안녕 <<금액>>00"));
    }
}

// Each row gives the table, the zero-based receiver column, the state of the repeat box and the
// balance, then the full notice and the numbers that stay, in order and rewritten with hyphens.
void TestMergeTab::receiverChoice_data()
{
    QTest::addColumn<Table>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("allowRepeats");
    QTest::addColumn<int>("sendable");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("numbersLeft");

    QTest::newRow("one invalid, one repeat")
        << fivePhones() << 1 << false << 100
        << "총 5건 중 3건이 입력되었습니다.<br />(잘못된 번호 : 1건, 중복 번호 : 1건\n)"
        << QStringList{"010-1111-2222", "010-3333-4444", "010-1234-5678"};
    QTest::newRow("repeats allowed")
        << fivePhones() << 1 << true << 100
        << "총 5건 중 4건이 입력되었습니다.<br />(잘못된 번호 : 1건, 중복 번호 : 0건\n)"
        << QStringList{"010-1111-2222", "010-3333-4444", "010-1111-2222", "010-1234-5678"};
    // Three numbers stay against a balance of 2, so the notice reports an excess of 1. The excess
    // rows are reported, not removed.
    QTest::newRow("more than the balance pays for")
        << fivePhones() << 1 << false << 2
        << "발송가능 건수보다 많은 (1)건수가 목록에 있습니다.<br />총 5건 중 3건이 입력되었습니다.<br />"
           "(잘못된 번호 : 1건, 중복 번호 : 1건\n)"
        << QStringList{"010-1111-2222", "010-3333-4444", "010-1234-5678"};
    // The boundary case: 3 numbers against a balance of 3 bring no excess line.
    QTest::newRow("exactly what the balance pays for")
        << fivePhones() << 1 << false << 3
        << "총 5건 중 3건이 입력되었습니다.<br />(잘못된 번호 : 1건, 중복 번호 : 1건\n)"
        << QStringList{"010-1111-2222", "010-3333-4444", "010-1234-5678"};
    QTest::newRow("a names column: every row is a wrong number")
        << fivePhones() << 0 << false << 100
        << "총 5건 중 0건이 입력되었습니다.<br />(잘못된 번호 : 5건, 중복 번호 : 0건\n)" << QStringList{};

    QVector<QStringList> many;
    QStringList left;
    for (int i = 0; i < 1500; ++i) {
        // Every fifth row holds no number, which makes 300 wrong ones out of 1500. The other 1200
        // are all different, so none is a repeat, and with a balance of 0 all of them count as
        // excess.
        if (i % 5 == 4) {
            many << QStringList{QString::number(i), QStringLiteral("없음")};
        } else {
            // Eight digits without the 010 prefix. For i = 0 this is "10000000", which the
            // validation is expected to accept and store as "010-1000-0000".
            const QString n = QStringLiteral("%1").arg(10000000 + i, 8, 10, QLatin1Char('0'));
            many << QStringList{QString::number(i), n};
            left << QStringLiteral("010-%1-%2").arg(n.left(4), n.mid(4));
        }
    }
    QTest::newRow("counts with thousands separators")
        << makeTable({"번호", "휴대폰"}, many) << 1 << false << 0
        << "발송가능 건수보다 많은 (1,200)건수가 목록에 있습니다.<br />총 1,500건 중 1,200건이 "
           "입력되었습니다.<br />"
           "(잘못된 번호 : 300건, 중복 번호 : 0건\n)"
        << left;
}

void TestMergeTab::receiverChoice()
{
    QFETCH(Table, table);
    QFETCH(int, column);
    QFETCH(bool, allowRepeats);
    QFETCH(int, sendable);
    QFETCH(QString, message);
    QFETCH(QStringList, numbersLeft);

    ExcelMergeTab *t = tab();
    // The repeat box and the balance are read when a column is chosen, so both have to be set
    // before the receiver entry changes.
    t->chk_same_phone->setChecked(allowRepeats);
    t->show_table(table);
    // Keeps the index valid for every table: column 2 with three headings, column 0 with two. Only
    // the model is ticked, to show at the end that removing rows keeps the ticks.
    t->model->toggleHeaderCheck(2 % table.headings.size());
    m_window->main_content->right_panel->sendable_count = sendable;
    // Changing the entry runs the validation. The + 1 skips the prompt entry.
    t->receiver_combo->setCurrentIndex(column + 1);

    QCOMPARE(m_prompts->messages(), QStringList{notice(message)});
    QCOMPARE(t->model->rowCount(), numbersLeft.size());
    QStringList numbers;
    for (const QStringList &row : t->model->table().rows)
        numbers << row[column];
    QCOMPARE(numbers, numbersLeft);
    QCOMPARE(t->model->checkedColumns(), QVector<int>{2 % table.headings.size()});
}

void TestMergeTab::receiverChoiceFollowsTheEntry()
{
    ExcelMergeTab *t = tab();
    // Two columns headed alike: the second entry is the second column, the one the send takes.
    t->show_table(makeTable({"전화", "전화"}, {{"이름", "01011112222"}, {"이름", "1022223333"}}));
    // Entry 2 is column 1. Looking the column up by its heading would find column 0 instead, where
    // both cells are names and both rows would be dropped.
    t->receiver_combo->setCurrentIndex(2);
    QCOMPARE(
        m_prompts->messages(),
        QStringList{notice("총 2건 중 2건이 입력되었습니다.<br />(잘못된 번호 : 0건, 중복 번호 : 0건\n)")});
    QCOMPARE(t->model->table().rows,
             (QVector<QStringList>{{"이름", "010-1111-2222"}, {"이름", "010-2222-3333"}}));

    // The prompt and the repeat box run nothing.
    m_prompts->clear();
    t->receiver_combo->setCurrentIndex(0);
    t->chk_same_phone->click();
    QVERIFY(m_prompts->messages().isEmpty());
    QCOMPARE(t->model->rowCount(), 2);

    // A later choice validates what is left: every row goes now.
    t->receiver_combo->setCurrentIndex(1);
    QCOMPARE(
        m_prompts->messages(),
        QStringList{notice("총 2건 중 0건이 입력되었습니다.<br />(잘못된 번호 : 2건, 중복 번호 : 0건\n)")});
    QCOMPARE(t->model->rowCount(), 0);
}

void TestMergeTab::columnWidthsSpread()
{
    ExcelMergeTab *t = tab();
    const Table table = makeTable({"a", "b", "c"}, {{"1", "2", "3"}});
    t->show_table(table);
    // Read after the load, so it is the width the spreading had to fill.
    const int viewport = t->table->viewport()->width();
    QVERIFY2(viewport > 300, "the table is expected wider than its three columns");
    // 100 each (the header's minimum), the rest spread with the remainder to the first columns.
    const int spare = viewport - 300;
    // For a viewport of 700 the spare is 400: 133 for each column and 1 left over, which gives
    // 134, 133 and 133 on top of the 100s.
    QCOMPARE(t->table->columnWidth(0), 100 + spare / 3 + (spare % 3 > 0 ? 1 : 0));
    QCOMPARE(t->table->columnWidth(1), 100 + spare / 3 + (spare % 3 > 1 ? 1 : 0));
    QCOMPARE(t->table->columnWidth(2), 100 + spare / 3);
    QCOMPARE(t->table->columnWidth(0) + t->table->columnWidth(1) + t->table->columnWidth(2), viewport);

    // Columns that start under the header's minimum of 100 count as 100: a spread that leaves one
    // under it would show wider than planned and push the table past its viewport.
    const int n = (viewport + 99) / 100;
    QVERIFY2(100 + 80 * (n - 1) < viewport, "the viewport is expected between the two sums");
    QVector<QStringList> one{QStringList()};
    QStringList headings;
    for (int c = 0; c < n; ++c) {
        headings << QString::number(c);
        one[0] << QString::number(c);
    }
    t->show_table(makeTable(headings, one));
    int total = 0;
    for (int c = 0; c < n; ++c)
        total += t->table->columnWidth(c);
    QCOMPARE(total, std::max(100 * n, viewport));
}

void TestMergeTab::columnWidthsCap()
{
    ExcelMergeTab *t = tab();
    const QString long_ = QStringLiteral("아주 긴 메모 ").repeated(20);
    const Table wide =
        makeTable({"이름", "메모1", "메모2", "번호"}, {{long_, long_, long_, "1"}, {"", "짧음", "", "22"}});
    t->show_table(wide);
    QVERIFY(400 * 3 > t->table->viewport()->width()); // too wide to spread anything
    // Computed with the table's own font, because text widths depend on it and the shown columns
    // are compared with the result.
    const QVector<int> widths = mergeColumnWidths(t->model->table(), t->table->font());
    // The last width depends on the font, so it is taken from the result itself. The comparison
    // fixes the number of columns and the cap of 400 on the three long ones.
    QCOMPARE(widths, (QVector<int>{400, 400, 400, widths[3]}));
    // A column under the header's minimum is shown at the minimum.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(t->table->columnWidth(c), std::max(widths[c], 100));
    // Only columns that reach the cap get the eliding delegate; the short fourth one has plain
    // padding.
    for (int c = 0; c < 3; ++c)
        QVERIFY(qobject_cast<BetterElideDelegate *>(t->table->itemDelegateForColumn(c)));
    QVERIFY(qobject_cast<PaddingDelegate *>(t->table->itemDelegateForColumn(3)));

    // A narrower file afterwards: no column keeps the ellipsis, none past the new ones has a delegate.
    t->show_table(makeTable({"이름", "메모"}, {{"홍", "짧음"}}));
    QVERIFY(qobject_cast<PaddingDelegate *>(t->table->itemDelegateForColumn(0)));
    QVERIFY(qobject_cast<PaddingDelegate *>(t->table->itemDelegateForColumn(1)));
    // With no delegate of its own a column falls back to the one for the whole table. A leftover
    // here would show up as soon as a wider file is loaded.
    QVERIFY(!t->table->itemDelegateForColumn(2));
    QVERIFY(!t->table->itemDelegateForColumn(3));
}

void TestMergeTab::clearTable()
{
    ExcelMergeTab *t = tab();
    t->show_table(fivePhones());
    t->handle_checkbox_click(0);
    t->chk_same_phone->setChecked(true);
    t->receiver_combo->setCurrentIndex(2);
    m_prompts->clear();
    // A QPointer turns null when its object is destroyed, which makes the release of the old model
    // visible without touching freed memory.
    QPointer<ExcelMergeTableModel> old = t->model;

    QTest::mouseClick(t->clear_btn, Qt::LeftButton);
    QVERIFY(!t->model);
    // After a clear the view has no model at all, unlike a newly built tab, which shows an empty
    // one.
    QVERIFY(!t->table->model());
    QVERIFY(!t->header->isChecked(0));
    QCOMPARE(t->receiver_combo->count(), 1);
    QCOMPARE(t->receiver_combo->itemText(0), QStringLiteral("수신번호선택"));
    // The repeat box is the user's setting, not part of the table, so a clear leaves it alone.
    QVERIFY(t->chk_same_phone->isChecked());
    QCOMPARE(editor()->toPlainText(), QString());
    QVERIFY(m_prompts->messages().isEmpty());
    // Waits with the event loop running, since the model may be destroyed only after the click has
    // been handled.
    QTRY_VERIFY(!old); // released

    // The text is set anew also when nothing is removed: the budget of the current type runs.
    MessagePanelLeft *left = m_window->main_content->left_panel;
    // Under this type 100 bytes fit uncut. Switching the type back leaves the text too long until
    // clear_table() sets it again, which cuts it to 90 and raises the warning.
    left->panel_type = QStringLiteral("lms");
    editor()->setPlainText(QString(100, QLatin1Char('a')));
    left->panel_type = QStringLiteral("sms");
    t->clear_table();
    QCOMPARE(editor()->toPlainText(), QString(90, QLatin1Char('a')));
    QCOMPARE(m_prompts->messages(), QStringList{notice(byte_limit_warning(90))});

    // A clear without a table is harmless.
    t->clear_table();
    QVERIFY(!t->model);

    // Loads and clears (every tab switch is one) leave no selection models behind.
    const int before = t->table->findChildren<QItemSelectionModel *>().size();
    for (int i = 0; i < 10; ++i) {
        t->show_table(fivePhones());
        t->clear_table();
    }
    QCOMPARE(t->table->findChildren<QItemSelectionModel *>().size(), before);
}

void TestMergeTab::cellEditKeepsTheText()
{
    // A double click to read a value, then leaving the editor, keeps the value; what is typed is
    // stored as typed.
    ExcelMergeTab *t = tab();
    t->show_table(fivePhones());
    // Opens the cell editor without a double click. The view creates the line edit as a child of
    // its viewport, which is where it is looked up.
    const auto editCell = [t](const QModelIndex &cell) -> QLineEdit * {
        t->table->setCurrentIndex(cell);
        t->table->edit(cell);
        return t->table->viewport()->findChild<QLineEdit *>();
    };
    const QModelIndex memo = t->model->index(1, 2);
    QLineEdit *line = editCell(memo);
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("b"));
    QTest::keyClick(line, Qt::Key_Return);
    // The closed editor is destroyed later, from the event loop. Without this wait the next lookup
    // could return the old line edit.
    QTRY_VERIFY(!t->table->viewport()->findChild<QLineEdit *>());
    QCOMPARE(t->model->table().rows[1][2], QStringLiteral("b"));

    const QModelIndex phone = t->model->index(2, 1);
    line = editCell(phone);
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("01033334444"));
    // The spaces at both ends and the non-numeric text in the phone column show that an edit is
    // neither trimmed nor validated.
    line->setText(QStringLiteral(" 새 메모 "));
    QTest::keyClick(line, Qt::Key_Return);
    QTRY_COMPARE(t->model->table().rows[2][1], QStringLiteral(" 새 메모 ")); // committed as typed
}

void TestMergeTab::activityResetsCountdown()
{
    ExcelMergeTab *t = tab();
    t->show_table(fivePhones());
    BottomBar *bar = m_window->bottom_bar;
    // The targets are the table's viewport, the receiver list and a plain label, so activity must
    // be noticed wherever the press lands, not only on widgets that handle clicks.
    for (QWidget *target :
         std::initializer_list<QWidget *>{t->table->viewport(), t->receiver_combo, t->info_label}) {
        // Ticks are called by hand instead of waiting ten seconds. Each takes one second off, so
        // 3600 becomes 3590, and the reset below gives the next target a full start.
        for (int i = 0; i < 10; ++i)
            bar->tick();
        QCOMPARE(bar->remaining_seconds, 3590);
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(bar->remaining_seconds, 3600);
    }
    for (int i = 0; i < 10; ++i)
        bar->tick();
    // Keyboard input has to count as activity just like the mouse.
    QTest::keyClick(t->table, Qt::Key_Down);
    QCOMPARE(bar->remaining_seconds, 3600);
}

// Creates the application object and runs the private slots as tests. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestMergeTab)
#include "test_merge_tab.moc"
