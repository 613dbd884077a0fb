#include "lib/dialog/paste_dialog.h"

#include "config/kor.h"
#include "lib/accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The box a spreadsheet's cells are pasted into. Qt's own paste builds the text in a document of
// its own and then copies that into the box; typed straight in at the cursor it is the same text,
// the same single undo step, in less than half the time (a million lines: 4 s against 9 s).
class PasteTextBox final : public KoreanPlainTextEdit
{
public:
    using KoreanPlainTextEdit::KoreanPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (isReadOnly() || !source)
            return;
        const QString text = source->text();
        if (!text.isNull()) {
            QTextCursor cursor = textCursor();
            cursor.insertText(text);
            setTextCursor(cursor);
        }
        ensureCursorVisible();
    }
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
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {btn_apply, btn_cancel}) {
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
}

QString PasteDialog::get_pasted_text() const
{
    return text_edit->toPlainText();
}

std::unique_ptr<QTextDocument> PasteDialog::takeDocument()
{
    QTextDocument *document = text_edit->document();
    // Out of the box's ownership first: the box deletes a document it owns when it gets another.
    document->setParent(nullptr);
    text_edit->setDocument(nullptr); // a new empty one, with the layout the box needs
    return std::unique_ptr<QTextDocument>(document);
}
