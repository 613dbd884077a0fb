/*
 * Shows an animated image over a panel and locks a window while a job runs. setWindowBusy drives
 * both: it starts or stops the overlay, disables or enables the window, and moves keyboard focus
 * back afterwards. Calls with true and false must come in pairs, or the window stays disabled.
 */
#include "lib/loading_widget.h"

#include "lib/func.h"

#include <QApplication>
#include <QMovie>
#include <QPointer>

LoadingOverlay::LoadingOverlay(QWidget *parent, const QString &gif, const QSize &size)
    : QLabel(parent)
    , m_movie(new QMovie(resource_path(gif), QByteArray(), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setAlignment(Qt::AlignCenter);
    setFixedSize(size);
    setMovie(m_movie);
    if (parent)
        move(250, 150);
    hide();
}

void LoadingOverlay::showLoading()
{
    m_movie->start();
    show();
    raise();
}

void LoadingOverlay::setProgressText(const QString &text)
{
    if (!m_progress) {
        if (text.isEmpty())
            return;
        m_progress = new QLabel(this);
        m_progress->setAlignment(Qt::AlignCenter);
        m_progress->setStyleSheet(
            QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 150); color: white;"
                           " border-radius: 4px; font-size: 11px; font-weight: bold; }"));
        // On the default 180-pixel overlay the strip runs from y 154 to 176, leaving four pixels
        // below it.
        m_progress->setGeometry(0, height() - 26, width(), 22);
    }
    m_progress->setText(text);
    m_progress->setVisible(!text.isEmpty());
}

QString LoadingOverlay::progressText() const
{
    // isHidden looks at the label's own state; isVisible would also be false whenever the
    // overlay's parent is hidden.
    return m_progress && !m_progress->isHidden() ? m_progress->text() : QString();
}

void LoadingOverlay::hideLoading()
{
    m_movie->stop();
    setProgressText(QString());
    hide();
}

namespace {

// The first widget of the window's tab chain that can take the keyboard.
void focusFirstIn(QWidget *window)
{
    // The focus chain is a ring, so coming back to `window` means that nothing suitable was found.
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

void setWindowBusy(LoadingOverlay *overlay, QWidget *window, bool busy)
{
    if (overlay) {
        if (busy)
            overlay->showLoading();
        else
            overlay->hideLoading();
    }
    if (!window)
        return;
    // A disabled window drops its keyboard focus; it comes back where it was once the job is over,
    // so that a keyboard user is not left without one.
    static QPointer<QWidget> focusBefore;
    // Read before the window is disabled, since disabling drops the focus. One variable serves all
    // windows, and the QPointer turns null if the widget is deleted during the job.
    if (busy) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == window->window())
            focusBefore = focus;
    }
    window->setEnabled(!busy);
    // Set after setEnabled, so a handler of the property change already sees the new enabled
    // state.
    window->setProperty(kWindowBusyProperty, busy);
    if (!busy) {
        QWidget *back = focusBefore;
        focusBefore = nullptr;
        // Focus is not pulled back while a modal dialog is active.
        if (back && back->isEnabled() && back->isVisible() && !QApplication::activeModalWidget())
            back->setFocus(Qt::OtherFocusReason);
        else if (window->isVisible() && !window->window()->focusWidget())
            focusFirstIn(window->window());
    }
}

bool isWindowBusy(const QWidget *window)
{
    return window && window->property(kWindowBusyProperty).toBool();
}
