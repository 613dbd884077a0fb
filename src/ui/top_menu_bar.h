// The menu bar: three message types, four service pages and the notice board in the browser.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>

class MainWindow;
class MakeButton;
class QPushButton;

class TopMenuBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopMenuBar)

public:
    // Reads the view flags of the main window's user_data and marks its defaultmenu active.
    explicit TopMenuBar(MainWindow *main_window);

    // Marks the button of `key` active (the others not), asks for its content, and counts as
    // user activity.
    void set_active_button(const QString &key);

    MainWindow *main_window;
    QMap<QString, MakeButton *> buttons;                // sms, lms, mms, menuBtn4 .. menuBtn7
    QMap<QString, QPair<QString, QString>> menu_images; // key -> normal, hover/active image
    QPushButton *menu_btn8;                             // the notice board; never active

    // The service page each page button shows.
    static QString page_path(const QString &key);

signals:
    void page_requested(const QString &key);
};
