// The animated busy indicator shown over a panel during long operations.
#pragma once

#include <QLabel>
#include <QSize>

class QMovie;

class LoadingOverlay final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingOverlay)

public:
    explicit LoadingOverlay(QWidget *parent = nullptr, const QString &gif = QStringLiteral("img/loading_blue.gif"),
                            const QSize &size = QSize(180, 180));

    void showLoading();
    void hideLoading();
    QMovie *movie_() const { return m_movie; }
    // A line under the turning image saying how far the work is ("" hides it).
    void setProgressText(const QString &text);
    QString progressText() const;

private:
    QMovie *m_movie;
    QLabel *m_progress = nullptr;
};

// The overlay shown (or hidden) and `window` disabled (or enabled again) for the length of a job
// that must not be interleaved with anything else; `window` may be null. The window also carries
// the dynamic property kWindowBusyProperty meanwhile, so that it learns (through its
// QDynamicPropertyChangeEvent) when a job begins and ends.
void setWindowBusy(LoadingOverlay *overlay, QWidget *window, bool busy);
inline constexpr char kWindowBusyProperty[] = "plumoraJobRunning";
// True while a send or an import holds `window` through setWindowBusy.
bool isWindowBusy(const QWidget *window);
