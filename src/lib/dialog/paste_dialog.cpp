#include "lib/dialog/paste_dialog.h"

#include "config/kor.h"
#include "config/logger.h"
#include "core/sheet/held_paste.h"
#include "lib/accessibility.h"
#include "lib/clipboard_text.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The box a spreadsheet's cells are pasted into. Qt's own paste builds the text in a document of
// its own and then copies that into the box; typed straight in at the cursor it is the same text,
// the same single undo step, in less than half the time. A paste that would make the box long is
// handed to the dialog to hold instead.
//
// When another program holds the clipboard, Qt would read it on this thread and wait for all of it
// (a million lines through X: a fifth of a second and more); the box reads it on a worker instead,
// read-only meanwhile, and then puts it where Qt's paste would have, at the cursor of the moment
// the paste was asked for. Pastes asked for during the read follow it, as queued keys would.
class PasteTextBox final : public KoreanPlainTextEdit
{
public:
    explicit PasteTextBox(PasteDialog *dialog)
        : KoreanPlainTextEdit(dialog)
        , m_dialog(dialog)
    {}

    ~PasteTextBox() override
    {
        if (m_reading)
            m_reading->store(true);
    }

    bool isReading() const { return bool(m_reading); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        try {
            if (event->matches(QKeySequence::Paste) && (m_reading || !isReadOnly())) {
                pasteClipboard();
                event->accept();
                return;
            }
            KoreanPlainTextEdit::keyPressEvent(event);
        } catch (const std::exception &e) {
            logger().error(QStringLiteral("붙여넣기 오류 : ") + QString::fromUtf8(e.what()));
        }
    }

    void pasteClipboard() override
    {
        if (m_reading) {
            ++m_queued;
            return;
        }
        if (isReadOnly())
            return;
        if (!clipboard_text::readsOnWorker()) {
            paste();
            return;
        }
        m_queued = 1;
        m_at = textCursor();
        setReadOnly(true);
        m_dialog->setReading(true);
        // Into an empty box a long paste is held as it is read: the worker makes the box's text
        // of it and its face, so that the window only shows them.
        auto prepared = std::make_shared<Prepared>();
        std::function<void(clipboard_text::Answer &)> prepare;
        if (document()->isEmpty()) {
            prepare = [prepared](clipboard_text::Answer &answer) {
                // Shorter than the line limit it cannot be held; a paste not held goes in as read.
                if (answer.text.size() < std::min(core::sheet::kHeldPasteLines, core::sheet::kHeldPasteChars))
                    return;
                QString box = core::sheet::asBoxText(answer.text);
                if (!core::sheet::isHeldPaste(box))
                    return;
                prepared->preview = core::sheet::heldPreview(box);
                prepared->held = true;
                answer.text = std::move(box);
            };
        }
        m_reading = clipboard_text::start(
            this, std::move(prepare), [this, prepared](const clipboard_text::Answer &answer) {
                try {
                    pasteRead(answer, *prepared);
                } catch (const std::exception &e) {
                    logger().error(QStringLiteral("붙여넣기 오류 : ") + QString::fromUtf8(e.what()));
                }
            });
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        try {
            insertPasted(source);
        } catch (const std::exception &e) {
            logger().error(QStringLiteral("붙여넣기 오류 : ") + QString::fromUtf8(e.what()));
        }
    }

private:
    void insertPasted(const QMimeData *source)
    {
        if (isReadOnly() || !source)
            return;
        const QString text = source->text();
        if (document()->characterCount() + text.size() >=
            std::min(core::sheet::kHeldPasteLines, core::sheet::kHeldPasteChars)) {
            // The whole box as it would read after the paste; the box's own part is short.
            QString whole;
            if (document()->isEmpty()) {
                whole = core::sheet::asBoxText(text);
            } else {
                const QString box = toPlainText();
                const QTextCursor cursor = textCursor();
                whole = core::sheet::asBoxText(box.left(cursor.selectionStart()) + text);
                whole += box.mid(cursor.selectionEnd());
            }
            if (core::sheet::isHeldPaste(whole)) {
                m_dialog->holdText(whole);
                return;
            }
        }
        if (!text.isNull()) {
            QTextCursor cursor = textCursor();
            cursor.insertText(text);
            setTextCursor(cursor);
        }
        ensureCursorVisible();
    }

    struct Prepared
    {
        bool held = false; // the answer's text is the box's text, to be held; `preview` its face
        QString preview;
    };

    void pasteRead(const clipboard_text::Answer &answer, const Prepared &prepared)
    {
        using Kind = clipboard_text::Answer::Kind;
        m_reading.reset();
        const int times = std::exchange(m_queued, 0);
        setReadOnly(false);
        m_dialog->setReading(false);
        setTextCursor(m_at);
        m_at = QTextCursor();
        switch (answer.kind) {
        case Kind::Text: {
            if (prepared.held && document()->isEmpty()) {
                // What the paste into the empty box holds; pastes after it find the box read-only.
                m_dialog->holdText(answer.text, prepared.preview);
                break;
            }
            QMimeData data;
            data.setText(answer.text);
            for (int i = 0; i < times; ++i)
                insertFromMimeData(&data);
            break;
        }
        case Kind::NotAvailable:
            for (int i = 0; i < times; ++i)
                paste();
            break;
        case Kind::Failed:
            logger().warning(QStringLiteral("클립보드를 읽지 못했습니다 : ") + answer.error);
            break;
        case Kind::NoText:
        case Kind::Cancelled:
            break;
        }
    }

    PasteDialog *m_dialog;
    std::shared_ptr<std::atomic_bool> m_reading; // the read under way, its cancel flag
    int m_queued = 0;                            // pastes asked for since it began
    QTextCursor m_at;                            // where they go
};

} // namespace

PasteDialog::PasteDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Plumora 엑셀 붙여넣기"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(400, 300);

    auto *hint = new QLabel(QStringLiteral("엑셀에서 복사한 내용을 붙여넣으세요 "
                                           "<span style='color:blue'>(이름 + 전화번호 또는 전화번호)</span>"),
                            this);
    hint->setTextFormat(Qt::RichText);
    text_edit = new PasteTextBox(this);
    // The bar is there from the start: when it appears the box narrows and lays out every line
    // anew, which for a paste of a million lines holds the window half a second and keeps a
    // quarter of a gigabyte of line layouts.
    text_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    a11y::setAccessible(text_edit, QStringLiteral("붙여넣을 내용"),
                        QStringLiteral("이름 + 전화번호 또는 전화번호"));
    a11y::tabMovesFocus(text_edit);

    btn_apply = new QPushButton(QStringLiteral("적용하기"), this);
    btn_cancel = new QPushButton(QStringLiteral("취소"), this);
    btn_clear = new QPushButton(QStringLiteral("지우기"), this);
    btn_clear->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {btn_apply, btn_cancel, btn_clear}) {
        b->setFixedSize(80, 30);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 5px; background-color: black; color: white;"
                                        " font-size: 16px; border: none; border-radius: 4px; }"));
        buttons->addWidget(b);
    }
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(text_edit);
    layout->addLayout(buttons);
    a11y::setAccessible(btn_apply, QStringLiteral("적용하기"));
    a11y::setAccessible(btn_cancel, QStringLiteral("취소"));
    connect(btn_apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_clear, &QPushButton::clicked, this, &PasteDialog::clearHeld);
}

QString PasteDialog::get_pasted_text() const
{
    return m_holding ? m_held : text_edit->toPlainText();
}

bool PasteDialog::isReading() const
{
    return static_cast<const PasteTextBox *>(text_edit)->isReading();
}

void PasteDialog::setReading(bool reading)
{
    // Nothing to accept until the paste is in; the window keeps painting meanwhile.
    btn_apply->setEnabled(!reading);
    if (reading) {
        setCursor(Qt::BusyCursor);
        text_edit->viewport()->setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        text_edit->viewport()->setCursor(Qt::IBeamCursor);
    }
}

void PasteDialog::holdText(const QString &boxText)
{
    holdText(boxText, core::sheet::heldPreview(boxText));
}

void PasteDialog::holdText(const QString &boxText, const QString &preview)
{
    m_held = boxText;
    m_holding = true;
    text_edit->setReadOnly(true);
    text_edit->setPlainText(preview);
    btn_clear->show();
}

void PasteDialog::clearHeld()
{
    m_held = QString();
    m_holding = false;
    text_edit->clear();
    text_edit->setReadOnly(false);
    btn_clear->hide();
    text_edit->setFocus();
}
