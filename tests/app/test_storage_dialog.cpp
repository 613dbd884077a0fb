// The saved-message box against the stand-in service: paging, deleting back to an earlier page,
// putting a card into the editor, storing edits, and every failure of the list, edit and delete.
#include "config/kor.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/func.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/messagepanel_left.h"

#include <memory>
#include <stdexcept>

#include <QComboBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString kMymsg = QStringLiteral("/flatformconn/mymsg.php");

// Gives each test an account of its own. The service is shared by many tests, so messages left by
// an earlier one would otherwise change the totals and page counts. The admin tool's printed
// answer is the usercode, trimmed because a trailing line break would end up in the form fields.
QString newAccount(const StandInService &service)
{
    // Counts across every service in the process, so the ids run box1, box2 and so on without
    // repeating, even in tests that start a second service.
    static int n = 0;
    return QString::fromUtf8(
               testhelp::runAdmin(service, {"add-account", "--id", QStringLiteral("box%1").arg(++n),
                                            "--password", "pw-12345"}))
        .trimmed();
}

// Saves through the service as the editor does; the newest is listed first.
bool addSaved(const QString &usercode, const QString &title, const QString &msg)
{
    const auto response =
        service_post(nullptr, kMymsg,
                     form_fields({{"mode", "add"}, {"usercode", usercode}, {"title", title}, {"msg", msg}}));
    // A save counts only when both the HTTP status and the code inside the body report success.
    return response.status == 200 && service_code_ok(parse_json_object(response.body));
}

// Saves in rising order, so the highest number is the newest and comes first in a list: after 13
// saves page 1 begins with "제목 13" and "제목 1" is alone on page 3. Stops at the first save that
// fails, so callers wrap it in QVERIFY.
bool addNumbered(const QString &usercode, int count)
{
    for (int i = 1; i <= count; ++i) {
        if (!addSaved(usercode, QStringLiteral("제목 %1").arg(i), QStringLiteral("내용 %1").arg(i)))
            return false;
    }
    return true;
}

// Every saved message of the account as the service holds it, newest first.
QJsonArray savedOnService(const QString &usercode)
{
    // A scale of 1000 puts the whole box on one page, far above the 13 messages that the largest
    // test saves.
    const auto response = service_post(
        nullptr, kMymsg,
        form_fields({{"mode", "list"}, {"page", "1"}, {"scale", "1000"}, {"usercode", usercode}}));
    // An answer without an info array gives an empty array instead of an error, so callers have to
    // compare the size or the content.
    return parse_json_object(response.body).value("info").toArray();
}

// Deletes past the dialog, which leaves an open card holding the code of a message that no longer
// exists.
bool deleteOnService(const QString &usercode, const QString &code)
{
    const auto response = service_post(
        nullptr, kMymsg, form_fields({{"mode", "delete"}, {"usercode", usercode}, {"mymsgcode", code}}));
    return service_code_ok(parse_json_object(response.body));
}

// Builds a string for every entry, so it suits short page lists. The test with over a million
// pages reads single entries instead.
QStringList entries(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Reads the title fields and not the loaded items, so a title cut for display comes back cut.
QStringList titles(const StorageDialog &dialog)
{
    QStringList out;
    for (const StorageItemWidget *card : dialog.cards())
        out << card->title_edit->text();
    return out;
}

// The label's text once a count has been made. A label that was never counted shows a plain "0
// bytes" without the span, which lets a test tell the two apart.
QString bytesText(int count)
{
    return QStringLiteral("<span style='color:red'>%1</span> bytes").arg(count);
}

// Returns the fields of the latest request to the endpoint as [name, value] pairs. It needs a
// service started with --record-requests, and it has to be called before anything else posts
// there: savedOnService, for example, sends a list request that would then be the last one.
QJsonArray recordedFields(const StandInService &service)
{
    const QJsonArray all =
        QJsonDocument::fromJson(testhelp::runAdmin(service, {"requests", "--path", kMymsg})).array();
    return all.isEmpty() ? QJsonArray() : all.last().toObject().value("fields").toArray();
}

// Builds the same shape as recordedFields. An array of pairs, unlike an object, keeps the order,
// so a comparison checks the order of the fields as well as their values.
QJsonArray pairs(std::initializer_list<std::pair<QString, QString>> list)
{
    QJsonArray out;
    for (const auto &[name, value] : list)
        out.append(QJsonArray{name, value});
    return out;
}

// Objects released with deleteLater wait for the event loop, which a test body running straight
// through does not return to. Sending the deferred deletions by hand lets a test check at a chosen
// point that a card is really gone.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Points the program at a loopback port where nobody listens.
void pointAtNobody()
{
    QTcpServer probe;
    // No port is given, so the system picks a free one.
    probe.listen(QHostAddress::LocalHost);
    // The port has to be read before close(), because a server that is not listening reports 0.
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(port));
}

} // namespace

// QtTest runs the private slots in order, with init() before and cleanup() after each test
// function and each data row. A slot ending in _data supplies the rows for the test of the same
// name. The tests share one service and stay apart by using a new account each.
class TestStorageDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void parseListAnswer_data();
    void parseListAnswer();
    void pageCount();

    void face();
    void pagingThroughThirteen();
    void emptyBox();
    void firstLoadFails_data();
    void firstLoadFails();
    void failedLoadOfAnotherPage();
    void listAtItsBounds();
    void deleting_data();
    void deleting();
    void deleteRefused();
    void inputIntoEditor_data();
    void inputIntoEditor();
    void enterInACardTitle();
    void editing();
    void editAndDeleteFailures_data();
    void editAndDeleteFailures();
    void longAndUnmeasurableTexts();

private:
    std::unique_ptr<MessagePanelLeft> newPanel(const QString &usercode, const QString &type = "lms");

    // Lives as long as the test object and records requests. Tests that need faults start a second
    // service, because faults are given at start.
    StandInService m_service;
};

// Runs once. If the service does not start, the failure here makes QtTest skip all the tests.
void TestStorageDialog::initTestCase()
{
    QVERIFY2(m_service.start({"--record-requests"}), qPrintable(m_service.error()));
}

// Several tests point the environment at another service or at a dead port and leave it so.
// Exporting again before every row brings the next one back to the shared service.
void TestStorageDialog::init()
{
    m_service.exportEnvironment();
}

// Cards still waiting for deletion go now, so that their destruction does not fall into a later
// test.
void TestStorageDialog::cleanup()
{
    flushDeletes();
}

// Sets the account only after construction, and a dialog takes its usercode from the panel, so the
// panel must be complete before the dialog is built. The tests declare the panel before the
// dialog, which means the dialog is destroyed first.
std::unique_ptr<MessagePanelLeft> TestStorageDialog::newPanel(const QString &usercode, const QString &type)
{
    // Built without an account, the panel's sender list is refused with a notice: answered here
    // unless the test already answers its prompts.
    std::unique_ptr<ScriptedPrompts> quiet;
    // The temporary answerer ends with this function, so prompts that a test sets up afterwards do
    // not contain the panel's own notice.
    if (!prompts::answerer())
        quiet = std::make_unique<ScriptedPrompts>();
    auto panel = std::make_unique<MessagePanelLeft>(type);
    panel->usercode = usercode;
    return panel;
}

// Each row is a list answer with the total and item count expected from it. A total of -1 means
// the whole answer must be refused; no row expects a partly read list.
void TestStorageDialog::parseListAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("total"); // -1: refused
    QTest::addColumn<int>("items");
    const QString one = R"([{"mymsgcode":"7","title":"t","content":"c"}])";
    QTest::newRow("total as text") << R"({"total":"13","info":)" + one + "}" << 13 << 1;
    QTest::newRow("total as a number") << R"({"total":13,"info":)" + one + "}" << 13 << 1;
    // Blanks around the digits are accepted: " 7 " reads as 7.
    QTest::newRow("total with blanks") << R"({"total":" 7 ","info":[]})" << 7 << 0;
    QTest::newRow("empty box") << R"({"total":"0","info":[]})" << 0 << 0;
    // A numeric code becomes the text "7", the same as in the rows that send it as text, and a
    // null title is allowed.
    QTest::newRow("numeric code, null title")
        << R"({"total":1,"info":[{"mymsgcode":7,"title":null,"content":"c"}]})" << 1 << 1;
    QTest::newRow("total words") << R"({"total":"abc","info":[]})" << -1 << 0;
    // Refused as a whole; reading up to the comma would give a total of 1.
    QTest::newRow("total with separators") << R"({"total":"1,234","info":[]})" << -1 << 0;
    // A fraction is refused instead of being rounded or cut to 1.
    QTest::newRow("total with a fraction") << R"({"total":1.5,"info":[]})" << -1 << 0;
    QTest::newRow("total fraction text") << R"({"total":"13.5","info":[]})" << -1 << 0;
    QTest::newRow("total negative") << R"({"total":-1,"info":[]})" << -1 << 0;
    QTest::newRow("total past int") << R"({"total":"99999999999","info":[]})" << -1 << 0;
    // Ten million is the largest total accepted, and the next row, one higher, is refused. The row
    // after that repeats the check with a JSON number, since text and number both have to obey the
    // bound.
    QTest::newRow("total at the bound") << R"({"total":"10000000","info":[]})" << 10000000 << 0;
    QTest::newRow("total past the bound") << R"({"total":"10000001","info":[]})" << -1 << 0;
    QTest::newRow("total past the bound as a number") << R"({"total":10000001,"info":[]})" << -1 << 0;
    // 2147483648 is one more than a 32-bit int can hold, so it must be refused before any
    // narrowing could turn it negative.
    QTest::newRow("total of 2^31") << R"({"total":2147483648,"info":[]})" << -1 << 0;
    QTest::newRow("total boolean") << R"({"total":true,"info":[]})" << -1 << 0;
    QTest::newRow("total empty text") << R"({"total":"","info":[]})" << -1 << 0;
    QTest::newRow("no total") << R"({"info":[]})" << -1 << 0;
    QTest::newRow("no info") << R"({"total":"1"})" << -1 << 0;
    QTest::newRow("info an object") << R"({"total":"1","info":{"a":1}})" << -1 << 0;
    QTest::newRow("info holds a number") << R"({"total":"1","info":[1]})" << -1 << 0;
    // A key that is absent refuses the answer, although a title that is present and null was
    // accepted above.
    QTest::newRow("item without content")
        << R"({"total":"1","info":[{"mymsgcode":"1","title":"t"}]})" << -1 << 0;
    QTest::newRow("item without code") << R"({"total":"1","info":[{"title":"t","content":"c"}]})" << -1 << 0;
    QTest::newRow("title an object") << R"({"total":"1","info":[{"mymsgcode":"1","title":{},"content":"c"}]})"
                                     << -1 << 0;
}

void TestStorageDialog::parseListAnswer()
{
    QFETCH(QString, answer);
    QFETCH(int, total);
    QFETCH(int, items);
    const QJsonObject object = QJsonDocument::fromJson(answer.toUtf8()).object();
    // Guards the rows themselves: mistyped JSON parses to an empty object, which would be refused
    // for the wrong reason and make a refusal row pass.
    QVERIFY(!object.isEmpty());
    if (total < 0) {
        QVERIFY_EXCEPTION_THROWN(storage::parse_list_answer(object), std::runtime_error);
        return;
    }
    const storage::ListAnswer list = storage::parse_list_answer(object);
    QCOMPARE(list.total, total);
    QCOMPARE(list.items.size(), items);
    // The rows with one item all carry code 7, as text or as a number, and both must come out as
    // the same string.
    if (items == 1)
        QCOMPARE(list.items.first().mymsgcode, QStringLiteral("7"));
}

// The page count rounds up: 13 messages at 6 a page fill two pages and leave one over, giving 3.
// An empty box has no page at all.
void TestStorageDialog::pageCount()
{
    QCOMPARE(storage::page_count(0, 6), 0);
    QCOMPARE(storage::page_count(1, 6), 1);
    QCOMPARE(storage::page_count(6, 6), 1);
    QCOMPARE(storage::page_count(7, 6), 2);
    QCOMPARE(storage::page_count(13, 6), 3);
    // INT_MAX is 6 * 357913941 + 1, so the answer is 357913942. Rounding up by adding 5 before
    // dividing would overflow an int here.
    QCOMPARE(storage::page_count(INT_MAX, 6), INT_MAX / 6 + 1);
}

void TestStorageDialog::face()
{
    const QString usercode = newAccount(m_service);
    // Ten characters longer than a card's title field shows.
    const QString longTitle = QString(50, QLatin1Char('T'));
    QVERIFY(addSaved(usercode, longTitle, QStringLiteral("가나다 abc")));
    auto panel = newPanel(usercode);
    StorageDialog dialog(panel.get());

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Plumora 문자 보관함"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.size(), QSize(800, 600));
    QCOMPARE(dialog.usercode, usercode);
    QCOMPARE(dialog.items_per_page, 6);
    QCOMPARE(dialog.current_page, 1);
    // The dialog must hold a session of its own and not borrow the panel's.
    QVERIFY(dialog.session && dialog.session != panel->session);

    QCOMPARE(dialog.cards().size(), 1);
    StorageItemWidget *card = dialog.cards().first();
    QCOMPARE(card->parent_dialog, &dialog);
    QCOMPARE(card->size(), QSize(255, 290));
    QCOMPARE(card->title_edit->text(), longTitle.left(40)); // shown cut to 40
    QCOMPARE(card->content_edit->toPlainText(), QStringLiteral("가나다 abc"));
    // Three Hangul syllables at two bytes each in EUC-KR, one space and three letters: 6 + 1 + 3 =
    // 10.
    QCOMPARE(card->byte_label->text(), bytesText(10));
    QCOMPARE(card->btn_input->text(), QStringLiteral("입력"));
    QCOMPARE(card->btn_edit->text(), QStringLiteral("수정"));
    QCOMPARE(card->btn_delete->text(), QStringLiteral("삭제"));
    // The code is text in the card but must read as a positive number.
    QVERIFY(card->mymsgcode.toInt() > 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(card->title_edit->cursorPosition(), 0); // a long title shows its beginning

    // The list request as the service saw it.
    QCOMPARE(recordedFields(m_service),
             pairs({{"mode", "list"}, {"page", "1"}, {"scale", "6"}, {"usercode", usercode}}));
}

void TestStorageDialog::pagingThroughThirteen()
{
    const QString usercode = newAccount(m_service);
    // Thirteen messages make pages of 6, 6 and 1, so there is a full page, a middle page and a
    // short last one.
    QVERIFY(addNumbered(usercode, 13));
    auto panel = newPanel(usercode);
    StorageDialog dialog(panel.get());

    QCOMPARE(entries(dialog.page_selector), QStringList({"1 페이지", "2 페이지", "3 페이지"}));
    QCOMPARE(dialog.page_selector->currentIndex(), 0);
    QCOMPARE(dialog.totalnum->text(), QStringLiteral("총 13 건"));
    QCOMPARE(dialog.totalpage->text(), QStringLiteral("전체 3"));
    QCOMPARE(dialog.total_pages, 3);
    QCOMPARE(titles(dialog), QStringList({"제목 13", "제목 12", "제목 11", "제목 10", "제목 9", "제목 8"}));
    // Two rows of three.
    for (int i = 0; i < dialog.cards().size(); ++i) {
        // Starts at -1 so that a card missing from the grid, whose position is never filled in,
        // fails the comparison.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        dialog.grid_layout->getItemPosition(dialog.grid_layout->indexOf(dialog.cards().at(i)), &row, &column,
                                            &rowSpan, &columnSpan);
        // Cards fill row by row: card 4 belongs in row 1, column 1.
        QCOMPARE(row, i / 3);
        QCOMPARE(column, i % 3);
    }

    // A QPointer turns null when its widget is destroyed, which makes the deletion checkable
    // further down without touching freed memory.
    const QPointer<StorageItemWidget> old = dialog.cards().first();
    // Setting the index signals a change just as a user's pick does. Index 2 is page 3, and the
    // load has finished by the time the call returns.
    dialog.page_selector->setCurrentIndex(2);
    QCOMPARE(dialog.current_page, 3);
    QCOMPARE(titles(dialog), QStringList({"제목 1"}));
    QCOMPARE(dialog.all_items.size(), 1);
    QCOMPARE(entries(dialog.page_selector).size(), 3);
    QCOMPARE(dialog.page_selector->currentIndex(), 2);
    // A page list left with its signals blocked would silently ignore the next pick.
    QVERIFY(!dialog.page_selector->signalsBlocked());
    flushDeletes();
    QVERIFY(old.isNull()); // the cards of the page left are gone
    // The old cards must also have left the layout, not just the list of cards.
    QCOMPARE(dialog.grid_layout->count(), 1);

    // A second change shows that the page list still works after a load, and that going back
    // rebuilds a full page.
    dialog.page_selector->setCurrentIndex(1);
    QCOMPARE(titles(dialog), QStringList({"제목 7", "제목 6", "제목 5", "제목 4", "제목 3", "제목 2"}));
}

// An empty box is a successful load: the labels say 0. They differ from the texts a dialog shows
// before any load, "총 1 개" and "전체 1", so the zeros prove that the answer was used.
void TestStorageDialog::emptyBox()
{
    auto panel = newPanel(newAccount(m_service));
    StorageDialog dialog(panel.get());
    QVERIFY(dialog.cards().isEmpty());
    QCOMPARE(dialog.page_selector->count(), 0);
    QCOMPARE(dialog.totalnum->text(), QStringLiteral("총 0 건"));
    QCOMPARE(dialog.totalpage->text(), QStringLiteral("전체 0"));
}

// Failures take two routes. An HTTP error status brings a notice to the user, while an unusable
// answer with status 200, or no connection, writes one error line and shows nothing.
void TestStorageDialog::firstLoadFails_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("notice"); // "문자 보관함 목록 불러오기 실패" shown; else an ERROR line
    QTest::newRow("HTTP 500 with JSON") << QStringList{kMymsg + ":status=500"} << true << true;
    // With both faults at once the status decides, so the result is the notice and not a complaint
    // about the HTML.
    QTest::newRow("HTTP 500 with HTML")
        << QStringList{kMymsg + ":status=500", kMymsg + ":notjson"} << true << true;
    QTest::newRow("HTML with 200") << QStringList{kMymsg + ":notjson"} << true << false;
    QTest::newRow("no total") << QStringList{kMymsg + ":nokey=total"} << true << false;
    QTest::newRow("total past the bound")
        << QStringList{kMymsg + R"(:set=total:"10000001")"} << true << false;
    // This total fits an int and is still refused, because the bound is ten million.
    QTest::newRow("total of the largest int")
        << QStringList{kMymsg + ":set=total:2147483647"} << true << false;
    QTest::newRow("no info") << QStringList{kMymsg + ":nokey=info"} << true << false;
    QTest::newRow("no connection") << QStringList() << false << false;
}

void TestStorageDialog::firstLoadFails()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, reachable);
    QFETCH(bool, notice);
    QStringList extra;
    for (const QString &f : faults)
        extra << "--fault" << f;
    // The faults apply to the saved-message path only, so creating the account on this service
    // still works.
    StandInService service;
    QVERIFY2(service.start(extra), qPrintable(service.error()));
    service.exportEnvironment();
    const QString usercode = newAccount(service);
    auto panel = newPanel(usercode);
    // Done after the account and the panel exist, so the dialog's own load is the first thing to
    // meet the dead port.
    if (!reachable)
        pointAtNobody();

    // The dialog loads its list while being constructed, so the prompts and the log capture have
    // to be in place before it.
    ScriptedPrompts prompts;
    LogCapture log;
    StorageDialog dialog(panel.get());
    if (notice) {
        QCOMPARE(prompts.messages(), QStringList{custom_warning_html("문자 보관함 목록 불러오기 실패")});
        QCOMPARE(log.count(LogLevel::Error), 0);
    } else {
        QVERIFY(prompts.shown().isEmpty());
        const QStringList errors = log.messages(LogLevel::Error);
        QCOMPARE(errors.size(), 1);
        // The line must carry a reason after the fixed prefix, whatever its wording; the prefix
        // alone is not enough.
        QVERIFY2(errors.first().startsWith("문자 보관함 목록 불러오기 실패: ") &&
                     errors.first().size() > QStringLiteral("문자 보관함 목록 불러오기 실패: ").size(),
                 qPrintable(errors.first()));
    }
    // The creation face, and a page list that still reports picks.
    QVERIFY(dialog.cards().isEmpty());
    QCOMPARE(dialog.page_selector->count(), 0);
    // "총 1 개" is the label's text from creation. A successful load writes the count with "건", so
    // this shows that the failure changed nothing.
    QCOMPARE(dialog.totalnum->text(), QStringLiteral("총 1 개"));
    QCOMPARE(dialog.totalpage->text(), QStringLiteral("전체 1"));
    QVERIFY(!dialog.page_selector->signalsBlocked());
}

// A page change that fails must leave the dialog as it was, with the same cards, page list, totals
// and current page, and must work again once the service is back.
void TestStorageDialog::failedLoadOfAnotherPage()
{
    const QString usercode = newAccount(m_service);
    QVERIFY(addNumbered(usercode, 13));
    auto panel = newPanel(usercode);
    StorageDialog dialog(panel.get());
    // Keeps the pointers, so the later comparison proves that these very widgets stayed and were
    // not rebuilt with equal texts.
    const QList<StorageItemWidget *> firstPage = dialog.cards();
    QCOMPARE(firstPage.size(), 6);

    pointAtNobody();
    ScriptedPrompts prompts;
    LogCapture log;
    dialog.page_selector->setCurrentIndex(1);
    QCOMPARE(log.count(LogLevel::Error, "문자 보관함 목록 불러오기 실패: "), 1);
    QVERIFY(prompts.shown().isEmpty());
    QCOMPARE(dialog.cards(), firstPage);
    QCOMPARE(entries(dialog.page_selector), QStringList({"1 페이지", "2 페이지", "3 페이지"}));
    QCOMPARE(dialog.totalnum->text(), QStringLiteral("총 13 건"));
    // The list points at the page still shown, so the failed page can be picked again.
    QCOMPARE(dialog.current_page, 1);
    QCOMPARE(dialog.page_selector->currentIndex(), 0);

    m_service.exportEnvironment();
    // This pick starts a load only because the index went back to 0: a combo box signals no change
    // when it is set to the index it already has.
    dialog.page_selector->setCurrentIndex(1);
    QCOMPARE(dialog.current_page, 2);
    QCOMPARE(titles(dialog), QStringList({"제목 7", "제목 6", "제목 5", "제목 4", "제목 3", "제목 2"}));
}

void TestStorageDialog::listAtItsBounds()
{
    // A total at the bound lists every page, counted rather than held; a page answer longer than
    // the page shows the page and says so once.
    QString nine = QStringLiteral("[");
    // Every item after the first is preceded by a comma. The first arg fills %1, and the second
    // fills both places marked %2, so the code and the title carry the same number.
    for (int i = 1; i <= 9; ++i)
        nine += QStringLiteral(R"(%1{"mymsgcode":"%2","title":"제목 %2","content":"내용"})")
                    .arg(i > 1 ? "," : "")
                    .arg(i);
    nine += QLatin1Char(']');
    StandInService service;
    // The faults replace total and info in every list answer, so any page asked for returns these
    // same nine items.
    QVERIFY2(service.start(
                 {"--fault", kMymsg + R"(:set=total:"10000000")", "--fault", kMymsg + ":set=info:" + nine}),
             qPrintable(service.error()));
    service.exportEnvironment();
    auto panel = newPanel(newAccount(service));
    LogCapture log;
    StorageDialog dialog(panel.get());
    QCOMPARE(log.count(LogLevel::Error), 0);
    // 10000000 / 6 is 1666666 with 4 left over, which makes one more page.
    QCOMPARE(dialog.total_pages, 1666667);
    QCOMPARE(dialog.page_selector->count(), 1666667);
    QCOMPARE(dialog.page_selector->itemText(1666666), QStringLiteral("1666667 페이지"));
    QCOMPARE(dialog.page_selector->currentIndex(), 0);
    QCOMPARE(dialog.totalpage->text(), QStringLiteral("전체 1666667"));
    QCOMPARE(dialog.totalnum->text(), QStringLiteral("총 10000000 건"));
    QCOMPARE(titles(dialog), QStringList({"제목 1", "제목 2", "제목 3", "제목 4", "제목 5", "제목 6"}));
    // Checked before the next pick, since that load gets the same overlong answer.
    QCOMPARE(log.messages(LogLevel::Warning),
             QStringList{QStringLiteral("문자 보관함 목록: 응답의 9개 중 요청한 6개만 표시합니다")});
    // The last page can be picked like any other.
    dialog.page_selector->setCurrentIndex(1666666);
    QCOMPARE(dialog.current_page, 1666667);
    QCOMPARE(log.count(LogLevel::Error), 0);
    QCOMPARE(dialog.page_selector->currentIndex(), 1666666);
    // By the total, the last page would hold four messages. The answer still brings nine, and the
    // cut to six applies here too.
    QCOMPARE(dialog.cards().size(), 6);
}

void TestStorageDialog::deleting_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("page");       // page shown when deleting
    QTest::addColumn<int>("card");       // card deleted
    QTest::addColumn<int>("landsOn");    // page shown afterwards
    QTest::addColumn<int>("cardsAfter"); // its cards
    QTest::addColumn<QStringList>("pageEntries");
    // Twelve messages remain, which is exactly two pages, so page 3 no longer exists and the
    // dialog must step back.
    QTest::newRow("only card of page 3 lands on page 2")
        << 13 << 3 << 0 << 2 << 6 << QStringList({"1 페이지", "2 페이지"});
    // Seven remain. Page 1 still exists, and the first message of page 2 moves up to fill it to
    // six again.
    QTest::newRow("a card of a full page reloads it")
        << 8 << 1 << 2 << 1 << 6 << QStringList({"1 페이지", "2 페이지"});
    // Nothing remains: the page list is empty and its index becomes -1, while the current page
    // stays at 1.
    QTest::newRow("the last message of all") << 1 << 1 << 0 << 1 << 0 << QStringList();
}

void TestStorageDialog::deleting()
{
    QFETCH(int, saved);
    QFETCH(int, page);
    QFETCH(int, card);
    QFETCH(int, landsOn);
    QFETCH(int, cardsAfter);
    QFETCH(QStringList, pageEntries);
    const QString usercode = newAccount(m_service);
    QVERIFY(addNumbered(usercode, saved));
    auto panel = newPanel(usercode);
    StorageDialog dialog(panel.get());
    // Page 1 is already shown after construction.
    if (page > 1)
        dialog.page_selector->setCurrentIndex(page - 1);
    QCOMPARE(dialog.current_page, page);

    const QPointer<StorageItemWidget> pressed = dialog.cards().at(card);
    // Copied now because the card will have been destroyed by the time the service's list is
    // checked against it.
    const QString code = pressed->mymsgcode;
    ScriptedPrompts prompts;
    // Stays at -1 if the notice never opens, a value that matches no expected card count.
    int cardsAtNotice = -1;
    // Runs while the notice is open, so it sees the dialog at the moment the user would. Accepting
    // closes the notice and lets the click finish.
    prompts.pushDialog([&](QDialog &) {
        cardsAtNotice = dialog.cards().size(); // the reload comes first
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(pressed->btn_delete, Qt::LeftButton);

    QCOMPARE(prompts.messages(), QStringList{custom_warning_html("삭제 완료 되었습니다.")});
    QCOMPARE(cardsAtNotice, cardsAfter);
    QCOMPARE(dialog.current_page, landsOn);
    QCOMPARE(dialog.cards().size(), cardsAfter);
    QCOMPARE(entries(dialog.page_selector), pageEntries);
    QCOMPARE(dialog.page_selector->currentIndex(), pageEntries.isEmpty() ? -1 : landsOn - 1);
    QCOMPARE(dialog.totalnum->text(), QStringLiteral("총 %1 건").arg(saved - 1));
    QCOMPARE(dialog.totalpage->text(), QStringLiteral("전체 %1").arg(pageEntries.size()));
    QCOMPARE(dialog.grid_layout->count(), cardsAfter);
    // The card that started it lives until its handler is done, then goes.
    QVERIFY(!pressed.isNull());
    QVERIFY(!dialog.cards().contains(pressed.data()));
    flushDeletes();
    QVERIFY(pressed.isNull());

    // Confirms on the service that exactly one message went and that it was the pressed one, not a
    // neighbour.
    const QJsonArray left = savedOnService(usercode);
    QCOMPARE(left.size(), saved - 1);
    for (const QJsonValue &item : left)
        QVERIFY(item.toObject().value("mymsgcode").toString() != code);
}

// The service answers properly but reports that it deleted nothing. This wording, "삭제 실패 되었습니다.",
// differs from the "삭제실패" shown for an HTTP error status.
void TestStorageDialog::deleteRefused()
{
    const QString usercode = newAccount(m_service);
    QVERIFY(addNumbered(usercode, 2));
    auto panel = newPanel(usercode);
    StorageDialog dialog(panel.get());
    StorageItemWidget *card = dialog.cards().first();
    QVERIFY(deleteOnService(usercode, card->mymsgcode)); // gone behind the dialog's back

    ScriptedPrompts prompts;
    QTest::mouseClick(card->btn_delete, Qt::LeftButton);
    QCOMPARE(prompts.messages(), QStringList{custom_warning_html("삭제 실패 되었습니다.")});
    // The same widget is still first, although the message behind it is gone.
    QCOMPARE(dialog.cards().first(), card); // no reload
    QCOMPARE(recordedFields(m_service),
             pairs({{"mode", "delete"}, {"usercode", usercode}, {"mymsgcode", card->mymsgcode}}));
}

void TestStorageDialog::inputIntoEditor_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("saved");  // the saved text
    QTest::addColumn<QString>("edited"); // typed into the card first, empty for none
    QTest::addColumn<QString>("inEditor");
    QTest::addColumn<QString>("notice");
    const QString syllables60 = QString(60, QChar(0xAC00)); // 120 bytes
    // Sixty syllables take 120 bytes. The SMS limit of 90 leaves room for 45 of them.
    QTest::newRow("120 bytes on the SMS page are cut to 90")
        << "sms" << syllables60 << QString() << QString(45, QChar(0xAC00))
        << "90 바이트를 초과할 수 없습니다.";
    QTest::newRow("the same on the LMS page fits")
        << "lms" << syllables60 << QString() << syllables60 << QString();
    // The editor receives what the card shows at that moment, not the text last loaded.
    QTest::newRow("an edited card, without storing it") << "lms"
                                                        << "원래 내용"
                                                        << "고친 내용"
                                                        << "고친 내용" << QString();
}

void TestStorageDialog::inputIntoEditor()
{
    QFETCH(QString, type);
    QFETCH(QString, saved);
    QFETCH(QString, edited);
    QFETCH(QString, inEditor);
    QFETCH(QString, notice);
    const QString usercode = newAccount(m_service);
    QVERIFY(addSaved(usercode, QStringLiteral("보관 제목"), saved));
    auto panel = newPanel(usercode, type);
    // The editor starts with other text, so the checks below show that the card's text replaces it
    // and is not added to it.
    panel->title_edit->setText(QStringLiteral("이전 제목"));
    panel->content_edit->setPlainText(QStringLiteral("이전 내용"));
    StorageDialog dialog(panel.get());
    QSignalSpy finished(&dialog, &QDialog::finished);
    StorageItemWidget *card = dialog.cards().first();
    if (!edited.isEmpty())
        card->content_edit->setPlainText(edited);

    ScriptedPrompts prompts;
    QTest::mouseClick(card->btn_input, Qt::LeftButton);
    QCOMPARE(panel->title_edit->text(), QStringLiteral("보관 제목"));
    QCOMPARE(panel->content_edit->toPlainText(), inEditor);
    QCOMPARE(prompts.messages(), notice.isEmpty() ? QStringList() : QStringList{custom_warning_html(notice)});
    QCOMPARE(finished.count(), 0); // the box stays open
    // The 90-byte cut happens in the editor alone; the card keeps its full text.
    QCOMPARE(card->content_edit->toPlainText(), edited.isEmpty() ? saved : edited);
    // Input stores nothing: the service still holds the original message, even for a card edited
    // beforehand.
    QCOMPARE(savedOnService(usercode).first().toObject().value("content").toString(), saved);
}

void TestStorageDialog::enterInACardTitle()
{
    // Enter in a card's title clicks no button of the box: the editor keeps its unsaved text.
    const QString usercode = newAccount(m_service);
    QVERIFY(addNumbered(usercode, 6));
    auto panel = newPanel(usercode);
    panel->title_edit->setText(QStringLiteral("쓰던 제목"));
    panel->content_edit->setPlainText(QStringLiteral("쓰던 내용"));
    StorageDialog dialog(panel.get());
    QSignalSpy finished(&dialog, &QDialog::finished);
    ScriptedPrompts prompts;
    dialog.show(); // showing is what makes an auto-default button the default
    QCOMPARE(dialog.cards().size(), 6);
    // Tries a card in the second row and then the first one, as an auto-default button near the
    // focus could take the key on either.
    for (int card : {4, 0}) {
        KoreanLineEdit *title = dialog.cards().at(card)->title_edit;
        title->setFocus();
        const QString before = title->text();
        // Return and the keypad's Enter are separate keys in Qt, and a dialog presses its default
        // button for both.
        QTest::keyClick(title, Qt::Key_Return);
        QTest::keyClick(title, Qt::Key_Enter);
        QCOMPARE(title->text(), before);
    }
    QCOMPARE(panel->title_edit->text(), QStringLiteral("쓰던 제목"));
    QCOMPARE(panel->content_edit->toPlainText(), QStringLiteral("쓰던 내용"));
    QCOMPARE(prompts.messages(), QStringList());
    QCOMPARE(finished.count(), 0);
    // Checks every button in the dialog, so one added later without switching off autoDefault
    // fails here by name.
    for (const QPushButton *button : dialog.findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->text()));
    dialog.hide();
}

void TestStorageDialog::editing()
{
    const QString usercode = newAccount(m_service);
    const QString longTitle = QStringLiteral("0123456789") + QString(40, QChar(0xAC00)); // 50 characters
    QVERIFY(addSaved(usercode, longTitle, QStringLiteral("처음 내용")));
    // Saved second, so it is listed first and the long-titled message sits at index 1.
    QVERIFY(addSaved(usercode, QStringLiteral("다른 제목"), QStringLiteral("다른 내용")));
    auto panel = newPanel(usercode);
    StorageDialog dialog(panel.get());
    StorageItemWidget *card = dialog.cards().at(1);
    QCOMPARE(card->title_edit->text(), longTitle.left(40));
    card->content_edit->setPlainText(QStringLiteral("고친 내용"));
    // Two syllables, a space and two syllables: 4 + 1 + 4 = 9 bytes.
    QCOMPARE(card->byte_label->text(), bytesText(9));

    ScriptedPrompts prompts;
    QTest::mouseClick(card->btn_edit, Qt::LeftButton);
    QCOMPARE(prompts.messages(), QStringList{custom_warning_html("수정이 완료 되었습니다.")});
    // An edit sends what the title field holds, so the 50-character title is stored as its first
    // 40: ten digits and thirty syllables. This is read before savedOnService, whose list request
    // would become the last one recorded.
    QCOMPARE(recordedFields(m_service), pairs({{"mode", "edit"},
                                               {"usercode", usercode},
                                               {"mymsgcode", card->mymsgcode},
                                               {"title", longTitle.left(40)},
                                               {"msg", "고친 내용"}}));
    // An edit keeps the message's place in the list, so it is still at index 1.
    const QJsonObject stored = savedOnService(usercode).at(1).toObject();
    QCOMPARE(stored.value("title").toString(), longTitle.left(40));
    QCOMPARE(stored.value("content").toString(), QStringLiteral("고친 내용"));
    // Not reloaded: the same cards, with what the user typed.
    QCOMPARE(dialog.cards().at(1), card);
    QCOMPARE(card->content_edit->toPlainText(), QStringLiteral("고친 내용"));

    // Refused once the message is gone from the service.
    QVERIFY(deleteOnService(usercode, card->mymsgcode));
    // Drops the success notice, so only the answer to the second click is compared.
    prompts.clear();
    QTest::mouseClick(card->btn_edit, Qt::LeftButton);
    QCOMPARE(prompts.messages(), QStringList{custom_warning_html("수정 실패 되었습니다.")});
}

// An empty notice means that the failure is logged instead. An HTTP error status gives the short
// texts "수정실패" and "삭제실패"; an answer that reads but lacks its code counts as a refusal and gives
// the longer ones.
void TestStorageDialog::editAndDeleteFailures_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("editNotice"); // empty: logged instead
    QTest::addColumn<QString>("deleteNotice");
    QTest::newRow("HTTP 500 with JSON") << QStringList{kMymsg + ":status=500"} << true << "수정실패"
                                        << "삭제실패";
    QTest::newRow("HTTP 500 with HTML")
        << QStringList{kMymsg + ":status=500", kMymsg + ":notjson"} << true << "수정실패"
        << "삭제실패";
    QTest::newRow("HTML with 200") << QStringList{kMymsg + ":notjson"} << true << QString() << QString();
    QTest::newRow("no answer key") << QStringList{kMymsg + ":nokey=code"} << true << "수정 실패 되었습니다."
                                   << "삭제 실패 되었습니다.";
    QTest::newRow("no connection") << QStringList() << false << QString() << QString();
}

void TestStorageDialog::editAndDeleteFailures()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, reachable);
    QFETCH(QString, editNotice);
    QFETCH(QString, deleteNotice);
    const QString usercode = newAccount(m_service);
    QVERIFY(addNumbered(usercode, 2));
    // Serves twice: as the source for cards made by hand, and as the state the service must still
    // hold at the end.
    const QJsonArray onService = savedOnService(usercode);

    // A faulty service answers every list too, so the box gets its cards by hand there; its
    // session then trusts that service.
    QStringList extra;
    for (const QString &f : faults)
        extra << "--fault" << f;
    StandInService broken;
    if (!faults.isEmpty()) {
        QVERIFY2(broken.start(extra), qPrintable(broken.error()));
        broken.exportEnvironment();
    }
    auto panel = newPanel(usercode);
    std::unique_ptr<StorageDialog> dialog;
    {
        // With a faulty service the first load can fail with a notice. It is answered here, so
        // that the prompts created later hold only what the two clicks cause.
        ScriptedPrompts quiet;
        dialog = std::make_unique<StorageDialog>(panel.get());
    }
    if (!faults.isEmpty()) {
        for (const QJsonValue &v : onService) {
            const QJsonObject o = v.toObject();
            dialog->all_items.append({o.value("mymsgcode").toString(), o.value("title").toString(),
                                      o.value("content").toString()});
        }
        // Builds the cards from all_items without asking the service.
        dialog->show_page();
    }
    // Comes after construction, so in this row the cards were loaded normally and only the edit
    // and the delete fail.
    if (!reachable)
        pointAtNobody();
    QCOMPARE(dialog->cards().size(), 2);
    StorageItemWidget *card = dialog->cards().first();
    card->content_edit->setPlainText(QStringLiteral("고친 내용"));

    ScriptedPrompts prompts;
    LogCapture log;
    QTest::mouseClick(card->btn_edit, Qt::LeftButton);
    // Uses the same card again, so a failed edit must leave its delete button working.
    QTest::mouseClick(card->btn_delete, Qt::LeftButton);
    QStringList expected;
    for (const QString &n : {editNotice, deleteNotice}) {
        if (!n.isEmpty())
            expected << custom_warning_html(n);
    }
    QCOMPARE(prompts.messages(), expected);
    QCOMPARE(log.count(LogLevel::Error, "[ERR] send_edit_request 요청 실패: "), editNotice.isEmpty() ? 1 : 0);
    QCOMPARE(log.count(LogLevel::Error, "[ERR] send_delete_request 요청 실패: "),
             deleteNotice.isEmpty() ? 1 : 0);
    // The total has to match the two counts above, which rules out any further error line.
    QCOMPARE(log.count(LogLevel::Error), (editNotice.isEmpty() ? 1 : 0) + (deleteNotice.isEmpty() ? 1 : 0));
    // One line for the edit and one for the delete, both naming JSON as the cause.
    if (reachable && editNotice.isEmpty()) // the answer itself was read, not a failed connection
        QCOMPARE(log.count(LogLevel::Error, "JSON"), 2);
    QCOMPARE(dialog->cards().size(), 2);
    QCOMPARE(dialog->cards().first(), card);
    QCOMPARE(card->content_edit->toPlainText(), QStringLiteral("고친 내용"));

    // The messages were saved on the shared service, so the final check has to ask that one.
    m_service.exportEnvironment();
    QCOMPARE(savedOnService(usercode), onService);
}

// Loads a text over a card's limit and one that cannot be counted beside a plain one, to show that
// neither disturbs the other cards or the stored messages.
void TestStorageDialog::longAndUnmeasurableTexts()
{
    const QString usercode = newAccount(m_service);
    const QString long6000 = QString(3000, QChar(0xAC00)); // 6000 bytes
    // The emoji has no EUC-KR form, so the byte count of this text cannot be worked out.
    const QString emoji = QStringLiteral("안녕") + QString::fromUcs4(U"\U0001F600");
    QVERIFY(addSaved(usercode, "긴 글", long6000));
    QVERIFY(addSaved(usercode, "그림 글자", emoji));
    QVERIFY(addSaved(usercode, "보통", "abc"));
    auto panel = newPanel(usercode);
    // In place before the dialog, because the cut and its notice happen while the cards are filled
    // during construction.
    ScriptedPrompts prompts;
    StorageDialog dialog(panel.get());

    QCOMPARE(titles(dialog), QStringList({"보통", "그림 글자", "긴 글"}));
    const QList<StorageItemWidget *> cards = dialog.cards();
    QCOMPARE(cards.at(0)->byte_label->text(), bytesText(3));
    // A character EUC-KR cannot hold leaves the count at its creation text.
    QCOMPARE(cards.at(1)->content_edit->toPlainText(), emoji);
    QCOMPARE(cards.at(1)->byte_label->text(), QStringLiteral("0 bytes"));
    // Cut to 2000 bytes in the card, with the notice; nothing else lost.
    QCOMPARE(cards.at(2)->content_edit->toPlainText(), QString(1000, QChar(0xAC00)));
    QCOMPARE(cards.at(2)->byte_label->text(), bytesText(2000));
    // Exactly one notice: neither the short text nor the uncountable one causes another.
    QCOMPARE(prompts.messages(), QStringList{custom_warning_html("2000 바이트를 초과할 수 없습니다.")});
    QCOMPARE(cards.at(0)->content_edit->toPlainText(), QStringLiteral("abc"));
    // The cut is made for display only, and the service keeps all 6000 bytes. The long text was
    // saved first, so it is last in the list.
    QCOMPARE(savedOnService(usercode).at(2).toObject().value("content").toString(), long6000);

    // Typing counts again.
    cards.at(0)->content_edit->setPlainText(QStringLiteral("abcd가"));
    // Four letters and one syllable: 4 + 2 = 6.
    QCOMPARE(cards.at(0)->byte_label->text(), bytesText(6));
}

// Provides main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStorageDialog)
#include "test_storage_dialog.moc"
