// The address book dialog against the stand-in service: groups and sub groups, searches and pages,
// the header box, both ways of handing entries to the general list, clearing, and the workbook.
#include "config/kor.h"
#include "config/logger.h"
#include "core/sheet/sheet.h"
#include "lib/address_book_job.h"
#include "lib/checkboxheader.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/func.h"
#include "lib/loading_widget.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_service.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using core::RecipientPair;

// QTest stores data table cells as QVariant, so addColumn and QFETCH in selectAdd need this list
// type known to the meta type system. The declaration must stay at global scope and ahead of that
// use.
Q_DECLARE_METATYPE(QVector<RecipientPair>)

namespace {

// One call of selectedRows.
struct Handed
{
    // The pairs are what is left after duplicates are merged, so their number is at most valid,
    // and valid is at most considered. Ticking the three entries with one number gives 1 pair,
    // valid 3, considered 3.
    QVector<RecipientPair> pairs;
    int valid = 0, considered = 0;
};

// Keeps each selectedRows signal as one entry, so a test can check how often the dialog handed
// something over as well as what it handed. A call that ends in a notice leaves the list empty.
struct Recorder
{
    // The dialog is the context of the connection, so the connection ends with it. The lambda
    // holds this, so a Recorder must stay at its address, neither copied nor moved, for as long as
    // the dialog may emit.
    explicit Recorder(AddressBookDialog &d)
    {
        QObject::connect(&d, &AddressBookDialog::selectedRows, &d,
                         [this](const QVector<RecipientPair> &p, int v, int c) {
                             calls.append({p, v, c});
                         });
    }
    QList<Handed> calls;
};

// The hand-made book: 100 contacts over 고객 (VIP, 일반), 거래처 (no sub groups) and no group, with
// one number three times, a landline, names null and empty.
struct Contact
{
    // An empty top or mid stands for no group and becomes JSON null in bookJson. The other values
    // are QJsonValue because null and the empty string are separate cases here, which a QString
    // would blur once it is compared or written.
    QString top, mid;
    QJsonValue name, phone, memo1, memo2;
};

// Builds the contacts oldest first, with the index as identity: contact 42 is 회원042 with
// 010-7000-0042. Many expected values in the tests are worked out from this index, so moving a
// special entry changes them too.
QVector<Contact> handMadeContacts()
{
    QVector<Contact> out;
    for (int i = 0; i < 100; ++i) {
        // i % 4 picks the group, which gives 25 contacts each to G1-1, G1-2, G2 and no group. The
        // group counts 고객(50), 거래처(25) and 그룹없음(25) follow from it, as do the groups of
        // neighbouring rows.
        static const char *const tops[] = {"G1", "G1", "G2", ""};
        static const char *const mids[] = {"G1-1", "G1-2", "", ""};
        Contact c{tops[i % 4],
                  mids[i % 4],
                  QStringLiteral("회원%1").arg(i, 3, 10, QLatin1Char('0')),
                  QStringLiteral("010-7000-%1").arg(i, 4, 10, QLatin1Char('0')),
                  i % 3 ? QJsonValue(QStringLiteral("메모%1").arg(i)) : QJsonValue(QJsonValue::Null),
                  QJsonValue::Null};
        // Entries 10, 11 and 12 fall into G2, no group and G1-1, so the repeated number meets
        // itself in the whole book but appears once within 고객. Entry 11 is stored without hyphens,
        // so merging has to compare digits and the table has to format.
        if (i >= 10 && i <= 12) { // one number, three entries
            c.name = QStringList{"중복일", "중복이", "중복삼"}[i - 10];
            c.phone = i == 11 ? "01012340000" : "010-1234-0000";
        }
        // The landline sits in G1-1 because 20 % 4 is 0. It counts as considered but not as valid,
        // so the whole book has 99 valid entries out of 100, and 97 pairs once the repeated number
        // is merged.
        if (i == 20) {
            c.name = "유선전화";
            c.phone = "02-345-6789";
        }
        // A null name and an empty one must both show as an empty cell; the "null and empty names"
        // search reads these two entries back.
        if (i == 30)
            c.name = QJsonValue::Null;
        if (i == 31)
            c.name = "";
        out.append(c);
    }
    return out;
}

// Turns the contacts into the form the service's add-book command reads. List order is kept and
// matters, since the service lists later contacts first.
QJsonObject bookJson(const QVector<Contact> &contacts)
{
    QJsonArray list;
    for (const Contact &c : contacts)
        list.append(QJsonObject{{"top", c.top.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.top)},
                                {"mid", c.mid.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.mid)},
                                {"name", c.name},
                                {"phone", c.phone},
                                {"memo1", c.memo1},
                                {"memo2", c.memo2}});
    // Sub groups are entries of the same list that name their parent's code. G2 has none, which
    // gives groupsAndSubGroups a group whose request comes back with nothing to list.
    const QJsonArray groups{QJsonObject{{"code", "G1"}, {"name", "고객"}},
                            QJsonObject{{"code", "G1-1"}, {"name", "VIP"}, {"parent", "G1"}},
                            QJsonObject{{"code", "G1-2"}, {"name", "일반"}, {"parent", "G1"}},
                            QJsonObject{{"code", "G2"}, {"name", "거래처"}}};
    return QJsonObject{{"groups", groups}, {"contacts", list}};
}

// What the rules make of a list of contacts, newest first as the service lists them.
Handed expectedBatch(QVector<Contact> contacts)
{
    // Order decides the result, not just its look: of several entries with one number the first
    // met keeps its name. Newest first makes 중복삼 win over 중복이 and 중복일.
    std::reverse(contacts.begin(), contacts.end());
    Handed h;
    QVector<RecipientPair> pairs;
    for (const Contact &c : contacts) {
        ++h.considered;
        // isMobile answers either the marker text not_mobile or the number in bare digits, so
        // 010-1234-0000 and 01012340000 become equal before duplicates are looked for.
        const QString m = isMobile(c.phone.toString());
        if (m == QLatin1String("not_mobile"))
            continue;
        ++h.valid;
        pairs.append({c.name.toString(), m});
    }
    // Duplicates are merged after valid has been counted, so valid still includes the repeats.
    // Merging first would give 97 instead of 99 for the whole book.
    h.pairs = ::get_unique_numbers(pairs);
    return h;
}

// The dialog's notices reach the prompts already wrapped as HTML, so expected texts go through the
// same function before they are compared.
QString message(const QString &text)
{
    return custom_warning_html(text);
}

QStringList columnTexts(const QTableWidget *t, int column)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, column) ? t->item(r, column)->text() : QStringLiteral("<none>"));
    return out;
}

QStringList comboTexts(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The whole-list add or export runs on a worker: true once it has reported and the dialog is
// enabled again.
bool waitForJob(AddressBookDialog &d)
{
    // Looks at the job pointer as well as the enabled state. It returns true at once when no job
    // is running, so call it after the click that starts one; the click sets the job before it
    // returns. A job still running after 30 seconds gives false.
    return QTest::qWaitFor([&] { return !d.job && d.isEnabled(); }, 30000);
}

// A header view takes its mouse events on the viewport, so the click goes there and not to the
// header itself. Section 0 is 30 pixels wide, so 15 pixels in is its middle. A call toggles the
// box, so a second one undoes the first.
void clickHeaderBox(AddressBookDialog &d)
{
    QTest::mouseClick(d.header->viewport(), Qt::LeftButton, {},
                      QPoint(d.header->sectionViewportPosition(0) + 15, d.header->height() / 2));
}

// A short write counts as failure. The file is closed when f goes out of scope, so its bytes have
// been handed to the system before the service or the dialog opens it.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// The tests share one recording service and two prepared accounts. A test that needs faults or a
// service that stops starts one of its own and points the process at it, and init points it back.
// Recorded requests pile up over the whole run, so tests compare counts taken before and after, or
// look at the last one.
class TestAddressBookDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void looksAndStartsEmpty();
    void searchBoxStyleStaysOnTheBox();
    void groupsAndSubGroups();
    void groupFailures_data();
    void groupFailures();
    void subGroupFailure();
    void searches_data();
    void searches();
    void pagesAndRunningNumbers();
    void searchKeepsTheChosenPage();
    void failedSearch();
    void totalsAndPagesAtTheBounds();
    void headerBoxTicksEveryRow();
    void selectAdd_data();
    void selectAdd();
    void selectAddReadsEditedCells();
    void allAddOfTheFilteredList();
    void allAddOfASeededBook();
    void allAddWithNothingToAdd_data();
    void allAddWithNothingToAdd();
    void allAddFailures_data();
    void allAddFailures();
    void allAddStoppedByClosing_data();
    void allAddStoppedByClosing();
    void clearKeepsTheFilters();
    void exportReadsBack();
    void exportPathEnding_data();
    void exportPathEnding();
    void exportCancelled();
    void exportFailureKeepsTheFile();
    void exportFailures_data();
    void exportFailures();
    void exportWaitsLikeAllAdd();
    void exportCutsLongMemos();

private:
    std::unique_ptr<AddressBookDialog> newDialog(const QString &usercode) const;
    // Makes the shared service the one that new requests go to. It has to run before a dialog is
    // built, because building one already loads the main groups.
    void useMainService() const { m_service.exportEnvironment(); }
    QJsonArray requests(const StandInService &service, const QString &path) const;
    void searchFor(AddressBookDialog &d, const QString &keyword, bool byPhone = false) const;

    StandInService m_service;
    QString m_code;       // the hand-made book's account
    QString m_seededCode; // an account with a seeded book of a few thousand entries
    // Shared by the whole run, so tests writing here need file names of their own. Tests that list
    // a directory's files create a separate one instead.
    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
};

// The order matters: the service must be running before its admin commands, and an account must
// exist before a book is added to it. A failed check here makes QTest skip the tests.
void TestAddressBookDialog::initTestCase()
{
    // Without this switch requests() would have nothing to read, and the checks on page, filters
    // and number of requests would fail.
    QVERIFY2(m_service.start({"--record-requests"}), qPrintable(m_service.error()));
    useMainService();
    QByteArray out;
    QCOMPARE(m_service.admin({"add-account", "--id", "bookuser", "--password", "pw-bookuser"}, &out), 0);
    // add-account prints the new usercode; trimming removes the line ending, which would otherwise
    // be sent as part of the code.
    m_code = QString::fromUtf8(out).trimmed();
    const QString book = m_dir.filePath("book.json");
    QVERIFY(writeFile(book, QJsonDocument(bookJson(handMadeContacts())).toJson()));
    QCOMPARE(m_service.admin({"add-book", "--id", "bookuser", "--file", book}), 0);
    QCOMPARE(m_service.admin({"add-account", "--id", "seeded", "--password", "pw-seeded"}, &out), 0);
    m_seededCode = QString::fromUtf8(out).trimmed();
    QCOMPARE(m_service.admin({"seed-book", "--id", "seeded", "--count", "4000", "--seed", "3"}), 0);
}

// QTest runs this before every test function and again before every data row, so a row never
// inherits another row's service or prompts.
void TestAddressBookDialog::init()
{
    useMainService();
    // A new object starts with no shown prompts and no pushed files. Tests compare the whole
    // message list, so leftovers from an earlier test would fail them.
    m_prompts = std::make_unique<ScriptedPrompts>();
}

void TestAddressBookDialog::cleanup()
{
    m_prompts.reset();
}

// The main groups are loaded by the time this returns, with no event loop needed, so a test may
// read main_category straight away. The caller owns the dialog, and the service it should talk to
// must be exported first.
std::unique_ptr<AddressBookDialog> TestAddressBookDialog::newDialog(const QString &usercode) const
{
    auto d = std::make_unique<AddressBookDialog>(QJsonObject{{"usercode", usercode}, {"userid", "x"}});
    d->show();
    return d;
}

// Asks the service for what it recorded on one path, in order of arrival, so last() is the newest.
// A failed command gives an empty array.
QJsonArray TestAddressBookDialog::requests(const StandInService &service, const QString &path) const
{
    QByteArray out;
    if (service.admin({"requests", "--path", path}, &out) != 0)
        return {};
    return QJsonDocument::fromJson(out).array();
}

// Goes through the widgets as a user would. It leaves the page alone: if page 3 was chosen before,
// the new keyword is asked for page 3 as well, which searchKeepsTheChosenPage relies on.
void TestAddressBookDialog::searchFor(AddressBookDialog &d, const QString &keyword, bool byPhone) const
{
    d.search_input->setText(keyword);
    (byPhone ? d.radio_phone : d.radio_name)->setChecked(true);
    d.btn_search->click();
}

// A field of a recorded request.
static QString field(const QJsonValue &request, const QString &name)
{
    // Fields are recorded as pairs of name and value, and the first match counts. The <absent>
    // answer keeps a field that was never sent apart from one sent empty, which matters for
    // filters such as toptree.
    for (const QJsonValue &f : request.toObject()["fields"].toArray())
        if (f.toArray()[0].toString() == name)
            return f.toArray()[1].toString();
    return QStringLiteral("<absent>");
}

void TestAddressBookDialog::looksAndStartsEmpty()
{
    // Counted before the dialog exists, so the equal count below shows that opening it sends no
    // search. An absolute number would depend on which tests ran earlier.
    const int diaryBefore = requests(m_service, "/flatformconn/diary.php").size();
    const auto d = newDialog(m_code);
    QCOMPARE(d->windowTitle(), QStringLiteral("Plumora 주소록"));
    QVERIFY(!(d->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(d->size(), QSize(900, 600));
    QCOMPARE(d->table->columnCount(), 8);
    QCOMPARE(d->table->rowCount(), 0); // nothing searched until asked
    QCOMPARE(requests(m_service, "/flatformconn/diary.php").size(), diaryBefore);
    QStringList headings;
    for (int c = 0; c < 8; ++c)
        headings << d->table->horizontalHeaderItem(c)->text();
    QCOMPARE(headings, (QStringList{"", "번호", "대분류", "중분류", "이름", "연락처", "메모1", "메모2"}));
    QCOMPARE(d->table->horizontalHeader(), d->header);
    QVERIFY(!d->table->verticalHeader()->isVisible());
    QCOMPARE(d->header->sectionSize(0), 30);
    QCOMPARE(d->header->sectionSize(1), 60);
    QCOMPARE(d->header->sectionSize(5), 120);
    QCOMPARE(d->header->sectionResizeMode(4), QHeaderView::Stretch);
    QVERIFY(d->radio_name->isChecked());
    QCOMPARE(d->search_input->placeholderText(), QStringLiteral("검색어 입력"));
    QCOMPARE(d->search_input->size(), QSize(250, 30));
    QCOMPARE(d->page_combo->width(), 60);
    QCOMPARE(comboTexts(d->page_combo), QStringList{"1"});
    QCOMPARE(d->page_combo->itemData(0).toInt(), 1);
    // The label counts pages, not entries, so an unsearched dialog shows 1. A search without a
    // match shows 0 instead.
    QCOMPARE(d->total_label->text(), QStringLiteral("전체 1"));
    QCOMPARE(d->current_page, 1);
    QCOMPARE(d->total_pages, 1);
    QVERIFY(d->loading->isHidden());
}

void TestAddressBookDialog::searchBoxStyleStaysOnTheBox()
{
    // The box's border and padding are its own; its context menu looks like any other.
    const auto d = newDialog(m_code);
    KoreanLineEdit plain;
    const std::unique_ptr<QMenu> menu(d->search_input->createKoreanContextMenu());
    const std::unique_ptr<QMenu> reference(plain.createKoreanContextMenu());
    // Style sheet rules reach a widget when it is polished, normally when first shown. Without
    // this the size hints could agree simply because no style had been applied yet.
    menu->ensurePolished();
    reference->ensurePolished();
    QCOMPARE(menu->sizeHint(), reference->sizeHint());
    QCOMPARE(menu->contentsMargins(), reference->contentsMargins());
    // Makes the comparison above mean something: were the box to lose its style, both menus would
    // match for the wrong reason.
    QVERIFY(d->search_input->styleSheet().contains(QStringLiteral("padding: 3px 5px")));
}

void TestAddressBookDialog::groupsAndSubGroups()
{
    const auto d = newDialog(m_code);
    QCOMPARE(comboTexts(d->main_category), (QStringList{"대분류", "고객(50)", "거래처(25)", "그룹없음(25)"}));
    QCOMPARE(d->main_category->itemData(0).toString(), QString());
    QCOMPARE(d->main_category->itemData(1).toString(), QStringLiteral("G1"));
    // The entry for contacts outside any group carries the word nogroup in place of a group code,
    // and that value is what a search would send as toptree.
    QCOMPARE(d->main_category->itemData(3).toString(), QStringLiteral("nogroup"));
    QCOMPARE(comboTexts(d->sub_category), QStringList{"중분류"});
    // Taken after the dialog is built, so the request that loads the main groups is already
    // included and just the later sub group requests show in the difference.
    const int before = requests(m_service, "/flatformconn/group.php").size();

    d->main_category->setCurrentIndex(1);
    QCOMPARE(comboTexts(d->sub_category), (QStringList{"중분류", "VIP(25)", "일반(25)"}));
    QCOMPARE(d->sub_category->itemData(1).toString(), QStringLiteral("G1-1"));
    const QJsonArray asked = requests(m_service, "/flatformconn/group.php");
    QCOMPARE(asked.size(), before + 1);
    QCOMPARE(field(asked.last(), "type"), QStringLiteral("2"));
    QCOMPARE(field(asked.last(), "groupcode"), QStringLiteral("G1"));
    QCOMPARE(field(asked.last(), "usercode"), m_code);

    // A group without sub groups, and the contacts outside any group: no request for the latter.
    d->main_category->setCurrentIndex(2);
    QCOMPARE(comboTexts(d->sub_category), QStringList{"중분류"});
    d->main_category->setCurrentIndex(3);
    QCOMPARE(comboTexts(d->sub_category), QStringList{"중분류"});
    d->main_category->setCurrentIndex(0);
    QCOMPARE(comboTexts(d->sub_category), QStringList{"중분류"});
    // Two requests for four changes: G1 and G2 each ask for their sub groups, while nogroup and
    // the heading entry reset the list without asking.
    QCOMPARE(requests(m_service, "/flatformconn/group.php").size(), before + 2);
}

// The rows differ in how far loading gets. With no usable answer the main list stays quite empty;
// with readable JSON that lacks info, the heading is already in place when the failure comes.
void TestAddressBookDialog::groupFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("mains");
    QTest::newRow("HTTP 500") << "status=500" << QStringList{};
    QTest::newRow("not JSON") << "notjson" << QStringList{};
    QTest::newRow("no info") << "nokey=info" << QStringList{"대분류"};
}

void TestAddressBookDialog::groupFailures()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, mains);
    StandInService faulty;
    // The fault covers the group path alone, so the search at the end of the test can still get
    // its answer from the same service.
    QVERIFY2(faulty.start({"--fault", "/flatformconn/group.php:" + fault}), qPrintable(faulty.error()));
    faulty.exportEnvironment();
    QByteArray out;
    // A fresh service already has the demo account with its own book. Its usercode is not fixed
    // here, so it is read from the account's myinfo.
    faulty.admin({"show-account", "--id", "demo"}, &out);
    LogCapture log;
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    QCOMPARE(comboTexts(d->main_category), mains);
    QCOMPARE(comboTexts(d->sub_category), QStringList{"중분류"});
    QCOMPARE(log.count(LogLevel::Error, "load_main_categories 에러 : "), 1);
    QVERIFY(m_prompts->shown().isEmpty()); // logged, not shown
    // The dialog goes on: a search with the empty filters still works.
    d->btn_search->click();
    // The main list may have no entry at all at this point, so the search must treat a missing
    // selection as no filter. 1,000 entries at 15 a page make 66 full pages and one of 10.
    QCOMPARE(d->total_label->text(), QStringLiteral("전체 67")); // the demo book's 1,000 entries
}

void TestAddressBookDialog::subGroupFailure()
{
    StandInService own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    own.exportEnvironment();
    QByteArray out;
    own.admin({"show-account", "--id", "demo"}, &out);
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    // Without a second entry the change to index 1 below would not happen as meant, and the test
    // would say nothing about sub groups.
    QVERIFY(d->main_category->count() > 1);
    // Stopped after the dialog is built, so the main groups are loaded normally and the failure
    // falls on the sub group request alone.
    own.stop(); // the next request finds nobody
    LogCapture log;
    d->main_category->setCurrentIndex(1);
    QCOMPARE(comboTexts(d->sub_category), QStringList{"중분류"});
    QCOMPARE(log.count(LogLevel::Error, "load_sub_categories 에러 : "), 1);
}

// Expected rows are listed newest first, and each case fits on one page of 15. The test depends on
// that when it compares the first running number with the number of names.
void TestAddressBookDialog::searches_data()
{
    QTest::addColumn<int>("mainIndex");
    QTest::addColumn<int>("subIndex");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("byPhone");
    QTest::addColumn<QStringList>("names");  // column 4, in table order
    QTest::addColumn<QStringList>("phones"); // column 5
    // The three come from contacts 12, 11 and 10. Entry 11 is stored as bare digits, yet all three
    // numbers show with hyphens, so the table formats what it is given.
    QTest::newRow("name keyword") << 0 << 0 << "중복" << false << QStringList{"중복삼", "중복이", "중복일"}
                                  << QStringList{"010-1234-0000", "010-1234-0000", "010-1234-0000"};
    QTest::newRow("number keyword, hyphens typed")
        << 0 << 0 << "7000-0042" << true << QStringList{"회원042"} << QStringList{"010-7000-0042"};
    // The stored number is 02-345-6789, so this finds it just when hyphens are ignored in the
    // comparison.
    QTest::newRow("number keyword, digits typed")
        << 0 << 0 << "3456789" << true << QStringList{"유선전화"} << QStringList{"02-345-6789"};
    // Index 1 and 1 is VIP, the contacts whose index divides by 4. Of 회원000 to 회원009 that leaves
    // 8, 4 and 0.
    QTest::newRow("sub group and keyword")
        << 1 << 1 << "회원00" << false << QStringList{"회원008", "회원004", "회원000"}
        << QStringList{"010-7000-0008", "010-7000-0004", "010-7000-0000"};
    // The keyword 7000-003 matches the numbers 0030 to 0039, ten rows. The two without a usable
    // name still have to appear, with an empty name cell and their number.
    QStringList names, phones;
    for (int i = 39; i >= 30; --i) {
        names << (i >= 32 ? QStringLiteral("회원0%1").arg(i) : QString()); // 31 empty, 30 null
        phones << QStringLiteral("010-7000-00%1").arg(i);
    }
    QTest::newRow("null and empty names") << 0 << 0 << "7000-003" << true << names << phones;
    QTest::newRow("no match") << 0 << 0 << "없는이름" << false << QStringList{} << QStringList{};
}

void TestAddressBookDialog::searches()
{
    QFETCH(int, mainIndex);
    QFETCH(int, subIndex);
    QFETCH(QString, keyword);
    QFETCH(bool, byPhone);
    QFETCH(QStringList, names);
    QFETCH(QStringList, phones);
    const auto d = newDialog(m_code);
    // The main group goes first, because choosing it refills the sub group list; a sub group
    // chosen earlier would be lost.
    d->main_category->setCurrentIndex(mainIndex);
    d->sub_category->setCurrentIndex(subIndex);
    searchFor(*d, keyword, byPhone);
    QCOMPARE(columnTexts(d->table, 4), names);
    QCOMPARE(columnTexts(d->table, 5), phones);
    const QJsonValue asked = requests(m_service, "/flatformconn/diary.php").last();
    QCOMPARE(field(asked, "keyword"), keyword);
    QCOMPARE(field(asked, "field"), byPhone ? QStringLiteral("phone") : QStringLiteral("name"));
    QCOMPARE(field(asked, "toptree"), d->main_category->currentData().toString());
    QCOMPARE(field(asked, "midtree"), d->sub_category->currentData().toString());
    QCOMPARE(field(asked, "page"), QStringLiteral("1"));
    QCOMPARE(field(asked, "scale"), QStringLiteral("15"));
    // No match means zero pages: the page list is emptied and has no current entry, unlike the
    // single page 1 of a fresh or cleared dialog.
    if (names.isEmpty()) {
        QCOMPARE(d->total_label->text(), QStringLiteral("전체 0"));
        QCOMPARE(d->page_combo->count(), 0);
        QCOMPARE(d->page_combo->currentIndex(), -1);
    } else {
        QCOMPARE(d->total_label->text(), QStringLiteral("전체 1"));
        // Running numbers count down from the total to 1, so the first row of the first page shows
        // how many entries matched.
        QCOMPARE(columnTexts(d->table, 1).first(), QString::number(names.size()));
        QVERIFY(d->row_check_box(0) && !d->row_check_box(0)->isChecked());
    }
    QVERIFY(m_prompts->shown().isEmpty());
}

void TestAddressBookDialog::pagesAndRunningNumbers()
{
    const auto d = newDialog(m_code);
    d->btn_search->click();
    // 100 entries at 15 a page: six full pages and one with the remaining 10.
    QCOMPARE(d->total_pages, 7);
    QCOMPARE(d->total_label->text(), QStringLiteral("전체 7"));
    QCOMPARE(comboTexts(d->page_combo), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(d->page_combo->itemData(6).toInt(), 7);
    QCOMPARE(d->page_combo->currentIndex(), 0);
    QCOMPARE(d->table->rowCount(), 15);
    QCOMPARE(columnTexts(d->table, 1).first(), QStringLiteral("100"));
    // A row's number is the total less the rows before it: 100 - 14 = 86 for the last row of page
    // 1. On page 3 the first row is 100 - 2 × 15 = 70.
    QCOMPARE(columnTexts(d->table, 1).last(), QStringLiteral("86"));
    QCOMPARE(columnTexts(d->table, 4).first(), QStringLiteral("회원099"));
    QCOMPARE(d->table->item(0, 2)->text(), QStringLiteral("")); // 회원099 is outside any group
    // The rows go down from contact 99, whose remainder by 4 is 3. Contacts 98, 97 and 96 have
    // remainders 2, 1 and 0, which gives 거래처, 일반 and VIP in turn.
    QCOMPARE(d->table->item(1, 2)->text(), QStringLiteral("거래처"));
    QCOMPARE(d->table->item(2, 3)->text(), QStringLiteral("일반"));
    QCOMPARE(d->table->item(3, 3)->text(), QStringLiteral("VIP"));
    QCOMPARE(d->table->item(3, 5)->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(d->table->item(3, 6)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));

    // Page 3: one request, the page list rebuilt without asking again.
    const int before = requests(m_service, "/flatformconn/diary.php").size();
    // Loading a page refills this same combo box. If its change signals were not held back
    // meanwhile, the refill would start further searches and the count below would grow by more
    // than one.
    d->page_combo->setCurrentIndex(2);
    const QJsonArray asked = requests(m_service, "/flatformconn/diary.php");
    QCOMPARE(asked.size(), before + 1);
    QCOMPARE(field(asked.last(), "page"), QStringLiteral("3"));
    QCOMPARE(d->current_page, 3);
    QCOMPARE(d->page_combo->currentIndex(), 2);
    QCOMPARE(d->page_combo->count(), 7);
    QStringList numbers;
    for (int n = 70; n > 55; --n)
        numbers << QString::number(n);
    QCOMPARE(columnTexts(d->table, 1), numbers);
    // Running number 70 belongs to contact 69, because numbers start at 1 and contacts at 0.
    QCOMPARE(columnTexts(d->table, 4).first(), QStringLiteral("회원069"));

    // The last page holds what is left: 100 - 6 × 15 = 10 rows, numbered 10 down to 1.
    d->page_combo->setCurrentIndex(6);
    QCOMPARE(d->table->rowCount(), 10);
    QCOMPARE(columnTexts(d->table, 1).last(), QStringLiteral("1"));
}

void TestAddressBookDialog::searchKeepsTheChosenPage()
{
    const auto d = newDialog(m_code);
    d->btn_search->click();
    d->page_combo->setCurrentIndex(2);
    QCOMPARE(d->current_page, 3);

    // Three entries match: page 3 of them does not exist.
    searchFor(*d, "중복");
    QCOMPARE(field(requests(m_service, "/flatformconn/diary.php").last(), "page"), QStringLiteral("3"));
    // The request is well formed and succeeds; there are just no rows that far on. The total still
    // says three entries, hence one page, and an index for page 3 does not exist in that list.
    QCOMPARE(d->table->rowCount(), 0);
    QCOMPARE(d->total_label->text(), QStringLiteral("전체 1"));
    QCOMPARE(comboTexts(d->page_combo), QStringList{"1"});
    QCOMPARE(d->page_combo->currentIndex(), -1);
    // Until the user picks one.
    d->page_combo->setCurrentIndex(0);
    QCOMPARE(d->current_page, 1);
    QCOMPARE(d->table->rowCount(), 3);
    QCOMPARE(columnTexts(d->table, 1), (QStringList{"3", "2", "1"}));
}

void TestAddressBookDialog::failedSearch()
{
    // A page that cannot be had: the table keeps what it showed.
    StandInService own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    own.exportEnvironment();
    QByteArray out;
    own.admin({"show-account", "--id", "demo"}, &out);
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    d->btn_search->click();
    QCOMPARE(d->table->rowCount(), 15);
    // The first page is on screen before the service goes away, so the checks below can tell a
    // kept table from one that was emptied before the request.
    own.stop();
    LogCapture log;
    d->page_combo->setCurrentIndex(2);
    QCOMPARE(log.count(LogLevel::Error, "search_address_book 에러 : "), 1);
    QCOMPARE(m_prompts->messages(), QStringList{message("주소록 검색 실패. 관리자에게 문의하세요.")});
    QCOMPARE(d->table->rowCount(), 15);
    // Rows, running numbers and page count still belong to the last good answer, so a failed page
    // change leaves no half updated view.
    QCOMPARE(d->table->item(0, 1)->text(), QStringLiteral("1000"));
    QCOMPARE(d->total_label->text(), QStringLiteral("전체 67"));
    QVERIFY(d->isEnabled());

    // An answer without its total.
    StandInService faulty;
    QVERIFY(faulty.start({"--fault", "/flatformconn/diary.php:nokey=total"}));
    faulty.exportEnvironment();
    faulty.admin({"show-account", "--id", "demo"}, &out);
    const auto other =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    other->btn_search->click();
    // The whole message is matched, not just its start, because the capture still holds the
    // failure from the first half of the test.
    QCOMPARE(log.count(LogLevel::Error, "search_address_book 에러 : 응답에 total 이 없습니다"), 1);
    // This dialog never had a good answer, so keeping what it showed means staying empty.
    QCOMPARE(other->table->rowCount(), 0);
}

void TestAddressBookDialog::totalsAndPagesAtTheBounds()
{
    // A total at the bound lists its 666,667 pages; a page answer longer than the page shows the
    // page and says so once; a total past the bound (or past any 64-bit number) is a failed search.
    std::string rows = "[";
    // Twenty rows against a page of 15: the first 15 must be shown, so the last table row is 이름14,
    // and the other five lead to a single warning.
    for (int i = 0; i < 20; ++i)
        rows += std::string(i ? "," : "") + R"({"parentname":"","midname":"","name":"이름)" +
                std::to_string(i) + R"(","phone":"010-1234-56)" + std::to_string(10 + i) +
                R"(","memo1":null,"memo2":null})";
    rows += "]";
    const QString diary = QStringLiteral("/flatformconn/diary.php");
    struct Case
    {
        QString total;
        bool refused;
    };
    LogCapture log;
    // The bound itself is allowed and one more is not. The first two totals are JSON strings and
    // the last two bare numbers, the final one 40 digits long, so the range check has to hold for
    // either form and beyond 64 bits.
    for (const Case &c : {Case{R"("10000000")", false}, Case{R"("10000001")", true},
                          Case{"9223372036854775807", true}, Case{QString(40, QLatin1Char('9')), true}}) {
        StandInService faulty;
        QVERIFY(faulty.start({"--fault", diary + ":set=total:" + c.total, "--fault",
                              diary + ":set=info:" + QString::fromStdString(rows)}));
        faulty.exportEnvironment();
        QByteArray out;
        faulty.admin({"show-account", "--id", "demo"}, &out);
        const auto d =
            newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
        // All cases run in one test function, where init does not step in between, so prompts and
        // log are emptied by hand before each search.
        m_prompts->clear();
        log.clear();
        d->btn_search->click();
        if (c.refused) {
            QCOMPARE(
                log.count(LogLevel::Error, "search_address_book 에러 : 응답의 total 이 10000000 을 넘습니다"),
                1);
            QCOMPARE(m_prompts->messages(), QStringList{message("주소록 검색 실패. 관리자에게 문의하세요.")});
            QCOMPARE(d->table->rowCount(), 0);
            // The page count keeps its starting value: a refused total must not reach the fields
            // that drive the page list.
            QCOMPARE(d->total_pages, 1);
            continue;
        }
        QCOMPARE(log.messages(LogLevel::Error), QStringList());
        QCOMPARE(log.messages(LogLevel::Warning),
                 QStringList{QStringLiteral("search_address_book 응답의 20행 중 요청한 15행만 표시합니다")});
        QCOMPARE(d->table->rowCount(), 15);
        // The first running number is the stated total, although the answer holds only 20 rows;
        // numbering follows the total and not the rows received.
        QCOMPARE(d->table->item(0, 1)->text(), QStringLiteral("10000000"));
        QCOMPARE(d->table->item(14, 4)->text(), QStringLiteral("이름14"));
        // 10,000,000 / 15 is 666,666.67, rounded up. The page list really holds that many entries,
        // the last at index 666666.
        QCOMPARE(d->total_pages, 666667);
        QCOMPARE(d->total_label->text(), QStringLiteral("전체 666667"));
        QCOMPARE(d->page_combo->count(), 666667);
        QCOMPARE(d->page_combo->itemText(666666), QStringLiteral("666667"));
        QCOMPARE(d->page_combo->itemData(666666).toInt(), 666667);
        QCOMPARE(d->page_combo->currentIndex(), 0);
    }
}

void TestAddressBookDialog::headerBoxTicksEveryRow()
{
    const auto d = newDialog(m_code);
    d->btn_search->click();
    QVERIFY(!d->header->is_checked);
    const QPoint inBox(d->header->sectionViewportPosition(0) + 15, d->header->height() / 2);
    QSignalSpy state(d->header, &CheckBoxHeader::stateChanged);
    QTest::mouseClick(d->header->viewport(), Qt::LeftButton, {}, inBox);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.last().first().toBool(), true);
    QVERIFY(d->header->is_checked);
    // One click on the header gives one signal, and the row boxes follow it. The loop names the
    // failing row in its message.
    for (int r = 0; r < d->table->rowCount(); ++r)
        QVERIFY2(d->row_check_box(r)->isChecked(), qPrintable(QString::number(r)));

    // Another section leaves the box alone.
    QTest::mouseClick(d->header->viewport(), Qt::LeftButton, {},
                      QPoint(d->header->sectionViewportPosition(4) + 10, d->header->height() / 2));
    QCOMPARE(state.count(), 1);

    // New rows come unticked under a ticked header; ticking it off unticks every row.
    d->page_combo->setCurrentIndex(1);
    QVERIFY(d->header->is_checked);
    QVERIFY(!d->row_check_box(0)->isChecked());
    // After the page change the rows are already unticked, so one is ticked by hand; otherwise
    // unticking through the header would have no visible effect to check.
    d->row_check_box(3)->setChecked(true);
    QTest::mouseClick(d->header->viewport(), Qt::LeftButton, {}, inBox);
    QVERIFY(!d->header->is_checked);
    QCOMPARE(state.last().first().toBool(), false);
    for (int r = 0; r < d->table->rowCount(); ++r)
        QVERIFY(!d->row_check_box(r)->isChecked());

    // The header draws without trouble, ticked or not.
    QVERIFY(!d->header->grab().isNull());
}

// A row with a notice expects no signal, so its pairs, valid and considered are not compared. An
// empty notice means the signal must come and no prompt may appear.
void TestAddressBookDialog::selectAdd_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QList<int>>("checked"); // rows to tick; -1 for all through the header
    QTest::addColumn<QVector<RecipientPair>>("pairs");
    QTest::addColumn<int>("valid");
    QTest::addColumn<int>("considered");
    QTest::addColumn<QString>("notice"); // instead of the signal
    QTest::newRow("nothing checked") << "중복" << QList<int>{} << QVector<RecipientPair>{} << 0 << 0
                                     << "추가하실 항목을 체크해주세요.";
    // Three ticked rows share one number: all count as considered and valid, but one pair goes
    // out, under the name of the topmost row.
    QTest::newRow("one number three times")
        << "중복" << QList<int>{-1} << QVector<RecipientPair>{{"중복삼", "01012340000"}} << 3 << 3 << "";
    QTest::newRow("a landline only") << "유선" << QList<int>{0} << QVector<RecipientPair>{} << 0 << 0
                                     << "추가할 정상적인 휴대전화번호가 없습니다.";
    // The keyword finds 회원009 down to 회원000, so rows 1 and 4 are 회원008 and 회원005. Pairs keep the
    // table's order and carry bare digits.
    QTest::newRow("some rows of a page")
        << "회원00" << QList<int>{1, 4}
        << QVector<RecipientPair>{{"회원008", "01070000008"}, {"회원005", "01070000005"}} << 2 << 2 << "";
}

void TestAddressBookDialog::selectAdd()
{
    QFETCH(QString, keyword);
    QFETCH(QList<int>, checked);
    QFETCH(QVector<RecipientPair>, pairs);
    QFETCH(int, valid);
    QFETCH(int, considered);
    QFETCH(QString, notice);
    const auto d = newDialog(m_code);
    Recorder rec(*d);
    searchFor(*d, keyword);
    // Runs after the search, since row boxes exist once the table is filled. The value -1 stands
    // for one click on the header box.
    for (int r : checked) {
        if (r < 0)
            clickHeaderBox(*d);
        else
            d->row_check_box(r)->setChecked(true);
    }
    d->btn_select_add->click();
    if (notice.isEmpty()) {
        QCOMPARE(rec.calls.size(), 1);
        QCOMPARE(rec.calls[0].pairs, pairs);
        QCOMPARE(rec.calls[0].valid, valid);
        QCOMPARE(rec.calls[0].considered, considered);
        QVERIFY(m_prompts->shown().isEmpty());
    } else {
        QCOMPARE(rec.calls.size(), 0);
        QCOMPARE(m_prompts->messages(), QStringList{message(notice)});
    }
    QVERIFY(d->isVisible()); // the dialog stays open
}

void TestAddressBookDialog::selectAddReadsEditedCells()
{
    const auto d = newDialog(m_code);
    Recorder rec(*d);
    searchFor(*d, "7000-0042", true);
    // The addition reads the cells as they stand, not the answer they were filled from, so what
    // the user corrects in the table is what gets handed over.
    d->table->item(0, 4)->setText("고친 이름");
    // The leading zero is missing on purpose: 1099998888 is taken as a mobile number and handed
    // over as 01099998888.
    d->table->item(0, 5)->setText("1099998888");
    d->row_check_box(0)->setChecked(true);
    d->btn_select_add->click();
    // The row stays ticked after the first addition, and nothing remembers what was already sent,
    // so the same pair goes out again in a second signal.
    d->btn_select_add->click(); // each addition goes on its own
    QCOMPARE(rec.calls.size(), 2);
    QCOMPARE(rec.calls[1].pairs, (QVector<RecipientPair>{{"고친 이름", "01099998888"}}));
    // An emptied number is treated like a landline: the row is ticked, but nothing valid is left,
    // so a notice appears instead of a third signal.
    d->table->item(0, 5)->setText(QString());
    d->btn_select_add->click();
    QCOMPARE(m_prompts->messages(), QStringList{message("추가할 정상적인 휴대전화번호가 없습니다.")});
}

void TestAddressBookDialog::allAddOfTheFilteredList()
{
    const auto d = newDialog(m_code);
    Recorder rec(*d);
    LogCapture log;
    d->main_category->setCurrentIndex(1); // 고객: 50 entries, the repeated number among them
    // No search is pressed first: the addition takes its filters from the boxes as they are now,
    // not from the table, which is still empty here.
    d->btn_all_add->click();
    QVERIFY(waitForJob(*d));
    QVector<Contact> inGroup;
    for (const Contact &c : handMadeContacts())
        if (c.top == "G1")
            inGroup.append(c);
    // Of the 50 entries in 고객 the landline drops out, which leaves 49 valid. The repeated number
    // occurs once in this group, so nothing is merged.
    const Handed want = expectedBatch(inGroup);
    QCOMPARE(rec.calls.size(), 1);
    QCOMPARE(rec.calls[0].considered, 50);
    QCOMPARE(rec.calls[0].valid, want.valid);
    QCOMPARE(rec.calls[0].pairs, want.pairs);
    QVERIFY(m_prompts->shown().isEmpty());
    QVERIFY(d->isEnabled());
    QVERIFY(d->loading->isHidden());
    QVERIFY(d->isVisible());

    const QJsonValue asked = requests(m_service, "/flatformconn/diary.php").last();
    QCOMPARE(field(asked, "toptree"), QStringLiteral("G1"));
    QCOMPARE(field(asked, "page"), QStringLiteral("1"));
    // The whole list is asked for as a single page with a very large scale, so one request brings
    // it and the dialog's page setting plays no part.
    QCOMPARE(field(asked, "scale"), QStringLiteral("1000000"));
    // The debug line shows the request, but not the whole usercode.
    const QStringList debug = log.messages(LogLevel::Debug);
    // Checked before first() is called below, which needs a list that is not empty.
    QVERIFY(!debug.filter("payload: ").isEmpty());
    QVERIFY(debug.filter("payload: ").first().contains("'toptree': 'G1'"));
    QVERIFY(!debug.join('\n').contains(m_code));

    // Again, the whole book this time.
    d->main_category->setCurrentIndex(0);
    // The second run shows that the first released its job and left the dialog able to start
    // another. The wider filter gives 100 considered and brings in the three entries to be merged.
    d->btn_all_add->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(rec.calls.size(), 2);
    QCOMPARE(rec.calls[1].considered, 100);
    QCOMPARE(rec.calls[1].pairs, expectedBatch(handMadeContacts()).pairs);
}

void TestAddressBookDialog::allAddOfASeededBook()
{
    // The rules applied to the service's own answer, read the ordinary way, against the dialog's.
    auto session = make_session();
    // Sends the same fields as the dialog with empty filters, but reads the answer in one go. Both
    // must see the same rows in the same order, since order decides which name a repeated number
    // keeps.
    const plat::http::Response r = service_post(session.get(), "/flatformconn/diary.php",
                                                form_fields({{"mode", "list"},
                                                             {"usercode", m_seededCode},
                                                             {"toptree", ""},
                                                             {"midtree", ""},
                                                             {"keyword", ""},
                                                             {"field", "name"},
                                                             {"page", "1"},
                                                             {"scale", "1000000"}}));
    const QJsonArray rows = parse_json_object(r.body)["info"].toArray();
    QCOMPARE(rows.size(), 4000);
    Handed want;
    QVector<RecipientPair> pairs;
    for (const QJsonValue &v : rows) {
        ++want.considered;
        const QString m = isMobile(v.toObject()["phone"].toString());
        if (m == QLatin1String("not_mobile"))
            continue;
        ++want.valid;
        pairs.append({v.toObject()["name"].toString(), m});
    }
    want.pairs = ::get_unique_numbers(pairs);
    // Guards the test's worth: the seeded book must contain both numbers that are not mobile and
    // repeats. Otherwise a dialog that skipped either rule would pass as well.
    QVERIFY(want.pairs.size() < want.valid && want.valid < want.considered);

    const auto d = newDialog(m_seededCode);
    Recorder rec(*d);
    d->btn_all_add->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(rec.calls.size(), 1);
    QCOMPARE(rec.calls[0].considered, want.considered);
    QCOMPARE(rec.calls[0].valid, want.valid);
    QCOMPARE(rec.calls[0].pairs, want.pairs);
}

// Two different ways to end with nothing: no entry found at all, and entries found but none with a
// mobile number. Each has its own notice.
void TestAddressBookDialog::allAddWithNothingToAdd_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("notice");
    QTest::newRow("no entry") << "없는이름"
                              << "검색된 항목이 없습니다.";
    QTest::newRow("no mobile number") << "유선"
                                      << "추가할 정상적인 휴대전화번호가 없습니다.";
}

void TestAddressBookDialog::allAddWithNothingToAdd()
{
    QFETCH(QString, keyword);
    QFETCH(QString, notice);
    const auto d = newDialog(m_code);
    Recorder rec(*d);
    d->search_input->setText(keyword);
    d->btn_all_add->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(rec.calls.size(), 0);
    QCOMPARE(m_prompts->messages(), QStringList{message(notice)});
    QVERIFY(d->isEnabled());
}

// These rows also serve exportFailures, so a logged text must be true of both the addition and the
// export. All the faults sit on the list path, so the dialog still loads its groups.
void TestAddressBookDialog::allAddFailures_data()
{
    QTest::addColumn<QStringList>("service"); // its arguments; empty: no service at all
    QTest::addColumn<QString>("logged");
    QTest::newRow("HTTP 500") << QStringList{"--fault", "/flatformconn/diary.php:status=500"}
                              << "HTTP 상태 500";
    QTest::newRow("not JSON") << QStringList{"--fault", "/flatformconn/diary.php:notjson"}
                              << "JSON 이 아닙니다";
    QTest::newRow("no info") << QStringList{"--fault", "/flatformconn/diary.php:nokey=info"}
                             << "응답에 info 가 없습니다";
    QTest::newRow("no answer") << QStringList{} << "응답이 없습니다";
    // The service starts an answer and does not finish it; the worker reports this with the same
    // words as no answer at all.
    QTest::newRow("the answer broken off")
        << QStringList{"--fault", "/flatformconn/diary.php:stall=1"} << "응답이 없습니다";
}

void TestAddressBookDialog::allAddFailures()
{
    QFETCH(QStringList, service);
    QFETCH(QString, logged);
    StandInService own;
    QVERIFY2(own.start(service), qPrintable(own.error()));
    own.exportEnvironment();
    QByteArray out;
    own.admin({"show-account", "--id", "demo"}, &out);
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    Recorder rec(*d);
    // An empty argument list still starts a normal service, so the account can be looked up and
    // the groups loaded. It is stopped just before the addition, which then meets nobody.
    if (service.isEmpty())
        own.stop();
    LogCapture log;
    d->btn_all_add->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(rec.calls.size(), 0);
    QCOMPARE(m_prompts->messages(), QStringList{message("주소록 전체 등록 실패. 관리자에게 문의하세요.")});
    const QStringList errors = log.messages(LogLevel::Error).filter("주소록 전체 등록 실패 : ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(logged), qPrintable(errors.first()));
    QVERIFY(d->isEnabled());
    QVERIFY(d->loading->isHidden());
    // Usable again: with the service back, the next addition goes through.
    if (service.isEmpty()) {
        QVERIFY(own.restart());
        // Exported again after the restart and before the next request, since the dialog has to
        // reach the service that is running now. The same dialog is used, so this also shows that
        // the failed job left nothing behind.
        own.exportEnvironment();
        d->btn_all_add->click();
        QVERIFY(waitForJob(*d));
        QCOMPARE(rec.calls.size(), 1);
        QCOMPARE(rec.calls[0].considered, 1000);
    }
}

void TestAddressBookDialog::allAddStoppedByClosing_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::newRow("목록전체추가") << false;
    QTest::newRow("엑셀저장") << true;
}

void TestAddressBookDialog::allAddStoppedByClosing()
{
    // The answer never comes: the dialog is closed meanwhile.
    QFETCH(bool, exporting);
    StandInService stalled;
    // The answer is held for 60 seconds, far longer than the test waits at the end, so the job can
    // only finish in time if closing the dialog breaks off the request.
    QVERIFY2(stalled.start({"--fault", "/flatformconn/diary.php:stall=60"}), qPrintable(stalled.error()));
    stalled.exportEnvironment();
    QByteArray out;
    stalled.admin({"show-account", "--id", "demo"}, &out);
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    Recorder rec(*d);
    QTemporaryDir dir;
    if (exporting) {
        // The file must be pushed before the click. With none waiting, the save prompt counts as
        // cancelled and no job would start.
        m_prompts->pushFile(dir.filePath("book.xlsx"));
        d->btn_excel->click();
    } else {
        d->btn_all_add->click();
    }
    // Disabled under the turning overlay while the worker waits; a second click starts nothing.
    QVERIFY(d->job);
    QVERIFY(!d->isEnabled());
    QVERIFY(d->loading->isVisible());
    QVERIFY(d->loading->movie_()->state() == QMovie::Running);
    // The progress label belongs to the export; the addition shows the turning overlay alone.
    QCOMPARE(d->progress_label->isVisible(), exporting);
    // The pointer turns null when the job object is deleted, which lets the test follow its end
    // after the dialog has let go of it.
    const QPointer<AddressListJob> job = d->job;
    // click() does nothing on a button whose window is disabled. The same job pointer below shows
    // that no second worker was started, and the final checks that no second save prompt led to a
    // message.
    d->btn_all_add->click();
    d->btn_excel->click();
    QVERIFY(d->job == job);
    // Gives the worker time to get into its request, so that closing has to interrupt a waiting
    // job and not one that has barely begun.
    QTest::qWait(300);
    QVERIFY(job->isRunning());

    // Closing drops the dialog's hold on the job at once, while the job object may live on until
    // its thread has ended. Neither the signal nor a notice may come from it after this point.
    d->reject();
    QVERIFY(!d->job);
    QVERIFY(!d->isVisible());
    // The request ends well before the service would drop it, and nothing comes of it.
    QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 5000);
    // Runs the event loop once more, so that a result still queued from the worker would be
    // delivered and caught by the checks below.
    QTest::qWait(100);
    QCOMPARE(rec.calls.size(), 0);
    QCOMPARE(m_prompts->messages(), QStringList());
    // For the export this means that neither the chosen file nor a partly written one is left in
    // the directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestAddressBookDialog::clearKeepsTheFilters()
{
    const auto d = newDialog(m_code);
    d->main_category->setCurrentIndex(1);
    d->btn_search->click();
    // 고객 has 50 entries, so four pages, and page 2 exists. The chosen page is what the rest of the
    // test follows.
    d->page_combo->setCurrentIndex(1);
    d->search_input->setText("회원");
    clickHeaderBox(*d);
    QVERIFY(d->table->rowCount() > 0);

    d->btn_clear->click();
    QCOMPARE(d->table->rowCount(), 0);
    QCOMPARE(d->total_label->text(), QStringLiteral("전체 1"));
    QCOMPARE(comboTexts(d->page_combo), QStringList{"1"});
    QCOMPARE(d->page_combo->itemData(0).toInt(), 1);
    QCOMPARE(d->page_combo->currentIndex(), 0);
    QCOMPARE(d->main_category->currentIndex(), 1);
    QCOMPARE(d->search_input->text(), QStringLiteral("회원"));
    // The page list shows 1 again, but the page the next search will ask for is still 2. The two
    // differ until that search fills the list.
    QCOMPARE(d->current_page, 2);
    QVERIFY(d->header->is_checked);

    // The page list stays silent until the next fill.
    const int before = requests(m_service, "/flatformconn/diary.php").size();
    // Going to -1 and back makes two real index changes; setting 0 directly would change nothing
    // and prove nothing.
    d->page_combo->setCurrentIndex(-1);
    d->page_combo->setCurrentIndex(0);
    QCOMPARE(requests(m_service, "/flatformconn/diary.php").size(), before);
    QCOMPARE(d->current_page, 2);
    d->btn_search->click();
    const QJsonArray asked = requests(m_service, "/flatformconn/diary.php");
    QCOMPARE(asked.size(), before + 1);
    QCOMPARE(field(asked.last(), "page"), QStringLiteral("2"));
    QCOMPARE(field(asked.last(), "keyword"), QStringLiteral("회원"));
    // 회원 within 고객 matches 48 entries, as contacts 12 and 20 have other names. That is still four
    // pages, so page 2 exists and the list can stand on it.
    QCOMPARE(d->page_combo->currentIndex(), 1);
    d->page_combo->setCurrentIndex(0); // signals on again
    QCOMPARE(d->current_page, 1);
}

void TestAddressBookDialog::exportReadsBack()
{
    const auto d = newDialog(m_code);
    d->main_category->setCurrentIndex(1);
    d->sub_category->setCurrentIndex(1); // VIP: 25 entries
    d->search_input->setText("회원");    // a keyword without a search still filters the export
    const QString path = m_dir.filePath("vip");
    m_prompts->pushFile(path);
    d->btn_excel->click();
    QVERIFY(waitForJob(*d));

    // The save prompt comes first, the completion notice second. The notice waits for the worker,
    // so it may be checked only after waitForJob.
    QCOMPARE(m_prompts->shown().size(), 2);
    const ShownPrompt &save = m_prompts->shown().first();
    QCOMPARE(save.kind, QStringLiteral("save"));
    QCOMPARE(save.title, QStringLiteral("주소록 엑셀 저장"));
    QCOMPARE(save.directory, QDir::home().filePath("Documents/플루모라_주소록_" +
                                                   QDate::currentDate().toString("yyyyMMdd") + ".xlsx"));
    QCOMPARE(save.filter, QStringLiteral("Excel Files (*.xlsx)"));
    QCOMPARE(m_prompts->messages(), QStringList{message("엑셀 저장이 완료되었습니다.")});

    const core::sheet::Table t = core::sheet::readTable(path + ".xlsx");
    // Seven headings against the table's eight columns: the column of tick boxes is not exported.
    QCOMPARE(t.headings, (QStringList{"번호", "대분류", "중분류", "이름", "연락처", "메모1", "메모2"}));
    QVector<Contact> vip;
    // VIP holds 25 contacts, two of which, 12 and 20, do not carry 회원 in their name. So 23 rows
    // are expected, numbered 23 down to 1.
    for (const Contact &c : handMadeContacts())
        if (c.mid == "G1-1" && c.name.toString().contains("회원"))
            vip.prepend(c); // newest first
    QCOMPARE(t.rows.size(), vip.size());
    for (int i = 0; i < vip.size(); ++i) {
        // The sheet shows what the table would: hyphenated numbers, group names in place of codes,
        // and empty cells for null memos.
        const QStringList want{QString::number(vip.size() - i),
                               "고객",
                               "VIP",
                               vip[i].name.toString(),
                               format_phone_number(vip[i].phone.toString()),
                               vip[i].memo1.toString(),
                               ""};
        QCOMPARE(t.rows[i], want);
    }
    const QJsonValue asked = requests(m_service, "/flatformconn/diary.php").last();
    QCOMPARE(field(asked, "midtree"), QStringLiteral("G1-1"));
    QCOMPARE(field(asked, "keyword"), QStringLiteral("회원"));
    QCOMPARE(field(asked, "scale"), QStringLiteral("1000000"));
}

// An ending counts in any mix of capitals and is then left as typed. Any other ending is kept and
// .xlsx is added after it, so d.xls is not taken for a workbook name.
void TestAddressBookDialog::exportPathEnding_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no ending") << "a"
                               << "a.xlsx";
    QTest::newRow("capitals") << "b.XLSX"
                              << "b.XLSX";
    QTest::newRow("mixed case") << "c.xLsX"
                                << "c.xLsX";
    QTest::newRow("another ending") << "d.xls"
                                    << "d.xls.xlsx";
}

void TestAddressBookDialog::exportPathEnding()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const auto d = newDialog(m_code);
    d->search_input->setText("중복");
    m_prompts->pushFile(dir.filePath(chosen));
    d->btn_excel->click();
    QVERIFY(waitForJob(*d));
    // The directory is listed whole, so a file under the name as chosen or a leftover temporary
    // file would fail the test too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(core::sheet::readTable(dir.filePath(written)).rows.size(), 3);
}

void TestAddressBookDialog::exportCancelled()
{
    const auto d = newDialog(m_code);
    const int before = requests(m_service, "/flatformconn/diary.php").size();
    d->btn_excel->click(); // no file pushed: the dialog is cancelled
    // The one prompt is the save dialog itself; cancelling gives no notice and sends no request.
    QCOMPARE(m_prompts->shown().size(), 1);
    QCOMPARE(requests(m_service, "/flatformconn/diary.php").size(), before);
}

void TestAddressBookDialog::exportFailureKeepsTheFile()
{
    const QString path = m_dir.filePath("kept.xlsx");
    // The file exists before the export, as when a user chooses to overwrite it. It may be
    // replaced only once the new workbook is complete.
    QVERIFY(writeFile(path, "the user's own file"));
    StandInService faulty;
    QVERIFY(faulty.start({"--fault", "/flatformconn/diary.php:status=500"}));
    faulty.exportEnvironment();
    QByteArray out;
    faulty.admin({"show-account", "--id", "demo"}, &out);
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    LogCapture log;
    m_prompts->pushFile(path);
    d->btn_excel->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(m_prompts->messages(), QStringList{message("엑셀 저장 실패 관리자에게 문의하세요.")});
    QCOMPARE(log.count(LogLevel::Error, "[error] export_excel 엑셀 저장 실패: "), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("the user's own file"));
}

// The answer is written as it arrives: whichever way it fails, the user's file stays, nothing is
// left beside it and the dialog is usable again.
void TestAddressBookDialog::exportFailures_data()
{
    // QTest looks for a data function named after the test, so the shared rows are reached through
    // this call. A fault added for the whole-list addition is thereby tested for the export as
    // well.
    allAddFailures_data();
}

void TestAddressBookDialog::exportFailures()
{
    QFETCH(QStringList, service);
    QFETCH(QString, logged);
    StandInService own;
    QVERIFY2(own.start(service), qPrintable(own.error()));
    own.exportEnvironment();
    QByteArray out;
    own.admin({"show-account", "--id", "demo"}, &out);
    const auto d =
        newDialog(QJsonDocument::fromJson(out).object()["myinfo"].toObject()["usercode"].toString());
    // Stopped after the dialog has loaded its groups, so the one logged error can come from the
    // export alone.
    if (service.isEmpty())
        own.stop();
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.xlsx");
    QVERIFY(writeFile(path, "the user's own file"));
    LogCapture log;
    m_prompts->pushFile(path);
    d->btn_excel->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(m_prompts->messages(), QStringList{message("엑셀 저장 실패 관리자에게 문의하세요.")});
    const QStringList errors = log.messages(LogLevel::Error).filter("[error] export_excel 엑셀 저장 실패: ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(logged), qPrintable(errors.first()));
    QVERIFY(d->isEnabled());
    QVERIFY(d->loading->isHidden());
    QVERIFY(d->progress_label->isHidden());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("the user's own file"));
    // Lists the directory rather than looking for a known name, so a partly written workbook is
    // found whatever it is called.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.xlsx"});
}

void TestAddressBookDialog::exportWaitsLikeAllAdd()
{
    // The export of the whole list goes the way "목록전체추가" does (the shared request function,
    // 600 s), not the 120 s of a page: with no service, both end in that function's one log line.
    StandInService own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    own.exportEnvironment();
    // The account belongs to the shared service, not to this one. That does no harm, as the
    // requests under test are sent after the service has stopped and are never answered.
    const auto d = newDialog(m_code);
    own.stop();
    for (QPushButton *button : {d->btn_all_add, d->btn_excel}) {
        // A capture for each button, so the count of one applies to each run by itself and not to
        // both together.
        LogCapture log;
        m_prompts->clear();
        if (button == d->btn_excel)
            m_prompts->pushFile(m_dir.filePath("never.xlsx"));
        button->click();
        QVERIFY(waitForJob(*d));
        QCOMPARE(log.count(LogLevel::Error, "http_post_taranfer 오류 : "), 1);
        QCOMPARE(m_prompts->messages().size(), 1);
    }
    QVERIFY(!QFile::exists(m_dir.filePath("never.xlsx")));
}

void TestAddressBookDialog::exportCutsLongMemos()
{
    QString memo;
    // The characters stay within the 11,172 Hangul syllables from U+AC00. 7919 shares no factor
    // with 11172, so the text steps through them all before it repeats: offsets 0, 7919, 4666 and
    // so on. A cut in the wrong place would show in the comparison.
    for (int i = 0; i < 40000; ++i)
        memo += QChar(0xAC00 + (i * 7919) % 11172);
    // The book has no groups and the contact no top or mid, so this also exports an entry that
    // lacks those keys.
    const QJsonObject book{
        {"contacts", QJsonArray{QJsonObject{
                         {"name", "긴메모"}, {"phone", "010-5555-0001"}, {"memo1", memo}, {"memo2", memo}}}}};
    QByteArray out;
    QCOMPARE(m_service.admin({"add-account", "--id", "longmemo", "--password", "pw-long"}, &out), 0);
    const QString code = QString::fromUtf8(out).trimmed();
    const QString file = m_dir.filePath("long.json");
    QVERIFY(writeFile(file, QJsonDocument(book).toJson()));
    QCOMPARE(m_service.admin({"add-book", "--id", "longmemo", "--file", file}), 0);

    const auto d = newDialog(code);
    LogCapture log;
    const QString path = m_dir.filePath("long.xlsx");
    m_prompts->pushFile(path);
    d->btn_excel->click();
    QVERIFY(waitForJob(*d));
    QCOMPARE(m_prompts->messages(), QStringList{message("엑셀 저장이 완료되었습니다.")});
    // Both memo columns are too long, so two cells are cut and one warning names the number. The
    // export still counts as done, with its usual notice.
    QCOMPARE(log.messages(LogLevel::Warning).filter("2개를 32,767자로 잘라").size(), 1);
    core::sheet::ReadLimits limits;
    const core::sheet::Table t = core::sheet::readTable(path, limits);
    QCOMPARE(t.rows.size(), 1);
    // 32,767 characters is the most an Excel cell holds. The 40,000 character memo must keep its
    // beginning and lose the last 7,233. Column 5 is memo1.
    QCOMPARE(t.rows[0][5], memo.left(32767));
}

// Supplies a main with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestAddressBookDialog)
#include "test_address_book_dialog.moc"
