// The main window's title bar: logo, version, the account holder's balance with its refresh,
// minimise and close; it also drags the frameless main window.
#pragma once

#include "ui/top_bar.h"

#include <QJsonObject>

class MainWindow;
class QLabel;
class QPushButton;

class TopMainBar final : public WindowTitleBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopMainBar)

public:
    explicit TopMainBar(MainWindow *main_window);

    // Makes `record` the bar's account data, hands its balance to the recipients panel and shows
    // the balance text. Throws std::invalid_argument, changing nothing, when the balance is not a
    // number.
    void set_user_data(const QJsonObject &record);

    QJsonObject user_data; // the bar's own copy: the login record, then each refreshed myinfo
    MainWindow *main_window;
    QLabel *user_label;
    QPushButton *refresh_button;

public slots:
    // Fetches the account's data anew (member.php "info") and shows it.
    void get_post_money();
};
