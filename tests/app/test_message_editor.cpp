// The message editor panel against the stand-in service: its face, the content and title budgets,
// the advertising marking, the sender list with its failures, saving a text, and the activity filter.
#include "config/cfg.h"
#include "config/kor.h"
#include "core/text/euckr.h"
#include "editor_test_helpers.h"
#include "lib/calendar.h"
#include "lib/font_manager.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/bottom_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QtTest>

using edtest::countLabel;
using edtest::editorOf;
using edtest::newMainWindow;

namespace {

// Rows of `image` holding a pixel visibly unlike its top-left corner (the background).
int inkRows(const QImage &image)
{
    // The corner pixel stands for the background, so the image must not be empty and no text may
    // touch that corner.
    const QRgb background = image.pixel(0, 0);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            const QRgb c = image.pixel(x, y);
            // The differences of the three colour channels are added up and must pass 60. A pixel
            // off by 20 in each channel gives exactly 60 and is still background, one off by 21
            // gives 63 and is ink.
            ink = std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                      std::abs(qBlue(c) - qBlue(background)) >
                  60;
        }
        rows += ink ? 1 : 0;
    }
    return rows;
}

} // namespace

class TestMessageEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void face();
    void countRowFits_data();
    void countRowFits();
    void typeSwitch_data();
    void typeSwitch();
    void contentBudget_data();
    void contentBudget();
    void pasteOfAMegabyte();
    void ctrlVCountsAgainOnTheNextTurn_data();
    void ctrlVCountsAgainOnTheNextTurn();
    void titleBudget_data();
    void titleBudget();
    void advertising_data();
    void advertising();
    void untickRemovesEveryMarking();
    void insertName();

    void senderList();
    void senderListReload_data();
    void senderListReload();
    void saving_data();
    void saving();

    void activityResetsCountdown_data();
    void activityResetsCountdown();

private:
    // Shared by all tests. Tests that need faults or recorded requests start a service of their
    // own next to it.
    StandInService m_service;
    // An account with three sender numbers, the first of which is its default. senderList adds a
    // fourth, so tests that run later must not count on three.
    QString m_usercode;
    // A second account with two numbers, kept apart so that the number senderList adds does not
    // change the list the reload tests start from.
    QString m_reloadUsercode;
    // Records the pages handed to the browser. cleanup empties it, so one test's pages are not
    // counted in the next.
    std::unique_ptr<testhelp::FakeOpener> m_opener;
};

namespace {

const QString kOver90 = QStringLiteral("90 바이트를 초과할 수 없습니다.");
const QString kOver2000 = QStringLiteral("2000 바이트를 초과할 수 없습니다.");
const QString kTitleOver = QStringLiteral("제목은 40 바이트를 초과할 수 없습니다.");
const QString kListFailed = QStringLiteral("발신번호 목록 불러오기 실패");

// Each letter is one byte in the count, so the argument is also the number of bytes.
QString a(int n)
{
    return QString(n, QLatin1Char('a'));
}

// Each of these syllables is two bytes in EUC-KR, so 20 of them make 40 bytes.
QString syllables(int n)
{
    return QString(QStringLiteral("가")).repeated(n);
}

// Four syllables and ten digits: 8 + 10 = 18 bytes.
QString optout()
{
    return QStringLiteral("무료거부") + cfg::OPTOUT_NUMBER();
}

// The recorded prompts hold the finished HTML, so the expected plain texts go through the same
// function before they are compared.
QStringList notices(const QStringList &texts)
{
    QStringList html;
    for (const QString &t : texts)
        html << custom_warning_html(t);
    return html;
}

QStringList entries(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

void TestMessageEditor::initTestCase()
{
    QApplication::setFont(FontManager::get_font(12)); // as the program's start sets it
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    // Tells the program where the service is, so it has to follow a successful start and come
    // before the first window.
    m_service.exportEnvironment();
    m_usercode =
        edtest::addAccount(m_service, QStringLiteral("editor"),
                           {"--sender", "0212345678", "--sender", "01023456789", "--sender", "15881234"});
    QVERIFY(!m_usercode.isEmpty());
    m_reloadUsercode = edtest::addAccount(m_service, QStringLiteral("reload"),
                                          {"--sender", "0212345678", "--sender", "01023456789"});
    QVERIFY(!m_reloadUsercode.isEmpty());
    m_opener = std::make_unique<testhelp::FakeOpener>();
}

void TestMessageEditor::cleanup()
{
    // Some tests redirect the environment to another service or change the CA file, so it is set
    // anew after every test, including one that failed halfway.
    m_service.exportEnvironment();
    testhelp::deleteProgramWindows();
    m_opener->clear();
}

void TestMessageEditor::face()
{
    ScriptedPrompts prompts;
    // Taken on both sides of the construction, because the clock may step to the next minute while
    // the window is being built.
    const QDateTime before = QDateTime::currentDateTime();
    MainWindow *w = newMainWindow(m_usercode);
    const QDateTime after = QDateTime::currentDateTime();
    MessagePanelLeft *p = editorOf(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(prompts.shown().size(), 0);

    QCOMPARE(p->objectName(), QStringLiteral("messagePanelLeft"));
    QCOMPARE(p->width(), 250);
    QCOMPARE(p->usercode, m_usercode);
    QCOMPARE(p->filename, (QStringList{QString(), QString(), QString()}));
    QCOMPARE(p->image_paths, (QStringList{QString(), QString(), QString()}));

    // Top to bottom in the panel's order, nothing reaching past its edges.
    const QList<QWidget *> order{p->content_edit, p->byte_label,   p->btn_special_char, p->btn_save_msg,
                                 p->chk_reject,   p->sender_combo, p->chk_reserve,      p->date_edit,
                                 p->chk_split,    p->split_per_min};
    // Each widget must end strictly above the next one, so neither an overlap nor a changed order
    // gets through.
    for (int i = 0; i + 1 < order.size(); ++i)
        QVERIFY2(order[i]->geometry().bottom() < order[i + 1]->geometry().top(),
                 qPrintable(order[i + 1]->metaObject()->className()));
    for (QWidget *child : p->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Only direct children are compared, since their geometry is in the panel's coordinates.
        // Hidden ones are passed over because they take no part in the layout.
        if (child->isVisible())
            QVERIFY2(p->rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
    QCOMPARE(p->btn_special_char->y(), p->btn_insert_name->y());
    QCOMPARE(p->btn_save_msg->y(), p->btn_storage->y());
    QVERIFY(p->btn_special_char->x() < p->btn_insert_name->x());

    // The SMS page: no title, no image button.
    QVERIFY(p->title_edit->isHidden());
    QVERIFY(p->image_button->isHidden());
    QCOMPARE(p->title_edit->placeholderText(), QStringLiteral("제목을 입력하세요"));
    // This limit counts characters, whereas the title's budget of 40 counts bytes. Forty letters
    // meet both, but twenty-one syllables pass this one and break the other.
    QCOMPARE(p->title_edit->maxLength(), 40);
    QCOMPARE(p->title_edit->contextMenuPolicy(), Qt::PreventContextMenu);
    QCOMPARE(p->content_edit->placeholderText(), QStringLiteral("내용을 입력하세요"));
    QCOMPARE(p->content_edit->height(), 300);
    QCOMPARE(p->content_edit->contextMenuPolicy(), Qt::DefaultContextMenu);
    QCOMPARE(p->byte_label->text(), countLabel(0, 90));
    QCOMPARE(p->byte_label->textFormat(), Qt::RichText);

    const QList<QPair<QPushButton *, QSize>> sizes{
        {p->image_button, {88, 19}},       {p->btn_special_char, {105, 26}},
        {p->btn_insert_name, {105, 26}},   {p->btn_save_msg, {105, 26}},
        {p->btn_storage, {105, 26}},       {p->btn_reject_manage, {105, 30}},
        {p->btn_refresh_sender, {70, 25}}, {p->calendar_button, {20, 20}}};
    for (const auto &[button, size] : sizes) {
        QCOMPARE(button->size(), size);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }
    for (QPushButton *b : {p->btn_special_char, p->btn_insert_name, p->btn_save_msg, p->btn_storage})
        QVERIFY(b->text().isEmpty());
    QCOMPARE(p->btn_storage->objectName(), QStringLiteral("btn_storage"));
    QCOMPARE(p->image_button->text(), QStringLiteral("이미지 첨부"));
    QCOMPARE(p->chk_reject->text(), QStringLiteral("광고표기 사용"));
    QCOMPARE(p->btn_reject_manage->text(), QStringLiteral("수신거부 관리"));
    QCOMPARE(p->btn_refresh_sender->text(), QStringLiteral("새로고침"));
    QCOMPARE(p->chk_reserve->text(), QStringLiteral("예약발송"));
    QCOMPARE(p->chk_split->text(), QStringLiteral("분할발송"));

    // Reservation and split fields: presets of the moment the panel was built, all off.
    QCOMPARE(p->date_edit->size(), QSize(80, 25));
    QVERIFY(p->date_edit->isReadOnly());
    QCOMPARE(p->date_edit->text(), before.date().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(p->hour_combo->count(), 24);
    QCOMPARE(p->min_combo->count(), 60);
    // Entries are two-digit texts starting at 00, so an index equals its hour or minute. The
    // checks on currentIndex below rely on that.
    QCOMPARE(p->hour_combo->itemText(7), QStringLiteral("07"));
    QCOMPARE(p->min_combo->itemText(59), QStringLiteral("59"));
    // Either reading of the clock is accepted, as the preset may have been taken on either side of
    // a minute change.
    QVERIFY(p->min_combo->currentIndex() == before.time().minute() ||
            p->min_combo->currentIndex() == after.time().minute());
    QVERIFY(p->hour_combo->currentIndex() == before.time().hour() ||
            p->hour_combo->currentIndex() == after.time().hour());
    QCOMPARE(p->split_per_min->text(), QStringLiteral("10"));
    QCOMPARE(p->split_per_person->text(), QStringLiteral("1000"));
    for (QWidget *off : std::initializer_list<QWidget *>{p->date_edit, p->calendar_button, p->hour_combo,
                                                         p->min_combo, p->split_per_min, p->split_per_person})
        QVERIFY(!off->isEnabled());
    QVERIFY(p->chk_reserve->isEnabled() && !p->chk_reserve->isChecked());
    QVERIFY(p->chk_split->isEnabled() && !p->chk_split->isChecked());
    QVERIFY(!p->chk_reject->isChecked());
}

void TestMessageEditor::countRowFits_data()
{
    QTest::addColumn<QString>("face"); // a face of the program's font, or a family
    for (const char *face : {"LIGHT", "REGULAR", "MEDIUM", "BOLD"})
        QTest::newRow(face) << face;
    QTest::newRow("the fallback when no font file registers") << "맑은 고딕";
}

void TestMessageEditor::countRowFits()
{
    // "이미지 첨부" and the longest count keep every glyph whole: each is as large as it asks to be.
    QFETCH(QString, face);
    ScriptedPrompts prompts;
    // The image button is shown on the MMS page alone, so the row has to be measured there.
    MainWindow *w = newMainWindow(m_usercode, {}, QStringLiteral("mms"));
    MessagePanelLeft *p = editorOf(w);
    // The program's faces are named in capitals and come from FontManager. Hangul has no upper
    // case, so the Korean family name takes the other branch and is used directly.
    const QFont font = face.front().isUpper() ? FontManager::get_font(10, face) : QFont(face, 10);
    p->image_button->setFont(font);
    p->byte_label->setFont(font);
    p->byte_label->setText(QStringLiteral("<span style='color:red'>2000</span> / 2000 bytes"));
    QVERIFY(p->image_button->isVisible());
    // New fonts and texts only post a layout request. Delivering it and activating the layout
    // gives the widgets their final sizes before they are measured.
    QCoreApplication::sendPostedEvents();
    p->layout()->activate();

    // The button's text is drawn centred in its contents and cut at their edges.
    QStyleOptionButton option;
    option.initFrom(p->image_button);
    option.text = p->image_button->text();
    // The style decides how much of the button is left for text once its frame and margins are
    // taken off, so that rectangle is measured and not the whole button.
    const QRect contents =
        p->image_button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, p->image_button);
    QVERIFY2(wholePixelWidth(font, p->image_button->text()) <= contents.width(), qPrintable(face));

    // The count: every row of ink the text has when nothing bounds it is drawn inside the label.
    QLabel free(p->byte_label->text());
    free.setTextFormat(Qt::RichText);
    free.setFont(font);
    // A flat background makes the corner pixel a true sample of it, as inkRows expects.
    free.setStyleSheet(QStringLiteral("QLabel { background-color: #edf2f8; }"));
    // The size hint depends on the format, the font and the style sheet, so it is read after all
    // three are set. The 20 extra pixels leave room around the text.
    free.resize(free.sizeHint() + QSize(20, 20));
    free.setAlignment(Qt::AlignCenter);
    // Fewer inked rows in the panel's label than in the free one would mean that glyphs are cut at
    // the top or the bottom.
    QCOMPARE(inkRows(p->byte_label->grab().toImage()), inkRows(free.grab().toImage()));
}

void TestMessageEditor::typeSwitch_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("title");
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("limit");
    QTest::newRow("sms") << "sms" << false << false << 90;
    QTest::newRow("lms") << "lms" << true << false << 2000;
    QTest::newRow("mms") << "mms" << true << true << 2000;
}

void TestMessageEditor::typeSwitch()
{
    QFETCH(QString, type);
    QFETCH(bool, title);
    QFETCH(bool, image);
    QFETCH(int, limit);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, QStringLiteral("mms"));
    MessagePanelLeft *p = editorOf(w);
    // Two syllables, a space and three letters: 4 + 1 + 3 = 8 bytes, which fits every page, so a
    // switch changes the limit and leaves the count alone.
    p->content_edit->setPlainText(QStringLiteral("안녕 abc"));
    // Changes the page in the window that is already open, so the text and the panel have to carry
    // over. The label must take the new limit without any typing.
    w->main_content->load_widget(QStringLiteral("msg"), type);
    QCOMPARE(p->panel_type, type);
    QCOMPARE(p->title_edit->isVisible(), title);
    QCOMPARE(p->image_button->isVisible(), image);
    QCOMPARE(p->byte_label->text(), countLabel(8, limit));
}

void TestMessageEditor::contentBudget_data()
{
    QTest::addColumn<QString>("typedOn");  // the page the text is put in on
    QTest::addColumn<QString>("switchTo"); // then this page is shown ("" none)
    QTest::addColumn<QString>("before");   // a text counted first
    QTest::addColumn<QString>("text");     // then inserted at once, as a paste does
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("count"); // the label's count, of the last type shown
    QTest::addColumn<QString>("notice");
    const QString ddom = QString(QChar(0xB620)); // not among KS X 1001's syllables: 8 bytes
    QTest::newRow("SMS at 90") << "sms"
                               << ""
                               << "" << a(90) << a(90) << 90 << "";
    QTest::newRow("SMS 91") << "sms"
                            << ""
                            << "" << a(91) << a(90) << 90 << kOver90;
    // 2 + 74 * 2 = 150 bytes are fine for LMS. On the SMS page 44 syllables remain, as 2 + 44 * 2
    // = 90 fills the budget exactly.
    QTest::newRow("LMS 150 to SMS: 90")
        << "lms"
        << "sms"
        << "" << a(2) + syllables(74) << a(2) + syllables(44) << 90 << kOver90;
    // The odd first letter shifts the syllables: 1 + 44 * 2 = 89, and a 45th would make 91. The
    // text stops at 89 and no half syllable is kept.
    QTest::newRow("LMS 150 to SMS: the cut splits a syllable")
        << "lms"
        << "sms"
        << "" << a(1) + syllables(74) + "b" << a(1) + syllables(44) << 89 << kOver90;
    // 1999 + 2 = 2001 is one byte too many. The whole last syllable goes, so the count falls to
    // 1999 and not to 2000.
    QTest::newRow("LMS 2001") << "lms"
                              << ""
                              << "" << a(1999) + "가" << a(1999) << 1999 << kOver2000;
    QTest::newRow("MMS 2000") << "mms"
                              << ""
                              << "" << a(1998) + "가" << a(1998) + "가" << 2000 << "";
    // 82 + 8 = 90 just fits. In the next case 85 + 8 = 93 does not, and the character is dropped
    // as a whole, which leaves 85.
    QTest::newRow("U+B620 fits in 8 bytes") << "sms"
                                            << ""
                                            << "" << a(82) + ddom << a(82) + ddom << 90 << "";
    QTest::newRow("U+B620 goes whole") << "sms"
                                       << ""
                                       << "" << a(85) + ddom << a(85) << 85 << kOver90;
    // The emoji has no EUC-KR form, so the text has no byte count. The label keeps the 3 of the
    // earlier "abc", and all 200 letters stay although they are well over 90.
    QTest::newRow("emoji freezes the count, nothing cut")
        << "sms"
        << ""
        << "abc" << QStringLiteral("😀") + a(200) << QStringLiteral("abc😀") + a(200) << 3 << "";
    QTest::newRow("palette symbol without a form freezes it too")
        << "lms"
        << ""
        << "가나" << QString(QChar(0x2666)) + a(3000) << QStringLiteral("가나♦") + a(3000) << 4 << "";
    // The text went in at once on the LMS page and could not be counted, so the label stays at 0
    // of 2000 even after the switch to SMS.
    QTest::newRow("a switch with a frozen text")
        << "lms"
        << "sms"
        << "" << QStringLiteral("😀") + a(100) << QStringLiteral("😀") + a(100) << 0 << "";
}

void TestMessageEditor::contentBudget()
{
    QFETCH(QString, typedOn);
    QFETCH(QString, switchTo);
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(int, count);
    QFETCH(QString, notice);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, typedOn);
    MessagePanelLeft *p = editorOf(w);
    // Inserted separately, so that the label has counted this text before the second one arrives.
    // A frozen count is recognised by this earlier number.
    p->content_edit->insertPlainText(before);
    p->content_edit->insertPlainText(text);
    if (!switchTo.isEmpty())
        w->main_content->load_widget(QStringLiteral("msg"), switchTo);

    QCOMPARE(p->content_edit->toPlainText(), kept);
    const int limit = (switchTo.isEmpty() ? typedOn : switchTo) == QLatin1String("sms") ? 90 : 2000;
    // A frozen count keeps the label's text, limit included.
    const bool frozen = !core::euckr::byteCount(kept);
    QCOMPARE(p->byte_label->text(), countLabel(count, frozen ? (typedOn == "sms" ? 90 : 2000) : limit));
    QCOMPARE(prompts.messages(), notice.isEmpty() ? QStringList() : notices({notice}));
    // Cutting the text must leave the cursor at the end of what is kept, so that typing goes on
    // there.
    QCOMPARE(p->content_edit->textCursor().position(), kept.size());
}

void TestMessageEditor::pasteOfAMegabyte()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, QStringLiteral("lms"));
    MessagePanelLeft *p = editorOf(w);
    p->content_edit->setPlainText(QStringLiteral("머리말 "));
    // setPlainText leaves the cursor at the start, and the paste is meant to follow the existing
    // words.
    p->content_edit->moveCursor(QTextCursor::End);
    QString big;
    // Each piece is 13 characters and 20 bytes, so 65,385 pieces give 850,005 characters and
    // 1,307,700 bytes.
    while (big.size() < 850000)
        big += QStringLiteral("가나다라 abc 마바사\n");
    QVERIFY(*core::euckr::byteCount(big) > 1000000);
    QApplication::clipboard()->setText(big);

    QTest::keyClick(p->content_edit, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents(); // the recount after the paste

    const auto expected = core::euckr::trimToBudget(QStringLiteral("머리말 ") + big, 2000);
    QCOMPARE(p->content_edit->toPlainText(), expected->text);
    QCOMPARE(p->byte_label->text(), countLabel(static_cast<int>(expected->count), 2000));
    // The paste is handled once when the text changes and again on the recount, yet the notice may
    // appear only once: by the second time the text already fits.
    QCOMPARE(prompts.messages(), notices({kOver2000}));
}

void TestMessageEditor::ctrlVCountsAgainOnTheNextTurn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("recount");
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+B") << int(Qt::Key_B) << int(Qt::ControlModifier) << false;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << false;
}

void TestMessageEditor::ctrlVCountsAgainOnTheNextTurn()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, recount);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    {
        // A change the editor did not report: only the filter's recount can see it.
        const QSignalBlocker blocker(p->content_edit);
        p->content_edit->setPlainText(QStringLiteral("한글"));
    }
    // With an empty clipboard the paste inserts nothing, so the editor reports no change and the
    // label can move only through the extra recount.
    QApplication::clipboard()->clear();
    QTest::keyClick(p->content_edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(p->byte_label->text(), countLabel(0, 90)); // not at once
    // The recount is queued, and this turn of the event loop runs it. The two syllables then count
    // as 4; for keys that ask for no recount the label stays at 0.
    QCoreApplication::processEvents();
    QCOMPARE(p->byte_label->text(), countLabel(recount ? 4 : 0, 90));
}

void TestMessageEditor::titleBudget_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("notice");
    QTest::newRow("20 syllables") << syllables(20) << syllables(20) << false;
    QTest::newRow("a 21st syllable") << syllables(21) << syllables(20) << true;
    QTest::newRow("40 letters") << a(40) << a(40) << false;
    // The field's limit of 40 characters stops the last letter before the byte budget is exceeded,
    // so there is no notice.
    QTest::newRow("a 41st letter cannot be typed") << a(41) << a(40) << false;
    // Forty characters pass the field's own limit, but 39 + 2 = 41 bytes do not pass the budget.
    // The syllable is removed and the notice shown.
    QTest::newRow("39 letters and a syllable") << a(39) + "가" << a(39) << true;
}

void TestMessageEditor::titleBudget()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, notice);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, QStringLiteral("lms"));
    MessagePanelLeft *p = editorOf(w);
    // The text is typed into the field and not set from code, so the character limit and the byte
    // budget both act as they do for a user.
    edtest::typeText(p->title_edit, typed);
    QCOMPARE(p->title_edit->text(), kept);
    QCOMPARE(prompts.messages(), notice ? notices({kTitleOver}) : QStringList());
    QCOMPARE(p->byte_label->text(), countLabel(0, 2000)); // the title has no label
}

void TestMessageEditor::advertising_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("unticked");
    // The mark is 6 bytes, the line break 1 and the opt-out text 18, which makes 25.
    QTest::newRow("empty SMS: 25 bytes") << "sms"
                                         << "" << QStringLiteral("(광고)\n") + optout() << 25 << false << "";
    // 6 + 80 + 1 + 18 = 105 bytes are over 90. After the break only one syllable of the opt-out
    // text fits, 6 + 80 + 1 + 2 = 89. That remnant is no longer the full opt-out text, so
    // unticking takes away the mark and leaves the remnant.
    QTest::newRow("80 bytes cut back to 89")
        << "sms" << a(80) << QStringLiteral("(광고)") + a(80) + QStringLiteral("\n무") << 89 << true
        << a(80) + QStringLiteral("\n무");
    // 6 for the mark, 4 + 1 + 6 for the text, 1 for the break and 18 for the opt-out text: 36
    // bytes.
    QTest::newRow("LMS keeps the whole line")
        << "lms" << QStringLiteral("안녕\n하세요") << QStringLiteral("(광고)안녕\n하세요\n") + optout() << 36
        << false << QStringLiteral("안녕\n하세요");
}

void TestMessageEditor::advertising()
{
    QFETCH(QString, type);
    QFETCH(QString, before);
    QFETCH(QString, ticked);
    QFETCH(int, count);
    QFETCH(bool, notice);
    QFETCH(QString, unticked);
    // The byte counts in the data rows are computed with a ten-digit number, so a number of
    // another length would make them wrong.
    QCOMPARE(cfg::OPTOUT_NUMBER().size(), 10);
    QVERIFY(cfg::OPTOUT_NUMBER().startsWith(QStringLiteral("080")));
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, type);
    // focusWidget has a value only while a window of the program is active, so the window is
    // activated before the focus is checked.
    QApplication::setActiveWindow(w);
    MessagePanelLeft *p = editorOf(w);
    p->content_edit->setPlainText(before);
    // The focus starts on the box, so that finding it in the editor afterwards proves that ticking
    // moved it.
    p->chk_reject->setFocus();

    p->chk_reject->click();
    QCOMPARE(p->content_edit->toPlainText(), ticked);
    QCOMPARE(p->byte_label->text(), countLabel(count, type == "sms" ? 90 : 2000));
    QCOMPARE(prompts.messages(), notice ? notices({kOver90}) : QStringList());
    // The mark is four characters long, so the cursor stands right behind it, where the message
    // itself begins.
    QCOMPARE(p->content_edit->textCursor().position(), 4);
    QCOMPARE(QApplication::focusWidget(), p->content_edit);

    p->chk_reject->click();
    QVERIFY(!p->chk_reject->isChecked());
    QCOMPARE(p->content_edit->toPlainText(), unticked);
}

void TestMessageEditor::untickRemovesEveryMarking()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, QStringLiteral("lms"));
    MessagePanelLeft *p = editorOf(w);
    // An opt-out line of another number is the user's own text.
    QString other = cfg::OPTOUT_NUMBER();
    // Changes just the last digit, which gives a number of the same length that is sure to differ
    // from the real one.
    other.back() = other.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const QString text = QStringLiteral("머리(광고)말\n\n") + optout() +
                         QStringLiteral("꼬리\n(광고)\n무료거부") + other + QStringLiteral("\n\n끝") +
                         optout();
    p->content_edit->setPlainText(text);
    // The box is not tied to the text: setting it from code marks nothing.
    p->chk_reject->setChecked(true);
    QCOMPARE(p->content_edit->toPlainText(), text);

    p->chk_reject->click();
    // An opt-out text goes together with the line breaks in front of it, so the first one joins
    // the words around it, and one with no break before it goes as well. The mark goes without its
    // breaks, which is why two remain before the other number.
    QCOMPARE(p->content_edit->toPlainText(),
             QStringLiteral("머리말꼬리\n\n무료거부") + other + QStringLiteral("\n\n끝"));
    QCOMPARE(prompts.shown().size(), 0);
}

void TestMessageEditor::insertName()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->content_edit->setPlainText(QStringLiteral("안녕하세요 님"));
    QTextCursor selection = p->content_edit->textCursor();
    selection.setPosition(2);
    // Selects characters 2 to 5, the three syllables that the inserted tag has to replace.
    selection.setPosition(5, QTextCursor::KeepAnchor);
    p->content_edit->setTextCursor(selection);
    QTest::mouseClick(p->btn_insert_name, Qt::LeftButton);
    QCOMPARE(p->content_edit->toPlainText(), QStringLiteral("안녕[이름] 님"));
    // The tag is four characters long and starts at 2, so the cursor ends at 6.
    QCOMPARE(p->content_edit->textCursor().position(), 6);
    // In order: two syllables (4), the tag with its two brackets (2 + 4 = 6), a space (1) and the
    // last syllable (2), 13 bytes in all.
    QCOMPARE(p->byte_label->text(), countLabel(4 + 6 + 1 + 2, 90));
}

void TestMessageEditor::senderList()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    QComboBox *combo = p->sender_combo;
    QCOMPARE(entries(combo), (QStringList{"발신번호선택", "02-1234-5678", "010-2345-6789", "1588-1234",
                                          "발신번호 추가하기"}));
    // The data holds the bare digits while the entry shows them with hyphens. The prompt at the
    // top carries an empty text and the last entry a word instead of a number, so code that reads
    // the data has to tell these two apart.
    const QStringList data{"", "0212345678", "01023456789", "15881234", "addPhone"};
    for (int i = 0; i < combo->count(); ++i)
        QCOMPARE(combo->itemData(i).toString(), data.at(i));
    QCOMPARE(combo->currentText(), QStringLiteral("02-1234-5678")); // the account's default

    // Choosing the last entry opens the service's phone page in the browser; the entry stays.
    combo->setCurrentIndex(combo->count() - 1);
    const QString phonePage = cfg::HOME_URL() + QStringLiteral("/myinfo/phonelist.html");
    // Retried for a while, because the page need not have been opened by the time the index is
    // set.
    QTRY_COMPARE(m_opener->opened(), QStringList{phonePage});
    QCOMPARE(combo->currentData().toString(), QStringLiteral("addPhone"));
    // Choosing the entry that is already current changes no index and so must open nothing. The
    // full list of pages compared at the end would show a second opening.
    combo->setCurrentIndex(combo->count() - 1);

    // The user registers a number there, then reloads: the new list, the default chosen again.
    QVERIFY(
        !testhelp::runAdmin(m_service, {"add-sender", "--id", "editor", "--phone", "0311112222"}).isNull());
    QTest::mouseClick(p->btn_refresh_sender, Qt::LeftButton);
    // The new number goes after the old ones but before the entry for adding one, which stays
    // last.
    QCOMPARE(entries(combo), (QStringList{"발신번호선택", "02-1234-5678", "010-2345-6789", "1588-1234",
                                          "031-111-2222", "발신번호 추가하기"}));
    QCOMPARE(combo->currentText(), QStringLiteral("02-1234-5678"));

    QTest::mouseClick(p->btn_reject_manage, Qt::LeftButton);
    // Compares every page opened so far, so it also shows that rebuilding the list on reload did
    // not open the phone page again.
    QTRY_COMPARE(m_opener->opened(),
                 (QStringList{phonePage, cfg::HOME_URL() + QStringLiteral("/plumolist/denylist.html")}));
    QCOMPARE(prompts.shown().size(), 0);
}

void TestMessageEditor::senderListReload_data()
{
    // The reload goes to a service of its own with these faults ("" the test's service, "none" no
    // service at all). That service does not know the account: where the answer should be a
    // success, code=num:200 makes it one.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("logged");
    // A fault is written as the request's path, a colon and what to change in the answer, so this
    // prefix limits it to the sender list.
    const QString path = QStringLiteral("/flatformconn/sendphone.php:");
    const QString ok = path + QStringLiteral("code=num:200");
    const QStringList before{"발신번호선택", "02-1234-5678", "010-2345-6789", "발신번호 추가하기"};
    // The reload succeeds and puts the account's default back, although the user had picked
    // another number before it.
    QTest::newRow("the user's choice is not kept") << QStringList() << before << "02-1234-5678"
                                                   << "" << false;
    QTest::newRow("no entries") << QStringList{ok, path + "set=info:[]"}
                                << QStringList{"발신번호선택", "발신번호 추가하기"} << "발신번호선택"
                                << "" << false;
    QTest::newRow("two marked Y: the later is chosen")
        << QStringList{ok,
                       path +
                           R"(set=info:[{"phone":"0311112222","defaultphone":"Y"},)"
                           R"({"phone":"15881234","defaultphone":"Y"},{"phone":"0212345678","defaultphone":"N"}])"}
        << QStringList{"발신번호선택", "031-111-2222", "1588-1234", "02-1234-5678", "발신번호 추가하기"}
        << "1588-1234"
        << "" << false;
    QTest::newRow("refusal") << QStringList{path + "code=num:500"} << before << "010-2345-6789" << kListFailed
                             << false;
    // The program compares the code as a number, so the text "200" is treated like any other
    // refusal.
    QTest::newRow("code as text is a refusal")
        << QStringList{path + "code=200"} << before << "010-2345-6789" << kListFailed << false;
    // A readable answer with an HTTP error is dropped silently: no notice, no log entry, and the
    // old list stays. If the body cannot be parsed either, as in the next case, the failure is
    // logged.
    QTest::newRow("HTTP 500 with JSON") << QStringList{path + "status=500"} << before << "010-2345-6789"
                                        << "" << false;
    QTest::newRow("HTTP 500 with HTML")
        << QStringList{path + "status=500", path + "notjson"} << before << "010-2345-6789"
        << "" << true;
    QTest::newRow("not JSON") << QStringList{path + "notjson"} << before << "010-2345-6789"
                              << "" << true;
    // Here the old list survives, because the answer proves unusable before the entries are
    // replaced.
    QTest::newRow("no info") << QStringList{ok, path + "nokey=info"} << before << "010-2345-6789"
                             << "" << true;
    QTest::newRow("info not a list") << QStringList{ok, path + R"(set=info:{"phone":"0311112222"})"} << before
                                     << "010-2345-6789"
                                     << "" << true;
    // The old entries are already gone when the bad element is met. The first number stays and is
    // chosen, but neither the later number nor the entry for adding one is reached.
    QTest::newRow("an element that is no object: those before it stay")
        << QStringList{ok,
                       path +
                           R"(set=info:[{"phone":"0311112222","defaultphone":"Y"},7,{"phone":"15881234"}])"}
        << QStringList{"발신번호선택", "031-111-2222"} << "031-111-2222"
        << "" << true;
    // No number is marked as the default in this answer, so the prompt at the top remains the
    // current entry.
    QTest::newRow("a phone that is no text")
        << QStringList{ok, path + R"(set=info:[{"phone":"0311112222"},{"phone":3112}])"}
        << QStringList{"발신번호선택", "031-111-2222"} << "발신번호선택"
        << "" << true;
    QTest::newRow("no connection") << QStringList{"none"} << before << "010-2345-6789"
                                   << "" << true;
}

void TestMessageEditor::senderListReload()
{
    QFETCH(QStringList, faults);
    QFETCH(QStringList, list);
    QFETCH(QString, current);
    QFETCH(QString, notice);
    QFETCH(bool, logged);
    // Declared for every case but started only when there are faults to serve. Otherwise the
    // reload goes to the shared service or to a closed port.
    StandInService faulty;
    if (!faults.isEmpty() && faults != QStringList{"none"}) {
        QStringList args;
        for (const QString &f : faults)
            args << QStringLiteral("--fault") << f;
        QVERIFY2(faulty.start(args), qPrintable(faulty.error()));
    }
    // The editor's session trusts both services' authorities.
    QTemporaryFile bundle;
    QVERIFY(bundle.open());
    for (const QString &ca : {m_service.caFile(), faulty.caFile()}) {
        QFile pem(ca);
        // The line break keeps the end of one certificate apart from the start of the next. A
        // service that was not started may have no file, and its empty name is passed over.
        if (!ca.isEmpty() && pem.open(QIODevice::ReadOnly))
            bundle.write(pem.readAll() + '\n');
    }
    // The program opens the file by its name, so buffered bytes must be on disk before the name is
    // handed on.
    bundle.flush();
    qputenv("PLUMORA_CA_FILE", bundle.fileName().toUtf8());
    // Declared after the service and the bundle, so it is destroyed before either of them.
    edtest::WindowsGone gone;
    ScriptedPrompts prompts;
    // The window opens while the address still points to the shared service. Every case therefore
    // starts from the same good list, and only the reload meets the fault.
    MainWindow *w = newMainWindow(m_reloadUsercode);
    MessagePanelLeft *p = editorOf(w);
    QCOMPARE(p->sender_combo->count(), 4);
    // Picks the number that is not the default, so that a list left alone can be told from one
    // that was loaded again.
    p->sender_combo->setCurrentIndex(2);
    QCOMPARE(p->sender_combo->currentText(), QStringLiteral("010-2345-6789"));

    if (faults == QStringList{"none"}) {
        // Listening without a port makes the system choose a free one. Once closed, that port
        // gives an address at which a connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there any more
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(port));
    } else if (!faults.isEmpty()) {
        qputenv("PLUMORA_HOME_URL", faulty.origin().toUtf8());
    }
    // Starts after the window is up, so that only messages of the reload are counted.
    LogCapture log;
    QTest::mouseClick(p->btn_refresh_sender, Qt::LeftButton);

    QCOMPARE(entries(p->sender_combo), list);
    QCOMPARE(p->sender_combo->currentText(), current);
    QCOMPARE(prompts.messages(), notice.isEmpty() ? QStringList() : notices({notice}));
    const QStringList critical = log.messages(LogLevel::Critical);
    QCOMPARE(critical.size(), logged ? 1 : 0);
    // The line must go on after the prefix, so a failure logged without its reason does not pass.
    if (logged)
        QVERIFY2(critical.first().startsWith(QStringLiteral("[ERR] 발신번호 불러오기 실패 : ")) &&
                     critical.first().size() > QStringLiteral("[ERR] 발신번호 불러오기 실패 : ").size(),
                 qPrintable(critical.first()));
    QCOMPARE(log.count(LogLevel::Error), 0);
}

void TestMessageEditor::saving_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("logged");
    const QString path = QStringLiteral("/flatformconn/mymsg.php:");
    const QString saved = QStringLiteral("문자내용이 저장되었습니다.");
    QTest::newRow("LMS") << QStringList() << "lms"
                         << "제목"
                         << "내용\n둘째 줄" << saved << true << false;
    // The title field is hidden on the SMS page but keeps its text, and that text is still sent
    // with the message.
    QTest::newRow("SMS sends the hidden title") << QStringList() << "sms"
                                                << "숨은 제목"
                                                << "내용" << saved << true << false;
    // Only a truly empty content is turned down. Blanks count as content and are sent as they are.
    QTest::newRow("blanks only are saved") << QStringList() << "sms"
                                           << ""
                                           << "   " << saved << true << false;
    QTest::newRow("empty content sends nothing") << QStringList() << "lms"
                                                 << "제목"
                                                 << ""
                                                 << "문자 내용이 없습니다." << false << false;
    // A refusal has a notice but no log entry. An HTTP error has neither, and an unreadable answer
    // has a log entry but no notice.
    QTest::newRow("refusal") << QStringList{path + "code=num:500"} << "sms"
                             << ""
                             << "내용"
                             << "문자내용 저장 실패" << true << false;
    QTest::newRow("HTTP 500 shows nothing") << QStringList{path + "status=500"} << "sms"
                                            << ""
                                            << "내용"
                                            << "" << true << false;
    QTest::newRow("not JSON is logged") << QStringList{path + "notjson"} << "sms"
                                        << ""
                                        << "내용"
                                        << "" << true << true;
}

void TestMessageEditor::saving()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, notice);
    QFETCH(bool, sent);
    QFETCH(bool, logged);
    QStringList args{QStringLiteral("--record-requests")};
    for (const QString &f : faults)
        args << QStringLiteral("--fault") << f;
    // Each case gets a fresh service, since faults are fixed at the start and the recorded
    // requests must be those of this case alone.
    StandInService service;
    QVERIFY2(service.start(args), qPrintable(service.error()));
    edtest::WindowsGone gone;
    const QString usercode = edtest::addAccount(service, QStringLiteral("saver"));
    QVERIFY(!usercode.isEmpty());
    // Has to come before the window is made, so that the program talks to this service. cleanup
    // later points it back to the shared one.
    service.exportEnvironment();
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(usercode, {}, QStringLiteral("lms"));
    MessagePanelLeft *p = editorOf(w);
    p->title_edit->setText(title);
    p->content_edit->setPlainText(content);
    // Title and content are filled in on the LMS page, where both fields are in use, and only then
    // is the case's page shown.
    w->main_content->load_widget(QStringLiteral("msg"), type);
    // Drops whatever came up while the window was being prepared, so that only the notices of the
    // save are compared.
    prompts.clear();
    LogCapture log;

    QTest::mouseClick(p->btn_save_msg, Qt::LeftButton);

    QCOMPARE(prompts.messages(), notice.isEmpty() ? QStringList() : notices({notice}));
    const auto forms = edtest::recordedForms(service, QStringLiteral("/flatformconn/mymsg.php"));
    if (sent) {
        QCOMPARE(forms.size(), 1);
        const QList<QPair<QString, QString>> expected{
            {"mode", "add"}, {"usercode", usercode}, {"title", title}, {"msg", content}};
        // Compares lists of pairs, so the order of the fields counts, and a field too many would
        // fail as well.
        QCOMPARE(forms.first(), expected);
    } else {
        QCOMPARE(forms.size(), 0);
    }
    const QStringList critical = log.messages(LogLevel::Critical);
    QCOMPARE(critical.size(), logged ? 1 : 0);
    if (logged)
        QVERIFY(critical.first().startsWith(QStringLiteral("[ERR] add_mymsg 실패 : ")));
}

void TestMessageEditor::activityResetsCountdown_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("reset");
    QTest::newRow("a key typed into the text") << "key in content" << true;
    QTest::newRow("a press in the text") << "press in content" << true;
    QTest::newRow("a press on the byte label") << "press on label" << true;
    QTest::newRow("a key in the title") << "key in title" << true;
    QTest::newRow("a press on the date field while reservation is off") << "press on date" << true;
    QTest::newRow("a mouse move") << "move in content" << false;
}

void TestMessageEditor::activityResetsCountdown()
{
    QFETCH(QString, what);
    QFETCH(bool, reset);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode, {}, QStringLiteral("lms"));
    MessagePanelLeft *p = editorOf(w);
    // Ticks are made by hand instead of waiting: 3600 - 100 = 3500, a value that cannot be
    // mistaken for a countdown just reset.
    for (int i = 0; i < 100; ++i)
        w->bottom_bar->tick();
    QCOMPARE(w->bottom_bar->remaining_seconds, 3500);

    // A text edit takes mouse events on its viewport but keys on the edit itself, so the two kinds
    // are sent to different widgets.
    QWidget *viewport = p->content_edit->viewport();
    if (what == "key in content")
        QTest::keyClick(p->content_edit, Qt::Key_A);
    else if (what == "press in content")
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(10, 10));
    else if (what == "press on label")
        QTest::mousePress(p->byte_label, Qt::LeftButton);
    else if (what == "key in title")
        QTest::keyClick(p->title_edit, Qt::Key_B);
    else if (what == "press on date")
        QTest::mousePress(p->date_edit, Qt::LeftButton);
    else
        QTest::mouseMove(viewport, QPoint(20, 20));

    // Any key or press brings the countdown back to its full 3600, even on a disabled field. A
    // bare mouse move leaves it at 3500.
    QCOMPARE(w->bottom_bar->remaining_seconds, reset ? 3600 : 3500);
    // The press on the date field counts as activity only: with reservation off it must not open a
    // calendar.
    QVERIFY(!p->calendar);
}

QTEST_MAIN(TestMessageEditor)
#include "test_message_editor.moc"
