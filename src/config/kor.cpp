/*
 * Gives a multi-line and a single-line text field right-click menus with Korean labels in place of
 * Qt's own. On each context menu event the widget builds a new menu from its current selection and
 * undo state, shows it at the pointer and lets it delete itself once closed. The entries act on
 * the widget that owns the menu.
 */
#include "config/kor.h"

#include <QContextMenuEvent>
#include <QMenu>

KoreanPlainTextEdit::KoreanPlainTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{}

QMenu *KoreanPlainTextEdit::createKoreanContextMenu()
{
    auto *menu = new QMenu(this);
    // Read once while building, which is enough because a menu serves a single opening.
    const bool selected = textCursor().hasSelection();
    menu->addAction(QStringLiteral("실행 취소"), this, &QPlainTextEdit::undo)
        ->setEnabled(document()->isUndoAvailable());
    menu->addAction(QStringLiteral("다시 실행"), this, &QPlainTextEdit::redo)
        ->setEnabled(document()->isRedoAvailable());
    menu->addSeparator();
    menu->addAction(QStringLiteral("잘라내기"), this, &QPlainTextEdit::cut)->setEnabled(selected);
    menu->addAction(QStringLiteral("복사"), this, &QPlainTextEdit::copy)->setEnabled(selected);
    // Goes through pasteClipboard, so this entry follows whatever that method does.
    menu->addAction(QStringLiteral("붙여넣기"), this, [this] { pasteClipboard(); });
    menu->addAction(QStringLiteral("삭제"), this, [this] { textCursor().removeSelectedText(); })
        ->setEnabled(selected);
    menu->addSeparator();
    menu->addAction(QStringLiteral("모두 선택"), this, &QPlainTextEdit::selectAll);
    return menu;
}

void KoreanPlainTextEdit::pasteClipboard()
{
    paste();
}

void KoreanPlainTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createKoreanContextMenu();
    // The widget is the menu's parent, so without this a menu from each right-click would remain
    // until the widget is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->exec(event->globalPos());
    event->accept();
}

KoreanLineEdit::KoreanLineEdit(QWidget *parent)
    : QLineEdit(parent)
{}

QMenu *KoreanLineEdit::createKoreanContextMenu()
{
    auto *menu = new QMenu(this);
    const bool selected = hasSelectedText();
    // Unlike the multi-line menu, this one has no redo entry.
    menu->addAction(QStringLiteral("실행 취소"), this, &QLineEdit::undo)->setEnabled(isUndoAvailable());
    menu->addSeparator();
    menu->addAction(QStringLiteral("잘라내기"), this, &QLineEdit::cut)->setEnabled(selected);
    menu->addAction(QStringLiteral("복사"), this, &QLineEdit::copy)->setEnabled(selected);
    menu->addAction(QStringLiteral("붙여넣기"), this, &QLineEdit::paste);
    menu->addAction(QStringLiteral("삭제"), this, &QLineEdit::del)->setEnabled(selected);
    menu->addSeparator();
    menu->addAction(QStringLiteral("모두 선택"), this, &QLineEdit::selectAll);
    return menu;
}

void KoreanLineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createKoreanContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // exec blocks until the menu closes.
    menu->exec(event->globalPos());
    event->accept();
}
