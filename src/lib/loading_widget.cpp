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

void LoadingOverlay::hideLoading()
{
    m_movie->stop();
    hide();
}

namespace {

// The first widget of the window's tab chain that can take the keyboard.
void focusFirstIn(QWidget *window)
{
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
    if (busy) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == window->window())
            focusBefore = focus;
    }
    window->setEnabled(!busy);
    window->setProperty(kWindowBusyProperty, busy);
    if (!busy) {
        QWidget *back = focusBefore;
        focusBefore = nullptr;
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
