// The title bars of the two frameless windows, and the login window's own one.
#pragma once

#include <optional>

#include <QPoint>
#include <QWidget>

class QLabel;
class QMouseEvent;
class QPushButton;

// What both title bars share: the logo, the version, minimise and close of their window, and
// dragging the window by a left-button press on the bar.
class WindowTitleBar : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowTitleBar)

public:
    // `logo_top` and `version_top`: the space above the logo and the version text.
    WindowTitleBar(QWidget *window, int logo_top, int version_top);

    QWidget *target_window;
    QLabel *logo_label;
    QLabel *version_label;
    QPushButton *minimize_button;
    QPushButton *close_button;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPoint> m_dragFrom; // pointer position (screen) of the last drag step
};

class TopBar final : public WindowTitleBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBar)

public:
    explicit TopBar(QWidget *window);
};
