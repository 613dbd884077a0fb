// Every modal the program shows goes through here: in the program the real Qt dialog runs; a test
// installs an answerer that sees what would have been shown and decides how it ends.
#pragma once

#include <QString>

class QDialog;
class QMessageBox;
class QWidget;

namespace prompts {

struct FileRequest
{
    enum class Kind
    {
        Open,
        Save
    };
    Kind kind = Kind::Open;
    QWidget *parent = nullptr;
    QString caption;
    QString directory;
    QString filter;
};

class Answerer
{
public:
    virtual ~Answerer() = default;
    // Decides how a modal dialog ends. It may drive the dialog itself (click a button, call done(),
    // or even run it); when it returns with the dialog not yet finished, the dialog is finished with
    // the returned code.
    virtual int answer(QDialog &dialog) = 0;
    // The chosen path of a file dialog; empty means cancelled.
    virtual QString answerFile(const FileRequest &request) = 0;
};

// Installs a test answerer (not owned); nullptr restores the real dialogs.
void setAnswerer(Answerer *answerer);
Answerer *answerer();

// Runs `dialog` modally and returns its result code.
int exec(QDialog &dialog);

// Gives `box` the buttons "예" and "아니오", "아니오" the default and the Escape answer, runs it and
// tells whether "예" was clicked. The caller sets the title, text and icon.
bool askYesNo(QMessageBox &box);

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter);
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter);

} // namespace prompts
