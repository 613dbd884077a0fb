/*
 * Sends each dialog and file question either to Qt or to the one installed answerer, held in a
 * global pointer that each call looks at anew. askYesNo runs its box through exec, so message
 * boxes take the same route as other dialogs, while the two file functions pass a FileRequest and
 * no dialog object.
 */
#include "lib/prompts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace prompts {
namespace {
Answerer *g_answerer = nullptr;
} // namespace

void setAnswerer(Answerer *answerer)
{
    g_answerer = answerer;
}

Answerer *answerer()
{
    return g_answerer;
}

int exec(QDialog &dialog)
{
    if (!g_answerer)
        return dialog.exec();
    QPointer<QDialog> alive(&dialog);
    bool finished = false;
    // Notes whether the answer ended the dialog by itself: calling done(code) after that would
    // replace its result and emit finished a second time.
    const auto connection = QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
    const int code = g_answerer->answer(dialog);
    // An answer that ran an event loop may have seen the dialog deleted with its parent.
    if (!alive)
        return QDialog::Rejected;
    // The lambda refers to a local flag, so the connection must not outlive this call.
    QObject::disconnect(connection);
    if (!finished)
        dialog.done(code);
    return dialog.result();
}

bool askYesNo(QMessageBox &box)
{
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    QAbstractButton *no = box.button(QMessageBox::No);
    yes->setText(QStringLiteral("예"));
    no->setText(QStringLiteral("아니오"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(no);
    exec(box);
    // The recorded button decides, not the code exec returns; Escape counts as "아니오" and gives
    // false.
    return box.clickedButton() == yes;
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter)
{
    if (g_answerer)
        return g_answerer->answerFile({FileRequest::Kind::Open, parent, caption, directory, filter});
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter)
{
    if (g_answerer)
        return g_answerer->answerFile({FileRequest::Kind::Save, parent, caption, directory, filter});
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

} // namespace prompts
