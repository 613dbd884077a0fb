// The byte-budget trim on the program's editors: what the user sees and what the editor keeps.
#include "lib/func.h"
#include "support/scripted_prompts.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The syllable takes eight bytes, not the two of the syllables in the other rows, so it shows that
// a trim drops a whole character whatever its width.
const QString kDdom = QString(QChar(0xB620)); // eight bytes

// An editor with the text typed in, so that there is an undo history to lose.
void typeInto(QPlainTextEdit &edit, const QString &text)
{
    // Emptying through setPlainText also drops the undo history; insertPlainText then adds one
    // undoable step. Setting the text directly would leave no history, and the undo checks below
    // would prove nothing.
    edit.setPlainText(QString());
    edit.insertPlainText(text);
}

} // namespace

class TestByteBudget : public QObject
{
    Q_OBJECT

private slots:
    void getByteCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count"); // -1: nothing
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("warned");
        // One byte short of the 2000 limit, so the next character decides whether the text fits.
        const QString a1999 = QString(1999, QLatin1Char('a'));
        const QString a1995 = QString(1995, QLatin1Char('a'));
        QTest::newRow("ascii") << "abc" << 3 << "abc" << false;
        QTest::newRow("two syllables") << "한글" << 4 << "한글" << false;
        QTest::newRow("empty") << "" << 0 << "" << false;
        QTest::newRow("emoji: nothing, unchanged") << "안녕😀" << -1 << "안녕😀" << false;
        // 1999 + 2 is already over the limit before the emoji, yet nothing is cut and no warning
        // comes: a text that cannot be counted is not trimmed either.
        QTest::newRow("emoji past the limit: still unchanged")
            << a1999 + "가😀" << -1 << a1999 + "가😀" << false;
        QTest::newRow("exactly 2000") << a1999 + "a" << 2000 << a1999 + "a" << false;
        // 1999 + 2 = 2001. A cut at 2000 would split the syllable, so both its bytes go and 1999
        // remain.
        QTest::newRow("2001: the syllable goes") << a1999 + "가" << 1999 << a1999 << true;
        // 1995 + 8 = 2003. Five of the eight bytes would still fit, but the character goes as a
        // whole, back to 1995.
        QTest::newRow("2003: the composed syllable goes") << a1995 + kDdom << 1995 << a1995 << true;
    }
    void getByteCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, after);
        QFETCH(bool, warned);
        ScriptedPrompts prompts;
        QPlainTextEdit edit;
        typeInto(edit, text);
        QTextCursor caret = edit.textCursor();
        // Typing leaves the caret at the end, where a trim also puts it. Position 1, or 0 in an
        // empty text, makes the two outcomes distinguishable.
        caret.setPosition(qMin(1, text.size()));
        edit.setTextCursor(caret);
        const bool undoBefore = edit.document()->isUndoAvailable();
        QSignalSpy changed(&edit, &QPlainTextEdit::textChanged);

        const std::optional<int> result = get_byte_count(&edit);

        QCOMPARE(result, count < 0 ? std::optional<int>() : std::optional<int>(count));
        QCOMPARE(edit.toPlainText(), after);
        // The spy starts after the typing, so this covers the call alone: even a trim that
        // shortens the text emits no textChanged.
        QCOMPARE(changed.count(), 0);
        if (warned) {
            QCOMPARE(prompts.messages().size(), 1);
            QVERIFY(prompts.messages().first().contains(QStringLiteral("2000 바이트를 초과할 수 없습니다.")));
            QCOMPARE(edit.textCursor().position(), after.size());
            QVERIFY(!edit.document()->isUndoAvailable());
        } else {
            QVERIFY(prompts.shown().isEmpty());
            QCOMPARE(edit.textCursor().position(), qMin(1, text.size()));
            QCOMPARE(edit.document()->isUndoAvailable(), undoBefore);
        }
    }

    void smsBudgetOnTheContent()
    {
        // 150 bytes into 90: the cut falls inside a syllable, so 89 remain.
        ScriptedPrompts prompts;
        QPlainTextEdit edit;
        // The leading letter makes each syllable end at an odd count, 1 + 2n. 44 syllables give 89
        // bytes and a 45th would give 91, so no cut lands on 90.
        typeInto(edit, QStringLiteral("a") + QString(QStringLiteral("가")).repeated(75));
        const std::optional<int> count = apply_byte_budget(&edit, 90, byte_limit_warning(90));
        QCOMPARE(count, std::optional<int>(89));
        QCOMPARE(edit.toPlainText(), QStringLiteral("a") + QString(QStringLiteral("가")).repeated(44));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(prompts.messages().first().contains(QStringLiteral("90 바이트를 초과할 수 없습니다.")));
    }

    void titleBudgetOnALineEdit()
    {
        ScriptedPrompts prompts;
        QLineEdit title;
        // The maximum length counts characters, not bytes: 21 syllables pass it but take 42 bytes,
        // so the byte budget does the cutting. insert() is used because setText() would clear the
        // undo history checked next.
        title.setMaxLength(40);
        title.insert(QString(QStringLiteral("한")).repeated(21));
        QVERIFY(title.isUndoAvailable());
        title.setCursorPosition(0);
        QSignalSpy changed(&title, &QLineEdit::textChanged);
        const QString warning = QStringLiteral("제목은 40 바이트를 초과할 수 없습니다.");

        QCOMPARE(apply_byte_budget(&title, 40, warning), std::optional<int>(40));
        QCOMPARE(title.text(), QString(QStringLiteral("한")).repeated(20));
        QCOMPARE(title.cursorPosition(), 20);
        QVERIFY(!title.isUndoAvailable());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(prompts.messages().first().contains(warning));

        // Within the budget again: nothing happens.
        QCOMPARE(apply_byte_budget(&title, 40, warning), std::optional<int>(40));
        QCOMPARE(prompts.messages().size(), 1);
    }

    void nullEditorIsNothing()
    {
        QCOMPARE(get_byte_count(nullptr), std::optional<int>());
        // A bare nullptr has no editor type to choose by, hence the cast.
        QCOMPARE(apply_byte_budget(static_cast<QLineEdit *>(nullptr), 40, QString()), std::optional<int>());
    }

    void phoneNamesAreTheCoreRules()
    {
        QCOMPARE(format_phone_number(QStringLiteral("0212345678")), QStringLiteral("02-1234-5678"));
        // Despite its name the function returns the formatted number, here with the missing
        // leading 0 put back.
        QCOMPARE(isMobile(QStringLiteral("1012345678")), QStringLiteral("010-1234-5678"));
        // Both entries hold the same digits, with and without hyphens, so they count as one
        // number. The checks leave open which name survives.
        const QVector<core::RecipientPair> unique =
            get_unique_numbers({{QStringLiteral("Kim"), QStringLiteral("010-1111-2222")},
                                {QStringLiteral("Lee"), QStringLiteral("01011112222")}});
        QCOMPARE(unique.size(), 1);
        QCOMPARE(unique.first().number, QStringLiteral("01011112222"));
    }
};

QTEST_MAIN(TestByteBudget)
#include "test_byte_budget.moc"
