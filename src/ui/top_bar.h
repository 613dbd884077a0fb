// The login window's title bar (logo, version, minimise, close), and the dragging of a frameless
// window that both title bars share.
#pragma once

#include <optional>

#include <QPoint>
#include <QWidget>

class QLabel;
class QMouseEvent;
class QPushButton;

// Moves a frameless window by the pointer while the left button alone is held on its bar.
class WindowDrag
{
public:
    explicit WindowDrag(QWidget *window);
    void press(const QMouseEvent &event);
    void move(const QMouseEvent &event);
    void release();

private:
    QWidget *m_window;
    std::optional<QPoint> m_last; // pointer position (screen) of the last step
};

// A 14 x 14 image button without border, used for minimise and close.
QPushButton *makeWindowButton(const QString &image, QWidget *parent);

class TopBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBar)

public:
    explicit TopBar(QWidget *window);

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
    WindowDrag m_drag;
};
