// The program's text editors: Qt's own, with their context menus in Korean.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

class QMenu;

class KoreanPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KoreanPlainTextEdit)

public:
    explicit KoreanPlainTextEdit(QWidget *parent = nullptr);
    // The menu a context-menu request shows; the caller owns it.
    QMenu *createKoreanContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // What the menu's "붙여넣기" does: Qt's own paste, unless a box reads the clipboard its own way.
    virtual void pasteClipboard();
};

class KoreanLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KoreanLineEdit)

public:
    explicit KoreanLineEdit(QWidget *parent = nullptr);
    QMenu *createKoreanContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
