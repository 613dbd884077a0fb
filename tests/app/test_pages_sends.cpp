// Sends made the way a user makes them across the message pages, each found in the service's
// store exactly as the program's record writer makes it: an MMS whose only image went into the
// third slot through the image dialog, a merge send from a workbook with two ticked columns, and
// an advertising text holding a palette symbol and the name placeholder.
#include "config/cfg.h"
#include "core/sheet/sheet.h"
#include "core/text/send_record.h"
#include "lib/calendar.h"
#include "lib/checkboxheader.h"
#include "lib/dialog/preview_dialog.h"
#include "lib/dialog/symbol_palette_dialog.h"
#include "lib/mmsfileupload.h"
#include "lib/mytable.h"
#include "lib/thread.h"
#include "pages_test_helpers.h"
#include "ui/tabs/excel_merge_send.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using edtest::dayCell;
using pagestest::editorOf;

class TestPagesSends : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void mmsWithTheThirdSlotOnly();
    void mergeSendFromAWorkbook();
    void advertisingWithPaletteSymbol();
    void reservedAndSplitSend();

private:
    StandInService m_service;
    QTemporaryDir m_files;
};

namespace {

// Undashed, as the record holds the sender; the recipients' numbers in the same records are
// dashed, and the confirmation lines show this one as 010-2345-6789.
const QString kSender = QStringLiteral("01023456789");

// Returns the path on success and an empty string when saving fails, so the caller checks one
// value. The painter is a temporary that ends with its own statement, so the drawing is finished
// before the image is saved. At 640x480 the second colour covers the left 213 pixels.
QString writeJpeg(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QPainter(&image).fillRect(0, 0, size.width() / 3, size.height(), QColor(240, 200, 20));
    return image.save(path, "JPG", 90) ? path : QString();
}

// A file that can't be opened yields an empty array, the same as an empty file, so a comparison
// means something only when one side is known to have content.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// textCursor() returns a copy, so moving it has no effect on the editor until it is set back.
// Positions count characters, and a Hangul syllable is one.
void setCaret(QPlainTextEdit *edit, int position)
{
    QTextCursor c = edit->textCursor();
    c.setPosition(position);
    edit->setTextCursor(c);
}

// Ticks a merge column the way a user does: scrolled into view, a click on its header box.
void tickColumn(ExcelMergeTab *tab, int column)
{
    tab->table->scrollTo(tab->model->index(0, column));
    // The click goes to the viewport because a scroll-area widget such as the header gets its
    // mouse events there, and the box's rectangle is used in the same coordinates.
    QTest::mouseClick(tab->header->viewport(), Qt::LeftButton, {},
                      tab->header->checkBoxRect(column).center());
}


} // namespace

// Runs once before the tests. A failed check returns at once, so the environment is exported only
// after the service has started.
void TestPagesSends::initTestCase()
{
    registerWorkerTypes();
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start({QStringLiteral("--record-requests")}), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

// Qt Test calls this after each test function, including one that returned early on a failed
// check, so no window carries over into the next test.
void TestPagesSends::cleanup()
{
    testhelp::deleteProgramWindows();
}

// Follows one image from the file choice through the upload to the record, checking at each stage
// that it keeps its position in the third slot and the first two stay empty.
void TestPagesSends::mmsWithTheThirdSlotOnly()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("mms3"), QStringLiteral("mms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    QVERIFY(left->image_button->isVisible());
    const QString jpeg = writeJpeg(m_files.filePath(QStringLiteral("행사 사진.jpg")), QSize(640, 480));
    QVERIFY(!jpeg.isEmpty());

    // "이미지 첨부", slot 3 pressed, the file chosen; the dialog closed by its title-bar button.
    bool thumbnailDrawn = false;
    // Runs inside the click on the image button below, which is why its result can be checked
    // right after that click. Captures are by reference because the script itself queues a file
    // answer and reports back.
    prompts.pushDialog([&](QDialog &d) {
        auto *window = qobject_cast<ImageWindow *>(&d);
        if (!window)
            return int(QDialog::Rejected);
        // Queued before the press, since pressing the slot is what asks for a file.
        prompts.pushFile(jpeg);
        QTest::mousePress(window->thumb_frames.at(2)->label, Qt::LeftButton, {}, QPoint(40, 60));
        // A filled slot has lost its caption text, while the first slot still shows its own;
        // together they prove the picture went into the pressed slot alone.
        thumbnailDrawn = window->thumb_frames.at(2)->label->text().isEmpty() &&
                         window->thumb_frames.at(0)->label->text() == QStringLiteral("+ 이미지 1");
        // Rejected stands for the title-bar close. The image is kept all the same, as the path and
        // name checks after the click show.
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(left->image_button, Qt::LeftButton);
    QVERIFY(thumbnailDrawn);
    // Empty entries hold the places of the unused slots, so the index in the list is the slot
    // number less one.
    QCOMPARE(left->image_paths, (QStringList{QString(), QString(), jpeg}));
    const QString stored = left->filename.at(2);
    QVERIFY2(left->filename.at(0).isEmpty() && left->filename.at(1).isEmpty() && !stored.isEmpty(),
             qPrintable(left->filename.join(QLatin1Char('|'))));
    // The service holds the very bytes of the file under the name it answered.
    QCOMPARE(fileBytes(m_service.dataDir() + QStringLiteral("/images/") + stored), fileBytes(jpeg));

    left->title_edit->setText(QStringLiteral("행사"));
    pagestest::commit(left->content_edit, QStringLiteral("행사 사진을 보내드립니다"));
    QVERIFY(pagestest::pasteRecipients(prompts, panel->tab1, QStringLiteral("01011112222\n01033334444")));

    QStringList lines;
    QVERIFY(pagestest::sendConfirmed(prompts, panel, &lines));
    QCOMPARE(lines,
             (QStringList{QStringLiteral("[발송유형] <span style='color:red'>멀티발송</span>"),
                          QStringLiteral("[발송건수] <span style='color:red'>2</span>건"),
                          QStringLiteral("[발신번호] 010-2345-6789"), QStringLiteral("[발송이미지] 1 건")}));
    QVERIFY2(sendtest::noticeStartsWith(prompts.messages().last(),
                                        QStringLiteral("총 2 중 2 건이 발송 되었습니다.")),
             qPrintable(prompts.messages().last()));

    core::SendRecord expected;
    expected.msgtype = 3;
    expected.sendernum = kSender;
    expected.phone = QStringList{"010-1111-2222", "010-3333-4444"};
    // One entry per phone number, in the same order; recipients pasted without a name give empty
    // strings, not a shorter list.
    expected.name = QStringList{"", ""};
    expected.msgtitle = QStringLiteral("행사");
    expected.msgcontent = QStringLiteral("행사 사진을 보내드립니다");
    // The stored name from index 2 belongs in the third image field; the first two keep their
    // defaults, and the payload comparison would show a name that slipped into them.
    expected.imgfilename3 = stored;
    const pagestest::StoredJob job = pagestest::lastJob(m_service, QStringLiteral("mms3"));
    QCOMPARE(job.payload, core::serializeSendRecord(expected));
    QCOMPARE(job.messages.size(), 2);

    // The slots stay filled after the send.
    QCOMPARE(left->filename.at(2), stored);
}

// Takes a workbook through loading, column ticking, receiver choice, preview and send, then checks
// that the tab and the editor return to their state before the load.
void TestPagesSends::mergeSendFromAWorkbook()
{
    // A workbook as the program writes one (the address book's export): five rows, one of them
    // with a landline, one without a name.
    const QString book = m_files.filePath(QStringLiteral("적립금.xlsx"));
    // Fills the last field with an empty string for every row, so the second memo column exists in
    // the sheet but has no values.
    auto row = [](const char *top, const char *mid, const QString &name, const char *phone,
                  const char *memo) {
        return core::sheet::AddressRow{QString::fromUtf8(top),   QString::fromUtf8(mid),  name,
                                       QString::fromUtf8(phone), QString::fromUtf8(memo), QString()};
    };
    // The rows mix dashed and undashed mobile numbers, and both come out dashed in the record.
    // Amounts are text, so "3,000" keeps its comma in the merged message.
    core::sheet::writeAddressBook(book,
                                  {row("고객", "VIP", QStringLiteral("김하나"), "01011110001", "3,000"),
                                   row("고객", "일반", QStringLiteral("이두리"), "023456789", "1,500"),
                                   row("거래처", "", QStringLiteral("박세찬"), "010-1111-0003", "700"),
                                   row("", "", QString(), "01011110004", "200"),
                                   row("고객", "VIP", QStringLiteral("최다섯"), "01011110005", "10")},
                                  5);

    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("merge1"), QStringLiteral("lms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    MessagePanelRight *panel = sendtest::panelOf(w);
    ExcelMergeTab *tab = panel->tab2;
    pagestest::clickTab(panel, 1);
    QCOMPARE(panel->tab_index, 1);

    prompts.pushFile(book);
    QTest::mouseClick(tab->upload_btn, Qt::LeftButton);
    QVERIFY(tab->model);
    // The sheet starts with a running number that the address rows don't have, so the name is
    // column 3, the phone column 4 and the first memo column 5. The ticks below rely on these
    // indexes.
    QCOMPARE(tab->model->table().headings,
             (QStringList{"번호", "대분류", "중분류", "이름", "연락처", "메모1", "메모2"}));
    QCOMPARE(tab->model->rowCount(), 5);

    // Two columns ticked, each placeholder going in at the caret.
    left->title_edit->setText(QStringLiteral("적립금 안내"));
    left->content_edit->setPlainText(QStringLiteral("안녕하세요 님, 적립금은 점입니다."));
    // "안녕하세요 " is six characters, so the caret stands right before "님".
    setCaret(left->content_edit, 6);
    tickColumn(tab, 3);
    // Looked up afresh because the first placeholder has moved the text: "<<이름>>" adds six
    // characters, taking this spot from 14 to 20.
    setCaret(left->content_edit, left->content_edit->toPlainText().indexOf(QStringLiteral("점입니다")));
    tickColumn(tab, 5);
    const QString templ = QStringLiteral("안녕하세요 <<이름>>님, 적립금은 <<메모1>>점입니다.");
    QCOMPARE(left->content_edit->toPlainText(), templ);
    QCOMPARE(tab->model->checkedColumns(), (QVector<int>{3, 5}));
    QVERIFY(tab->header->isChecked(3) && tab->header->isChecked(5));
    QVERIFY(prompts.messages().isEmpty());

    // The receiver column: the landline's row goes.
    tab->receiver_combo->setCurrentIndex(5);
    // Entry 5 of the combo is sheet column 4, because one entry stands before the columns. Of the
    // five numbers only 023456789 is refused, which leaves four.
    QCOMPARE(prompts.messages(),
             QStringList{sendtest::notice(QStringLiteral(
                 "총 5건 중 4건이 입력되었습니다.<br />(잘못된 번호 : 1건, 중복 번호 : 0건\n)"))});
    QCOMPARE(panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>4</span>건"));

    // Sheet order without the landline's row. The row with no name gets an empty replacement, so
    // its greeting reads "안녕하세요 님".
    const QStringList merged{QStringLiteral("안녕하세요 김하나님, 적립금은 3,000점입니다."),
                             QStringLiteral("안녕하세요 박세찬님, 적립금은 700점입니다."),
                             QStringLiteral("안녕하세요 님, 적립금은 200점입니다."),
                             QStringLiteral("안녕하세요 최다섯님, 적립금은 10점입니다.")};

    // The preview shows the first three merged texts, over the count of all rows.
    QStringList samples, previewLines;
    prompts.pushDialog([&](QDialog &d) {
        if (auto *preview = qobject_cast<PreviewDialog *>(&d)) {
            for (const QPlainTextEdit *edit : preview->sample_edits)
                samples << edit->toPlainText();
            for (const QLabel *label : preview->info_labels)
                previewLines << label->text();
        }
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(panel->btn_preview, Qt::LeftButton);
    // Only three of the four merged texts have a sample, so the last one is checked through the
    // stored messages instead.
    QCOMPARE(samples, merged.mid(0, 3));
    QVERIFY(previewLines.contains(QStringLiteral("[발송건수] <span style='color:red'>4</span>건")));

    QVERIFY(pagestest::sendConfirmed(prompts, panel));
    QVERIFY2(sendtest::noticeStartsWith(prompts.messages().last(),
                                        QStringLiteral("총 4 중 4 건이 발송 되었습니다.")),
             qPrintable(prompts.messages().last()));

    core::SendRecord expected;
    expected.msgtype = 2;
    expected.sendernum = kSender;
    expected.phone = QStringList{"010-1111-0001", "010-1111-0003", "010-1111-0004", "010-1111-0005"};
    // Unlike the pasted sends, no names are set here: the names are already merged into the texts.
    // The record carries both the template and one finished text per phone, in matching order.
    expected.msgtitle = QStringLiteral("적립금 안내");
    expected.msgcontent = templ;
    expected.msgcontents = merged;
    const pagestest::StoredJob job = pagestest::lastJob(m_service, QStringLiteral("merge1"));
    QCOMPARE(job.payload, core::serializeSendRecord(expected));
    QCOMPARE(pagestest::messageField(job.messages, QStringLiteral("content")), merged);

    // Both tabs emptied; the placeholders are gone from the editor, the rest of the text stays.
    QVERIFY(!tab->model);
    // The one entry left is the one that stands before the columns.
    QCOMPARE(tab->receiver_combo->count(), 1);
    QVERIFY(!tab->header->isChecked(3) && !tab->header->isChecked(5));
    QCOMPARE(panel->tab1->model->rowCount(), 0);
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("안녕하세요 님, 적립금은 점입니다."));
    QCOMPARE(left->title_edit->text(), QStringLiteral("적립금 안내"));
    QCOMPARE(panel->status_label1->text(),
             QStringLiteral("발송대기 건수 : <span style='color:red'>0</span>건"));
}

// Checks how the symbol, the advertising marking and the name placeholder combine in one text, and
// that the placeholder is replaced per recipient only in the stored messages.
void TestPagesSends::advertisingWithPaletteSymbol()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("palette1"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    MessagePanelRight *panel = sendtest::panelOf(w);

    pagestest::commit(left->content_edit, QStringLiteral("봄맞이 할인"));
    bool palette = false;
    prompts.pushDialog([&palette](QDialog &d) {
        palette = qobject_cast<SpecialCharDialog *>(&d) != nullptr;
        // The symbol's button is found by its caption, and the loop stops at the first match so
        // that just one star is inserted.
        for (QPushButton *b : d.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("★")) {
                b->click();
                break;
            }
        }
        // Hands back the result the dialog already has, so whatever the button click did to it
        // stands.
        return d.result();
    });
    QTest::mouseClick(left->btn_special_char, Qt::LeftButton);
    QVERIFY(palette);
    QCOMPARE(left->content_edit->toPlainText(), QStringLiteral("봄맞이 할인★"));

    // The marking, then the name placeholder at the caret it leaves after "(광고)".
    QTest::mouseClick(left->chk_reject, Qt::LeftButton);
    QVERIFY(left->chk_reject->isChecked());
    // "(광고)" is four characters, so the name placeholder goes between the marking and the text.
    QCOMPARE(left->content_edit->textCursor().position(), 4);
    QTest::mouseClick(left->btn_insert_name, Qt::LeftButton);
    const QString optout = QStringLiteral("무료거부") + cfg::OPTOUT_NUMBER();
    // In the byte count Hangul and the star take two bytes each, while brackets, spaces, digits
    // and the line break take one: "봄맞이 할인" is 5 x 2 + 1 = 11.
    const QString content = QStringLiteral("(광고)[이름]봄맞이 할인★\n") + optout;
    QCOMPARE(left->content_edit->toPlainText(), content);
    // 6 + 6 + 11 + 2 + 1 + 8 + 10 bytes.
    QCOMPARE(left->byte_label->text(), QStringLiteral("<span style='color:red'>44</span> / 90 bytes"));
    QVERIFY(prompts.messages().isEmpty());

    // A tab separates the name from the number in a pasted line; the second line has a number only
    // and gets an empty name.
    QVERIFY(
        pagestest::pasteRecipients(prompts, panel->tab1, QStringLiteral("김민수\t01011112222\n01033334444")));
    QVERIFY(pagestest::sendConfirmed(prompts, panel));

    core::SendRecord expected;
    expected.sendernum = kSender;
    expected.phone = QStringList{"010-1111-2222", "010-3333-4444"};
    expected.name = QStringList{"김민수", ""};
    // The record keeps "[이름]" as typed. The stored messages checked below have it filled in, or
    // dropped for the recipient without a name.
    expected.msgcontent = content;
    const pagestest::StoredJob job = pagestest::lastJob(m_service, QStringLiteral("palette1"));
    QCOMPARE(job.payload, core::serializeSendRecord(expected));
    QCOMPARE(pagestest::messageField(job.messages, QStringLiteral("content")),
             (QStringList{QStringLiteral("(광고)김민수봄맞이 할인★\n") + optout,
                          QStringLiteral("(광고)봄맞이 할인★\n") + optout}));
    // The editor keeps the text and the box after the send.
    QCOMPARE(left->content_edit->toPlainText(), content);
    QVERIFY(left->chk_reject->isChecked());
}

// Sets a reservation and a split through the widgets, then checks both the record's fields and the
// times the service worked out from them.
void TestPagesSends::reservedAndSplitSend()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("reserve1"), QStringLiteral("sms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    MessagePanelRight *panel = sendtest::panelOf(w);

    // Reservation on; a press on the date field opens the calendar; next month, the 15th.
    QTest::mouseClick(left->chk_reserve, Qt::LeftButton, {}, QPoint(8, left->chk_reserve->height() / 2));
    QVERIFY(left->chk_reserve->isChecked());
    QTest::mousePress(left->date_edit, Qt::LeftButton);
    // Read after the press, and checked for null, because the press is what brings the calendar
    // up.
    CustomCalendarWidget *popup = left->calendar;
    QVERIFY(popup && popup->isVisible());
    QTest::mouseClick(popup->btn_next_month, Qt::LeftButton);
    // Only the year and month are used. addMonths shortens a day that doesn't exist, such as
    // January 31 to the end of February, and turns December into January of the next year; the
    // 15th exists in every month and keeps the reservation in the future.
    const QDate next = QDate::currentDate().addMonths(1);
    const QDate day(next.year(), next.month(), 15);
    QAbstractItemView *days = nullptr;
    // Gives the point of the 15th's cell and also sets the view that draws the days, whose
    // viewport must receive the click.
    const QPoint cell = dayCell(popup->calendar, 15, &days);
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, cell);
    const QString date = day.toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(left->date_edit->text(), date);
    QVERIFY(!popup->isVisible());
    // The rows of both combos match their values: index 9 is "09" and index 30 is "30" in the
    // record.
    left->hour_combo->setCurrentIndex(9);
    left->min_combo->setCurrentIndex(30);

    // Split: one recipient every five minutes.
    QTest::mouseClick(left->chk_split, Qt::LeftButton, {}, QPoint(8, left->chk_split->height() / 2));
    // Ticking the box enables the fields, so it has to come before the typing.
    QVERIFY(left->split_per_min->isEnabled());
    // Cleared first so that the typed digit replaces the field's content instead of joining it.
    left->split_per_min->clear();
    QTest::keyClicks(left->split_per_min, QStringLiteral("5"));
    left->split_per_person->clear();
    QTest::keyClicks(left->split_per_person, QStringLiteral("1"));

    pagestest::commit(left->content_edit, QStringLiteral("예약 안내입니다"));
    QVERIFY(pagestest::pasteRecipients(prompts, panel->tab1,
                                       QStringLiteral("01011112222\n01033334444\n01055556666")));
    QStringList lines;
    QVERIFY(pagestest::sendConfirmed(prompts, panel, &lines));
    // Skips the type, count and sender lines, which come first.
    QCOMPARE(lines.mid(3), (QStringList{QStringLiteral("[예약발송] %1 09시 30분 예약").arg(date),
                                        QStringLiteral("[분할발송] 5분간격으로 1명씩 전송")}));

    core::SendRecord expected;
    expected.sendernum = kSender;
    expected.phone = QStringList{"010-1111-2222", "010-3333-4444", "010-5555-6666"};
    expected.name = QStringList{"", "", ""};
    expected.msgcontent = QStringLiteral("예약 안내입니다");
    expected.reservcheck = QStringLiteral("Y");
    expected.reservdate = date;
    expected.reservhour = QStringLiteral("09");
    expected.reservmin = QStringLiteral("30");
    expected.splitcheck = QStringLiteral("Y");
    expected.splitmin = QStringLiteral("5");
    expected.splitman = QStringLiteral("1");
    const pagestest::StoredJob job = pagestest::lastJob(m_service, QStringLiteral("reserve1"));
    QCOMPARE(job.payload, core::serializeSendRecord(expected));
    QCOMPARE(job.job.value(QStringLiteral("reserved_at")).toString(), date + QStringLiteral(" 09:30:00"));
    // Each group of one starts five minutes after the one before: 09:30 + 0, 5 and 10 minutes.
    QCOMPARE(pagestest::messageField(job.messages, QStringLiteral("scheduled_at")),
             (QStringList{date + " 09:30:00", date + " 09:35:00", date + " 09:40:00"}));
}

// Supplies a main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestPagesSends)
#include "test_pages_sends.moc"
