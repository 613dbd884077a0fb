// Saved texts between the editor and the service's box in a real main window: a long text saved
// on the LMS page, put back on the SMS page (cut to its budget with the notice), saved again and
// found as a card of the box.
#include "lib/dialog/storage_dialog.h"
#include "pages_test_helpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

using pagestest::editorOf;

class TestPagesSavedTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void saveCutAndSaveAgain();

private:
    StandInService m_service;
};

namespace {

struct Card
{
    QString title, content, bytes;
};

// Opens "문자보관함", notes its cards and, when `inputCard` >= 0, presses that card's "입력".
ScriptedPrompts::DialogScript readBox(QList<Card> *cards, QString *total, int inputCard = -1,
                                      bool *openAfterInput = nullptr)
{
    return [=](QDialog &d) {
        auto *box = qobject_cast<StorageDialog *>(&d);
        if (!box)
            return int(QDialog::Rejected);
        box->show();
        for (const StorageItemWidget *card : box->cards())
            cards->append(
                {card->title_edit->text(), card->content_edit->toPlainText(), card->byte_label->text()});
        *total = box->totalnum->text();
        if (inputCard >= 0 && inputCard < box->cards().size()) {
            QTest::mouseClick(box->cards().at(inputCard)->btn_input, Qt::LeftButton);
            if (openAfterInput)
                *openAfterInput = box->isVisible();
        }
        return int(QDialog::Rejected);
    };
}

QString bytesLabel(int n)
{
    return QStringLiteral("<span style='color:red'>%1</span> bytes").arg(n);
}

} // namespace

void TestPagesSavedTexts::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
}

void TestPagesSavedTexts::cleanup()
{
    testhelp::deleteProgramWindows();
}

void TestPagesSavedTexts::saveCutAndSaveAgain()
{
    ScriptedPrompts prompts;
    MainWindow *w = pagestest::openPages(m_service, QStringLiteral("saver"), QStringLiteral("lms"));
    QVERIFY(w);
    MessagePanelLeft *left = editorOf(w);
    const QString saved = QStringLiteral("가나다라마바사아자차").repeated(6); // 120 bytes
    const QString cut = saved.left(45);                                       // 90 bytes

    // On the LMS page the whole text fits, and is saved with its title.
    left->title_edit->setText(QStringLiteral("보관 안내"));
    pagestest::commit(left->content_edit, saved);
    QCOMPARE(left->byte_label->text(), QStringLiteral("<span style='color:red'>120</span> / 2000 bytes"));
    QTest::mouseClick(left->btn_save_msg, Qt::LeftButton);
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(QStringLiteral("문자내용이 저장되었습니다."))});

    // On the SMS page "입력" puts it back; the editor cuts it to 90 bytes with its notice, the box
    // stays open.
    left->content_edit->clear();
    left->title_edit->clear();
    w->main_content->load_widget(QStringLiteral("msg"), QStringLiteral("sms"));
    QCOMPARE(left->panel_type, QStringLiteral("sms"));
    prompts.clear();
    QList<Card> cards;
    QString total;
    bool openAfterInput = false;
    prompts.pushDialog(readBox(&cards, &total, 0, &openAfterInput));
    QTest::mouseClick(left->btn_storage, Qt::LeftButton);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().content, saved);
    QCOMPARE(cards.first().bytes, bytesLabel(120));
    QCOMPARE(total, QStringLiteral("총 1 건"));
    QVERIFY(openAfterInput);
    QCOMPARE(left->content_edit->toPlainText(), cut);
    QCOMPARE(left->title_edit->text(), QStringLiteral("보관 안내"));
    QCOMPARE(left->byte_label->text(), QStringLiteral("<span style='color:red'>90</span> / 90 bytes"));
    QCOMPARE(prompts.messages(),
             QStringList{sendtest::notice(QStringLiteral("90 바이트를 초과할 수 없습니다."))});

    // Saved again (the hidden title with it), the cut text is the box's newest card.
    prompts.clear();
    QTest::mouseClick(left->btn_save_msg, Qt::LeftButton);
    QCOMPARE(prompts.messages(), QStringList{sendtest::notice(QStringLiteral("문자내용이 저장되었습니다."))});
    cards.clear();
    prompts.pushDialog(readBox(&cards, &total));
    QTest::mouseClick(left->btn_storage, Qt::LeftButton);
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards.at(0).title, QStringLiteral("보관 안내"));
    QCOMPARE(cards.at(0).content, cut);
    QCOMPARE(cards.at(0).bytes, bytesLabel(90));
    QCOMPARE(cards.at(1).content, saved);
    QCOMPARE(total, QStringLiteral("총 2 건"));
    QCOMPARE(left->content_edit->toPlainText(), cut); // opening the box leaves the editor alone
}

QTEST_MAIN(TestPagesSavedTexts)
#include "test_pages_saved_texts.moc"
