// The bottom bar: logout, charge, and the idle-logout countdown.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

class BottomBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomBar)

public:
    explicit BottomBar(QWidget *parent = nullptr);

    // Back to the full hour; the label follows at the next tick.
    void reset_timer();

    // While a send or an import runs the countdown holds still: a slow upload must not log the
    // user out under it. Unpaused, it starts again from the full hour (unless it had stopped).
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // "로그인 유지 시간: MM : SS".
    static QString countdown_text(int remaining_seconds);

    const int resettime = 3600;
    int remaining_seconds = 3600;
    QTimer *timer;
    QLabel *timer_label;
    QPushButton *logout_button;
    QPushButton *charge_button;

public slots:
    // One second of the countdown; the timer calls it, tests may too. Nothing once stopped.
    void tick();

signals:
    void logout_requested();

private:
    bool m_paused = false;
    bool m_runBeforePause = false;
};
