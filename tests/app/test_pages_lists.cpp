// The drop-down lists of the message pages and their dialogs: the entry under the pointer (the
// current one when the list opens) must stay readable in the open list, whatever the list's own
// style sheet.
#include "core/sheet/sheet.h"
#include "lib/calendar.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/font_manager.h"
#include "pages_test_helpers.h"
#include "ui/tabs/excel_merge_send.h"

#include <functional>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QtTest>

using pagestest::editorOf;

// Opens ten combo boxes, one per data row and each with a main window of its own, and measures
// whether the current entry can be read in the open list. A data row carries a function that
// builds or finds its combo; the single test body opens an account, calls that function and hands
// the result to textPixels(). The service is started once for all rows, while cleanup() runs after
// every row.
class TestPagesLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void highlightedEntryReadable_data();
    void highlightedEntryReadable();

private:
    StandInService m_service;
    // Raised before it is used, so the rows log in as lists1, lists2 and so on and none reuses
    // another's account.
    int m_accounts = 0;
};

namespace {

// Pixels of the current entry's row in the open list that stand out from the row's own
// background: its text.
int textPixels(QComboBox *combo)
{
    combo->window()->show();
    combo->showPopup();
    // The popup has to be laid out before its row can be located and grabbed.
    QCoreApplication::processEvents();
    QAbstractItemView *view = combo->view();
    const QRect row = view->visualRect(view->model()->index(combo->currentIndex(), combo->modelColumn()));
    const QImage image = view->viewport()->grab(row).toImage();
    combo->hidePopup();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The commonest colour counts as the background, so the measure works for whatever highlight
    // colour a style sheet paints.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // Only strong contrast counts: on white (grey 255) a pixel of grey 134 differs by 121 and is
    // counted, one of grey 135 differs by 120 and is not. Text in nearly the colour of its
    // highlight therefore yields about 0.
    int text = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            text += std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 120 ? 1 : 0;
    return text;
}

using ListOf = std::function<QComboBox *(MainWindow *, std::vector<std::unique_ptr<QWidget>> &)>;

} // namespace

// Lets QtTest store the function in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(ListOf)

void TestPagesLists::initTestCase()
{
    QApplication::setFont(FontManager::get_font(12)); // as the program's start sets it
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

void TestPagesLists::cleanup()
{
    testhelp::deleteProgramWindows();
}

void TestPagesLists::highlightedEntryReadable_data()
{
    QTest::addColumn<ListOf>("listOf");
    using Keep = std::vector<std::unique_ptr<QWidget>>;
    QTest::newRow("sender number") << ListOf([](MainWindow *w, Keep &) { return editorOf(w)->sender_combo; });
    QTest::newRow("reservation hour") << ListOf([](MainWindow *w, Keep &) {
        editorOf(w)->chk_reserve->setChecked(true);
        return editorOf(w)->hour_combo;
    });
    QTest::newRow("reservation minute") << ListOf([](MainWindow *w, Keep &) {
        editorOf(w)->chk_reserve->setChecked(true);
        return editorOf(w)->min_combo;
    });
    QTest::newRow("calendar year") << ListOf([](MainWindow *, Keep &keep) {
        // The widget has no parent, so keep owns it and holds it alive until the row has been
        // measured.
        auto *popup = new CustomCalendarWidget;
        keep.emplace_back(popup);
        return popup->year_combo;
    });
    QTest::newRow("calendar month") << ListOf([](MainWindow *, Keep &keep) {
        auto *popup = new CustomCalendarWidget;
        keep.emplace_back(popup);
        return popup->month_combo;
    });
    QTest::newRow("merge receiver") << ListOf([](MainWindow *w, Keep &) {
        MessagePanelRight *panel = sendtest::panelOf(w);
        pagestest::clickTab(panel, 1);
        // A table of two headings and one row, handed straight to the tab, fills the receiver list
        // without a file dialog.
        core::sheet::Table table;
        table.headings = QStringList{"이름", "휴대폰"};
        table.rows = {{"홍길동", "01011112222"}};
        panel->tab2->show_table(table);
        return panel->tab2->receiver_combo;
    });
    QTest::newRow("saved-message page") << ListOf([](MainWindow *w, Keep &keep) {
        editorOf(w)->content_edit->setPlainText(QStringLiteral("보관할 문자"));
        editorOf(w)->add_mymsg(); // a page to list
        auto *box = new StorageDialog(editorOf(w));
        keep.emplace_back(box);
        return box->page_selector;
    });
    QTest::newRow("address book group") << ListOf([](MainWindow *w, Keep &keep) {
        auto *book = new AddressBookDialog(w->user_data);
        keep.emplace_back(book);
        return book->main_category;
    });
    QTest::newRow("address book sub group") << ListOf([](MainWindow *w, Keep &keep) {
        auto *book = new AddressBookDialog(w->user_data);
        keep.emplace_back(book);
        return book->sub_category;
    });
    QTest::newRow("address book page") << ListOf([](MainWindow *w, Keep &keep) {
        auto *book = new AddressBookDialog(w->user_data);
        keep.emplace_back(book);
        return book->page_combo;
    });
}

void TestPagesLists::highlightedEntryReadable()
{
    QFETCH(ListOf, listOf);
    ScriptedPrompts prompts;
    MainWindow *w =
        pagestest::openPages(m_service, QStringLiteral("lists%1").arg(++m_accounts), QStringLiteral("sms"));
    QVERIFY(w);
    // Freed when this function returns, which is before cleanup() runs, so the dialogs go ahead of
    // the window they were built from.
    std::vector<std::unique_ptr<QWidget>> keep;
    QComboBox *list = listOf(w, keep);
    // Without a current entry the index would be invalid and there would be no row to measure.
    QVERIFY(list && list->count() > 0 && list->currentIndex() >= 0);
    QVERIFY2(textPixels(list) > 20, qPrintable(list->currentText()));
}

QTEST_MAIN(TestPagesLists)
#include "test_pages_lists.moc"
