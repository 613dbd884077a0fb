// The paste box reading another program's clipboard on a worker: where the text goes, pastes
// asked for while it reads, the dialog closed meanwhile, nothing to read. Offscreen a test reader
// stands in for the platform's; built with PLUMORA_PASTE_X11 the same box reads the real X
// clipboard (xclip holding the text) under xcb.
#include "config/kor.h"
#include "core/sheet/held_paste.h"
#include "lib/clipboard_text.h"
#include "lib/dialog/paste_dialog.h"
#include "lib/font_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QtTest>

using clipboard_text::Answer;

namespace {

#ifndef PLUMORA_PASTE_X11
// A reader that waits until the test lets it answer, or until it is asked to stop.
struct HeldReader
{
    // Covers `answered` and `answer` together. The two atomics stay outside it, so the test thread
    // can read them without taking the lock.
    std::mutex mutex;
    std::condition_variable released;
    bool answered = false;
    Answer answer;
    std::atomic_int reads{0};
    std::atomic_bool sawCancel{false};

    // Puts the answer in place before raising the flag, both under the lock, so a woken reader
    // finds the two together. The flag is not lowered again: a second read through the same
    // HeldReader returns at once with the same answer, and a test that wants another read kept
    // open has to install a new one.
    void release(Answer a)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = std::move(a);
        answered = true;
        released.notify_all();
    }
};

// The reader's closure keeps its own shared_ptr, so the HeldReader lives on while a worker still
// waits in it, even when the test function that made it has returned.
void install(const std::shared_ptr<HeldReader> &held)
{
    clipboard_text::setReaderForTests([held](const std::atomic_bool &cancelled) {
        ++held->reads;
        std::unique_lock<std::mutex> lock(held->mutex);
        // Raising the cancel flag does not wake `released`, so the wait is cut into slices of 10
        // ms and the flag looked at between them. With an unbounded wait, a cancelled read would
        // sleep on until somebody called release().
        while (!held->answered) {
            if (cancelled) {
                held->sawCancel = true;
                Answer a;
                a.kind = Answer::Kind::Cancelled;
                return a;
            }
            held->released.wait_for(lock, std::chrono::milliseconds(10));
        }
        return held->answer;
    });
}

Answer textAnswer(const QString &text)
{
    Answer a;
    a.kind = Answer::Kind::Text;
    a.text = text;
    return a;
}
#endif

QString spreadsheetLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("이름%1\t010%2\r\n").arg(i).arg(10000000 + i);
    return text;
}

// Positions count characters, a line break being one: in "앞\n가운데\n뒤" 2 to 5 selects "가운데". The
// same value twice gives a bare cursor. Setting the plain text also empties the undo history, so
// an undo after the paste can go back to `before` and no further. textCursor() hands out a copy,
// hence the setTextCursor at the end.
void select(QPlainTextEdit *box, const QString &before, int from, int to)
{
    box->setPlainText(before);
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
}

// What Qt's own paste makes of the same box, `times` pastes of `text` from the clipboard.
QPlainTextEdit *referencePaste(const QString &before, int from, int to, const QString &text, int times = 1)
{
    // The box belongs to this function and lasts until the next call, which deletes it. A caller
    // must take what it needs from one result before asking for another.
    static KoreanPlainTextEdit *reference = nullptr;
    delete reference;
    reference = new KoreanPlainTextEdit;
    select(reference, before, from, to);
    // This takes the system clipboard over for the program itself. A test that reads another
    // program's clipboard must therefore have finished its read before it asks for a reference.
    QGuiApplication::clipboard()->setText(text);
    for (int i = 0; i < times; ++i)
        reference->paste();
    QGuiApplication::clipboard()->clear();
    return reference;
}

// A `how` other than the two key names goes to the menu. The menu's entry is found by its label;
// if no entry bears it, nothing is triggered here, and the caller notices because the dialog is
// not reading.
void askToPaste(PasteDialog &dialog, const QString &how)
{
    if (how == QLatin1String("ctrl+v")) {
        QTest::keyClick(dialog.text_edit, Qt::Key_V, Qt::ControlModifier);
    } else if (how == QLatin1String("shift+insert")) {
        QTest::keyClick(dialog.text_edit, Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        std::unique_ptr<QMenu> menu(dialog.text_edit->createKoreanContextMenu());
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("붙여넣기"))
                action->trigger();
        }
    }
}

} // namespace

// The build decides which half of the slots exists: the ones with a test reader, or the ones that
// need a real X clipboard. A slot ending in `_data` fills the rows for the test of the same name,
// and cleanup() runs after each row, not only after each test.
class TestPasteClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
#ifndef PLUMORA_PASTE_X11
    void goesWhereQtsPasteWould_data();
    void goesWhereQtsPasteWould();
    void pastesAskedForWhileReading();
    void closedWhileReading();
    void nothingRead_data();
    void nothingRead();
    void withoutReaderQtReads();
#else
    void throughTheXClipboard_data();
    void throughTheXClipboard();
    void ownClipboardReadAtOnce();
#endif
};

void TestPasteClipboard::initTestCase()
{
    // The program's own fonts, as it sets them at start.
    FontManager::instance();
    QApplication::setFont(FontManager::get_font(12));
}

// The order matters. The reader is taken away first, so no later paste gets it; then the pool is
// waited for, so no worker outlives its test; then deletions still pending are carried out.
// waitForDone() has no time limit here: a reader neither released nor told to stop would hang the
// run at this point.
void TestPasteClipboard::cleanup()
{
    clipboard_text::setReaderForTests({});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QGuiApplication::clipboard()->clear();
}

#ifndef PLUMORA_PASTE_X11

void TestPasteClipboard::goesWhereQtsPasteWould_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("clipboard");
    // The first three rows end their lines in \r\n, \n and a lone \r, so the comparison with Qt's
    // paste covers all three kinds of break.
    QTest::newRow("Ctrl+V at the cursor") << "ctrl+v"
                                          << "앞뒤" << 1 << 1 << "가\t010-1234-5678\r\n";
    QTest::newRow("Shift+Insert over a selection")
        << "shift+insert"
        << "앞\n가운데\n뒤" << 2 << 5 << "나\t01012345678\n다\t01087654321";
    QTest::newRow("the menu's paste into the empty box") << "menu"
                                                         << "" << 0 << 0 << "01011112222\r";
    QTest::newRow("25,000 lines, held") << "ctrl+v"
                                        << "" << 0 << 0 << spreadsheetLines(25000);
    QTest::newRow("held, over a selection") << "menu"
                                            << "앞\n뒤" << 1 << 2 << spreadsheetLines(21000);
    // A QString takes two bytes a character, so 600,000 characters are 1,200,000 bytes: the text
    // is long by its size although it has a single line.
    QTest::newRow("a megabyte and more of one line, held")
        << "shift+insert"
        << "" << 0 << 0 << QString(600000, QLatin1Char('7'));
}

void TestPasteClipboard::goesWhereQtsPasteWould()
{
    QFETCH(QString, how);
    QFETCH(QString, before);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboard);
    auto held = std::make_shared<HeldReader>();
    install(held);
    PasteDialog dialog;
    select(dialog.text_edit, before, from, to);
    askToPaste(dialog, how);

    // Reading: nothing in yet, the box read-only, "적용하기" waiting; typing is held off too.
    QVERIFY(dialog.isReading());
    QVERIFY(dialog.text_edit->isReadOnly());
    QVERIFY(!dialog.btn_apply->isEnabled());
    QTest::keyClicks(dialog.text_edit, QStringLiteral("x"));
    QCOMPARE(dialog.text_edit->toPlainText(), before);

    held->release(textAnswer(clipboard));
    // The answer reaches the dialog through the event loop, so the test has to keep events running
    // here rather than block.
    QTRY_VERIFY(!dialog.isReading());
    QVERIFY(dialog.btn_apply->isEnabled());
    QCOMPARE(held->reads.load(), 1);
    const QPlainTextEdit *reference = referencePaste(before, from, to, clipboard);
    const QString want = reference->toPlainText();
    // Which of the two outcomes is right depends on the whole text after the paste, with what
    // stood around it, and not on the clipboard alone. A held paste ends the test early: its
    // cursor and undo are not compared.
    if (core::sheet::isHeldPaste(want)) {
        QVERIFY(dialog.isHolding());
        // QVERIFY reports just the expression when it fails, where QCOMPARE would print from these
        // very long texts.
        QVERIFY(dialog.get_pasted_text() == want);
        return;
    }
    QVERIFY(!dialog.isHolding());
    QVERIFY(!dialog.text_edit->isReadOnly());
    QCOMPARE(dialog.get_pasted_text(), want);
    QCOMPARE(dialog.text_edit->textCursor().position(), reference->textCursor().position());
    // One step undoes the paste.
    dialog.text_edit->undo();
    // In the rows with a selection the one step must do two things: take the new text out and put
    // the replaced text back.
    QCOMPARE(dialog.text_edit->toPlainText(), before);
}

void TestPasteClipboard::pastesAskedForWhileReading()
{
    // Two more pastes while the first reads: one read, three pastes of its text, as three
    // Ctrl+V waiting in the queue behind Qt's own read would have given.
    auto held = std::make_shared<HeldReader>();
    install(held);
    PasteDialog dialog;
    select(dialog.text_edit, QStringLiteral("앞뒤"), 1, 1);
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    askToPaste(dialog, QStringLiteral("shift+insert"));
    askToPaste(dialog, QStringLiteral("menu"));
    const QString text = QStringLiteral("가\t01012345678\n");
    held->release(textAnswer(text));
    QTRY_VERIFY(!dialog.isReading());
    QCOMPARE(held->reads.load(), 1);
    // The three pastes follow one another at the moving cursor: "앞", then the line
    // "가\t01012345678\n" three times, then "뒤".
    QCOMPARE(dialog.get_pasted_text(), referencePaste(QStringLiteral("앞뒤"), 1, 1, text, 3)->toPlainText());

    // The next paste reads afresh.
    auto again = std::make_shared<HeldReader>();
    // The first reader is already answered and would not wait, so a fresh one keeps this second
    // read open long enough to be seen.
    install(again);
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    QVERIFY(dialog.isReading());
    again->release(textAnswer(QStringLiteral("z")));
    QTRY_VERIFY(!dialog.isReading());
    // The third paste ended in a line break and left the cursor at the start of the last line,
    // right before "뒤". The "z" therefore lands between that break and "뒤".
    QVERIFY(dialog.get_pasted_text().contains(QStringLiteral("\nz뒤")));
}

void TestPasteClipboard::closedWhileReading()
{
    // The dialog goes while the worker reads: the read is asked to stop, and its answer, whenever
    // it comes, touches nothing of the dialog.
    auto held = std::make_shared<HeldReader>();
    install(held);
    auto *dialog = new PasteDialog;
    dialog->show();
    askToPaste(*dialog, QStringLiteral("ctrl+v"));
    QVERIFY(dialog->isReading());
    // The dialog is the timer's context object, so the call runs from the event loop and is
    // dropped if the dialog has gone by then.
    QTimer::singleShot(0, dialog, &QDialog::reject);
    QTRY_VERIFY(!dialog->isVisible());
    delete dialog;
    // The worker sees the flag only at its next 10 ms look, which may be after the delete has
    // returned, so this is retried instead of checked once.
    QTRY_VERIFY(held->sawCancel.load());

    // A reader that does not look at the flag answers after the dialog is gone.
    auto late = std::make_shared<HeldReader>();
    clipboard_text::setReaderForTests([late](const std::atomic_bool &) {
        std::unique_lock<std::mutex> lock(late->mutex);
        late->released.wait(lock, [&] { return late->answered; });
        return late->answer;
    });
    dialog = new PasteDialog;
    askToPaste(*dialog, QStringLiteral("menu"));
    QVERIFY(dialog->isReading());
    delete dialog;
    // The release must come before waitForDone(): this reader has no time limit and ignores the
    // flag, so the other order would block for good.
    late->release(textAnswer(spreadsheetLines(30000)));
    QThreadPool::globalInstance()->waitForDone();
    // Gives an answer posted to the interface thread time to be delivered. Nothing is compared
    // after this; the test passes by getting through without touching the deleted dialog.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestPasteClipboard::nothingRead_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("nothing on the clipboard") << int(Answer::Kind::NoText);
    QTest::newRow("the holder never answered") << int(Answer::Kind::Failed);
    QTest::newRow("stopped") << int(Answer::Kind::Cancelled);
}

void TestPasteClipboard::nothingRead()
{
    QFETCH(int, kind);
    auto held = std::make_shared<HeldReader>();
    install(held);
    PasteDialog dialog;
    select(dialog.text_edit, QStringLiteral("앞뒤"), 0, 1);
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    Answer a;
    a.kind = Answer::Kind(kind);
    // The error text is set for all three kinds alike, so the comparisons below also show that it
    // does not end up in the box.
    a.error = QStringLiteral("the clipboard's holder did not answer in time");
    held->release(a);
    QTRY_VERIFY(!dialog.isReading());
    // The box as it was, editable, the selection still there to type over.
    QCOMPARE(dialog.get_pasted_text(), QStringLiteral("앞뒤"));
    QVERIFY(!dialog.text_edit->isReadOnly());
    QVERIFY(dialog.btn_apply->isEnabled());
    QCOMPARE(dialog.text_edit->textCursor().selectedText(), QStringLiteral("앞"));
    QTest::keyClicks(dialog.text_edit, QStringLiteral("x"));
    QCOMPARE(dialog.get_pasted_text(), QStringLiteral("x뒤"));
}

void TestPasteClipboard::withoutReaderQtReads()
{
    // A reader that cannot reach its clipboard hands the paste back to Qt; offscreen there is no
    // reader at all and Qt reads at once.
    QGuiApplication::clipboard()->setText(QStringLiteral("01012345678"));
    auto held = std::make_shared<HeldReader>();
    install(held);
    PasteDialog dialog;
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    // An Answer left as it is made, with no kind set by the test, is the one that sends the dialog
    // to Qt's clipboard. Both pastes asked for are carried out from there, so the eleven digits
    // stand twice.
    held->release(Answer{});
    QTRY_VERIFY(!dialog.isReading());
    QCOMPARE(dialog.get_pasted_text(), QStringLiteral("0101234567801012345678"));

    // An empty function removes the test reader. The next paste is then finished inside the key
    // press itself, which is why isReading() is checked with no wait, and the number stands a
    // third time.
    clipboard_text::setReaderForTests({});
    QVERIFY(!clipboard_text::readsOnWorker());
    askToPaste(dialog, QStringLiteral("shift+insert"));
    QVERIFY(!dialog.isReading());
    QCOMPARE(dialog.get_pasted_text(), QStringLiteral("010123456780101234567801012345678"));
}

#else

void TestPasteClipboard::throughTheXClipboard_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("a few lines") << QStringLiteral("가\t010-1234-5678\r\n나\t01087654321");
    // At up to 26 bytes of UTF-8 a line this comes to about 7.7 million bytes.
    QTest::newRow("300,000 lines, in pieces, held") << spreadsheetLines(300000);
}

void TestPasteClipboard::throughTheXClipboard()
{
    QFETCH(QString, clipboard);
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs QT_QPA_PLATFORM=xcb");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "needs xclip");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(clipboard.toUtf8());
    file.close();
    QProcess xclip;
    // With -quiet xclip stays in the foreground instead of leaving a child behind, so the process
    // started here is the one holding the clipboard, and kill() below reaches it.
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    QVERIFY(xclip.waitForStarted());
    // xclip has the clipboard once Qt no longer holds it.
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard() &&
                                 QGuiApplication::clipboard()->text() == clipboard,
                             10000);

    PasteDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    select(dialog.text_edit, QStringLiteral("앞뒤"), 1, 1);
    QVERIFY(clipboard_text::readsOnWorker());
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    QVERIFY(dialog.isReading());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isReading(), 10000);
    // Made only now, because referencePaste() sets the clipboard itself and so takes it away from
    // xclip.
    const QString want = referencePaste(QStringLiteral("앞뒤"), 1, 1, clipboard)->toPlainText();
    QCOMPARE(dialog.isHolding(), core::sheet::isHeldPaste(want));
    QVERIFY(dialog.get_pasted_text() == want);
    xclip.kill();
    xclip.waitForFinished();
}

void TestPasteClipboard::ownClipboardReadAtOnce()
{
    // What the program copied itself Qt hands over at once: no worker.
    QGuiApplication::clipboard()->setText(QStringLiteral("01012345678"));
    // Owning the clipboard is what makes readsOnWorker() false in this build, so the test waits
    // for it before checking that.
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    QVERIFY(!clipboard_text::readsOnWorker());
    PasteDialog dialog;
    askToPaste(dialog, QStringLiteral("ctrl+v"));
    QVERIFY(!dialog.isReading());
    QCOMPARE(dialog.get_pasted_text(), QStringLiteral("01012345678"));
}

#endif

// The class is declared in a .cpp, so its generated meta-object code has to be included below;
// without it the program would not link.
QTEST_MAIN(TestPasteClipboard)
#include "test_paste_clipboard.moc"
