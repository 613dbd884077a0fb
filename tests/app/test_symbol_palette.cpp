// The special-character palette: its 100 symbols and grid, and a click inserting at the editor's
// caret with the editor's budget running as for typing.
#include "core/text/euckr.h"
#include "editor_test_helpers.h"
#include "lib/dialog/symbol_palette_dialog.h"
#include "lib/font_manager.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QtTest>

using edtest::countLabel;
using edtest::editorOf;
using edtest::newMainWindow;

class TestSpecialChars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void palette();
    void insert_data();
    void insert();
    void frozenUntilRemoved();

private:
    StandInService m_service;
    // Set by initTestCase; insert and frozenUntilRemoved build their main windows from it.
    QString m_usercode;
};

namespace {

// Clicks the palette button of `symbol` (its first copy), or closes the palette when it is empty.
ScriptedPrompts::DialogScript clickSymbol(const QString &symbol, bool *wasPalette)
{
    // The symbol is copied, but the flag is only pointed to, so the caller's bool must live until
    // the dialog has run.
    return [symbol, wasPalette](QDialog &dialog) {
        *wasPalette = qobject_cast<SpecialCharDialog *>(&dialog) != nullptr;
        if (symbol.isEmpty()) {
            dialog.reject();
            return dialog.result();
        }
        // Stops at the first match because a few symbols have two buttons; going on would click
        // the second copy as well.
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            if (b->text() == symbol) {
                b->click();
                break;
            }
        }
        return dialog.result();
    };
}

} // namespace

void TestSpecialChars::initTestCase()
{
    QApplication::setFont(FontManager::get_font(12)); // as the program's start sets it
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.exportEnvironment();
    m_usercode = edtest::addAccount(m_service, QStringLiteral("palette"));
    QVERIFY(!m_usercode.isEmpty());
}

void TestSpecialChars::cleanup()
{
    testhelp::deleteProgramWindows();
}

void TestSpecialChars::palette()
{
    QPlainTextEdit editor;
    SpecialCharDialog dialog(&editor);
    QCOMPARE(dialog.editor, &editor);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Plumora 특수문자 입력"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(dialog.isModal());
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(dialog.minimumSize(), QSize(400, 400));
    QCOMPARE(dialog.maximumSize(), QSize(400, 400));

    const QStringList &chars = dialog.special_chars;
    QCOMPARE(chars.size(), 100);
    QCOMPARE(chars.mid(0, 10).join(QString()), QStringLiteral("★☆●○■□▲△▼▽"));
    QCOMPARE(chars.mid(90, 10).join(QString()), QStringLiteral("⇔∂∇≪≫∝∵∴⊿∟"));
    // Four symbols stand twice, each copy a button of its own.
    QCOMPARE(QSet<QString>(chars.begin(), chars.end()).size(), 96);
    // Positions in the list: 39 and 90 both hold ⇔, 62 and 96 both hold ∵. With 100 entries and 96
    // distinct ones, these four pairs account for every repeat.
    for (const auto &[first, second] : {std::pair{39, 90}, {61, 97}, {62, 96}, {66, 92}})
        QCOMPARE(chars.at(first), chars.at(second));
    // Exactly these twelve have no EUC-KR form.
    QString unencodable;
    // A length of 0 means that the symbol has no EUC-KR form. Symbols are gathered in list order,
    // so the comparison fixes their order too.
    for (const QString &c : chars) {
        if (core::euckr::charLength(c.at(0).unicode()) == 0)
            unencodable += c;
    }
    QCOMPARE(unencodable, QStringLiteral("♦〒☛☚☀☁©≈∅¬⊿∟"));

    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 5);
    QCOMPARE(grid->count(), 100);
    // Items are numbered in the order they were added, which need not follow the rows, so the
    // position is asked of the grid: row 3, column 9 must show symbol 39.
    for (int i = 0; i < grid->count(); ++i) {
        auto *button = qobject_cast<QPushButton *>(grid->itemAt(i)->widget());
        QVERIFY(button);
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        QCOMPARE(button->text(), chars.at(row * 10 + column));
        QCOMPARE(button->size(), QSize(30, 30));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }
}

void TestSpecialChars::insert_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("symbol"); // "" closes the palette by its title bar
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("notice");
    const QString a90(90, QLatin1Char('a'));
    // 가, 나 and ★ take two EUC-KR bytes each, hence 6. An anchor equal to the caret means no
    // selection.
    QTest::newRow("between two syllables") << "가나" << 1 << 1 << "★"
                                           << "가★나" << 6 << false;
    // Positions 6 to 11 select "world"; "hello " is 6 bytes and ※ adds 2, giving 8.
    QTest::newRow("over a selected word") << "hello world" << 6 << 11 << "※"
                                          << "hello ※" << 8 << false;
    QTest::newRow("a symbol without a form: the count stays") << "가나" << 2 << 2 << "♦"
                                                              << "가나♦" << 4 << false;
    QTest::newRow("closed by its title bar") << "가나" << 1 << 1 << ""
                                             << "가나" << 4 << false;
    // The symbol would make 92 bytes, so it is cut off again and the notice appears.
    QTest::newRow("at the end of 90 bytes") << a90 << 90 << 90 << "★" << a90 << 90 << true;
    // The surplus is cut from the end of the text, not at the caret: 2 bytes of ★ and 88 letters
    // make 90.
    QTest::newRow("at the start of 90 bytes") << a90 << 0 << 0 << "★"
                                              << "★" + a90.left(88) << 90 << true;
}

void TestSpecialChars::insert()
{
    QFETCH(QString, before);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, symbol);
    QFETCH(QString, after);
    QFETCH(int, count);
    QFETCH(bool, notice);
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->content_edit->setPlainText(before);
    // textCursor() returns a copy, so the selection takes effect only through setTextCursor. The
    // first setPosition moves both ends; KeepAnchor then moves the caret alone.
    QTextCursor cursor = p->content_edit->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    p->content_edit->setTextCursor(cursor);
    // Drops whatever was prompted while the window was built, so the counts below start at the
    // palette.
    prompts.clear();
    bool wasPalette = false;
    prompts.pushDialog(clickSymbol(symbol, &wasPalette));
    // Gives the focus a known starting place, so the last check can tell whether it moved.
    p->btn_special_char->setFocus();

    QTest::mouseClick(p->btn_special_char, Qt::LeftButton);

    QVERIFY(wasPalette);
    QCOMPARE(prompts.shown().first().title, QStringLiteral("Plumora 특수문자 입력"));
    QCOMPARE(p->content_edit->toPlainText(), after);
    QCOMPARE(p->byte_label->text(), countLabel(count, 90));
    QCOMPARE(prompts.messages(),
             notice ? QStringList{custom_warning_html(QStringLiteral("90 바이트를 초과할 수 없습니다."))}
                    : QStringList());
    // With a notice, the two prompts are the palette and the byte-limit message.
    QCOMPARE(prompts.shown().size(), notice ? 2 : 1); // one symbol per opening
    // Typing goes on in the text after a symbol; a closed palette leaves the focus where it was.
    QWidget *const focused = symbol.isEmpty() ? static_cast<QWidget *>(p->btn_special_char) : p->content_edit;
    QCOMPARE(w->focusWidget(), focused);
}

// While a symbol without an EUC-KR form is in the text, the byte label keeps its last value; once
// the symbol is gone, the label counts the whole text again.
void TestSpecialChars::frozenUntilRemoved()
{
    ScriptedPrompts prompts;
    MainWindow *w = newMainWindow(m_usercode);
    MessagePanelLeft *p = editorOf(w);
    p->content_edit->setPlainText(QStringLiteral("가나"));
    p->content_edit->moveCursor(QTextCursor::End);
    bool wasPalette = false;
    prompts.pushDialog(clickSymbol(QStringLiteral("☀"), &wasPalette));
    p->open_special_char_dialog();
    QCOMPARE(p->content_edit->toPlainText(), QStringLiteral("가나☀"));

    // The encodable text is now 6 bytes long, yet the label must still say 4.
    edtest::typeText(p->content_edit, QStringLiteral("다"));
    QCOMPARE(p->byte_label->text(), countLabel(4, 90));
    // Puts the caret between ☀ and 다, so Backspace removes the symbol and leaves three syllables
    // of two bytes, 6 in all.
    p->content_edit->moveCursor(QTextCursor::Left);
    QTest::keyClick(p->content_edit, Qt::Key_Backspace);
    QCOMPARE(p->content_edit->toPlainText(), QStringLiteral("가나다"));
    QCOMPARE(p->byte_label->text(), countLabel(6, 90));
}

QTEST_MAIN(TestSpecialChars)
#include "test_symbol_palette.moc"
