#include "lib/loading_widget.h"

#include "lib/func.h"

#include <QMovie>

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

void setWindowBusy(LoadingOverlay *overlay, QWidget *window, bool busy)
{
    if (overlay) {
        if (busy)
            overlay->showLoading();
        else
            overlay->hideLoading();
    }
    if (window) {
        window->setEnabled(!busy);
        window->setProperty(kWindowBusyProperty, busy);
    }
}

bool isWindowBusy(const QWidget *window)
{
    return window && window->property(kWindowBusyProperty).toBool();
}
