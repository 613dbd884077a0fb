/*
 * Answers dialogs and file requests from queues filled beforehand, so a test needs no user. While
 * a ScriptedPrompts is the registered answerer, a prompt is first recorded and then served by the
 * oldest entry of its queue; dialogs and files have separate queues. With nothing queued, a
 * message box gets its first button clicked, another dialog counts as accepted and a file request
 * gets an empty path. DesktopOpens separately collects URLs that would otherwise go to the
 * desktop.
 */
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

ScriptedPrompts::ScriptedPrompts()
{
    prompts::setAnswerer(this);
}

ScriptedPrompts::~ScriptedPrompts()
{
    // Another instance may have registered itself since, and clearing unconditionally would remove
    // that one.
    if (prompts::answerer() == this)
        prompts::setAnswerer(nullptr);
}

void ScriptedPrompts::pushDialog(DialogScript script)
{
    m_dialogs.enqueue(std::move(script));
}

void ScriptedPrompts::pushClick(const QString &buttonText)
{
    m_dialogs.enqueue([buttonText](QDialog &dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(&dialog))
            clickButton(*box, buttonText);
        return static_cast<int>(QDialog::Accepted);
    });
}

void ScriptedPrompts::pushReject()
{
    m_dialogs.enqueue([](QDialog &dialog) {
        dialog.reject();
        return static_cast<int>(QDialog::Rejected);
    });
}

void ScriptedPrompts::pushNestedLoop(std::function<void(QDialog &)> during, int code)
{
    m_dialogs.enqueue([during = std::move(during), code](QDialog &dialog) {
        QPointer<QDialog> alive(&dialog);
        // The timer can fire only once exec() below runs its loop, so the callback acts inside the
        // open dialog.
        QTimer::singleShot(0, &dialog, [alive, during, code] {
            during(*alive);
            // The callback may itself close or delete the dialog; done() is called only if it is
            // still there and visible.
            if (alive && alive->isVisible())
                alive->done(code);
        });
        const int result = dialog.exec();
        return alive ? result : static_cast<int>(QDialog::Rejected);
    });
}

void ScriptedPrompts::pushFile(const QString &path)
{
    m_files.enqueue(path);
}

QStringList ScriptedPrompts::messages() const
{
    QStringList texts;
    for (const ShownPrompt &p : m_shown) {
        if (p.kind == QLatin1String("message"))
            texts << p.text;
    }
    return texts;
}

bool ScriptedPrompts::clickButton(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

bool ScriptedPrompts::clickOverText(QMessageBox &box, const std::function<bool()> &reached)
{
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        return false;
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    // A link's position inside the label is not known, so clicks walk a grid, 6 pixels across and
    // 4 down, until the target reports being reached.
    for (int y = 2; y < label->height(); y += 4) {
        for (int x = 2; x < label->width(); x += 6) {
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
            if (reached())
                return true;
        }
    }
    // Effects still waiting in the event queue get a chance to arrive before the last check.
    QCoreApplication::processEvents();
    return reached();
}

int ScriptedPrompts::answer(QDialog &dialog)
{
    ShownPrompt shown;
    shown.kind = QStringLiteral("dialog");
    shown.className = QString::fromLatin1(dialog.metaObject()->className());
    shown.title = dialog.windowTitle();
    auto *box = qobject_cast<QMessageBox *>(&dialog);
    if (box) {
        shown.kind = QStringLiteral("message");
        shown.text = box->text();
        for (QAbstractButton *button : box->buttons())
            shown.buttons << button->text();
    }
    // Recorded before the script runs, so a prompt opened from within it is listed after this one.
    m_shown.append(shown);
    // The script leaves the queue before it is called, so a nested prompt takes the next one.
    if (!m_dialogs.isEmpty())
        return m_dialogs.dequeue()(dialog);
    if (box && !box->buttons().isEmpty()) {
        box->buttons().first()->click();
        return box->result();
    }
    return QDialog::Accepted;
}

QString ScriptedPrompts::answerFile(const prompts::FileRequest &request)
{
    ShownPrompt shown;
    shown.kind =
        request.kind == prompts::FileRequest::Kind::Open ? QStringLiteral("open") : QStringLiteral("save");
    shown.title = request.caption;
    shown.directory = request.directory;
    shown.filter = request.filter;
    m_shown.append(shown);
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

namespace {
const char *const kOpenedSchemes[] = {"file", "http", "https", "ftp", "mailto", "calc", "ms-settings"};
} // namespace

DesktopOpens::DesktopOpens()
{
    // Qt calls the handler by its name, so open must remain a slot with this spelling.
    for (const char *scheme : kOpenedSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

DesktopOpens::~DesktopOpens()
{
    for (const char *scheme : kOpenedSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopOpens::open(const QUrl &url)
{
    urls << url.toString();
}
