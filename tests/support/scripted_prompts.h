// A prompts answerer for tests: records every modal the code would have shown and answers it from
// a script, so no test ever blocks on a dialog.
#pragma once

#include "lib/prompts.h"

#include <functional>

#include <QDialog>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

class QMessageBox;
class QUrl;

struct ShownPrompt
{
    QString kind;        // "dialog", "message", "open", "save"
    QString className;   // the dialog's class
    QString title;       // window title, or the file dialog's caption
    QString text;        // a message box's text
    QStringList buttons; // a message box's button texts, in order
    QString directory;   // file dialogs
    QString filter;      // file dialogs
};

class ScriptedPrompts final : public prompts::Answerer
{
public:
    using DialogScript = std::function<int(QDialog &)>;

    ScriptedPrompts();           // installs itself
    ~ScriptedPrompts() override; // restores the real dialogs

    // Answers for the next dialogs, in order; without one a dialog is accepted, or a message box
    // gets its first button clicked.
    void pushDialog(DialogScript script);
    void pushClick(const QString &buttonText); // click this button of the next message box
    void pushReject();                         // Escape / window close
    // Runs the next dialog for real, in its own modal event loop as the program does, and calls
    // `during` from inside that loop: what happens meanwhile (timers, page script, other windows)
    // happens as it would for a user looking at the dialog. `during` may end the dialog (a click,
    // done()); one still open when `during` returns is finished with `code`. The dialog may be
    // deleted while `during` runs; `during` then must not touch it again.
    void pushNestedLoop(std::function<void(QDialog &)> during, int code = QDialog::Rejected);
    // Answers for the next file dialogs, in order; without one the dialog is cancelled.
    void pushFile(const QString &path);

    const QList<ShownPrompt> &shown() const { return m_shown; }
    QStringList messages() const; // texts of the message boxes shown
    void clear() { m_shown.clear(); }

    int answer(QDialog &dialog) override;
    QString answerFile(const prompts::FileRequest &request) override;

    static bool clickButton(QMessageBox &box, const QString &text);
    // Shows the box and clicks all over its text, a few pixels apart, as a user hunting for a link
    // would, until `reached` holds. True when it came to hold.
    static bool clickOverText(QMessageBox &box, const std::function<bool()> &reached);

private:
    QQueue<DialogScript> m_dialogs;
    QQueue<QString> m_files;
    QList<ShownPrompt> m_shown;
};

// While it lives, every address Qt's own opener (QDesktopServices) is handed, whatever its scheme,
// is noted here instead of opened: the program itself must never let Qt open one.
class DesktopOpens final : public QObject
{
    Q_OBJECT

public:
    DesktopOpens();
    ~DesktopOpens() override;
    QStringList urls;

public slots:
    void open(const QUrl &url);
};
