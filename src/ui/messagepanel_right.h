// The recipients and sending column of the message pages: the general and the merge tab, the
// counts the balance pays for, the preview and the send.
#pragma once

#include "core/text/send_record.h"
#include "platform/http_client.h"

#include <memory>

#include <QJsonObject>
#include <QJsonValue>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>

struct SendSnapshot;
class ExcelMergeTab;
class GeneralSendTab;
class LoadingOverlay;
class MainWindow;
class MessagePanelLeft;
class MessageSenderThread;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

class MessagePanelRight final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessagePanelRight)

public:
    // `parent` is the MainContent, from which the main window is taken.
    MessagePanelRight(MessagePanelLeft *left_panel, QWidget *parent, const QJsonObject &user_data);
    ~MessagePanelRight() override;

    MessagePanelLeft *left_panel;
    std::shared_ptr<plat::http::Session> session; // the editor panel's
    QJsonObject user_data;
    MainWindow *main_window = nullptr;
    QJsonValue money; // the balance as the service gave it: a number or a text holding one
    long long sendable_count = 0;
    long long remaining_count = 0;
    int tab_index = 0;

    QTabWidget *tabs = nullptr;
    GeneralSendTab *tab1 = nullptr;
    ExcelMergeTab *tab2 = nullptr;
    QCheckBox *chk_save_phone = nullptr;
    QLabel *status_label1 = nullptr;
    QLabel *status_label2 = nullptr;
    QLabel *status_label3 = nullptr;
    QPushButton *btn_send = nullptr;
    QPushButton *btn_preview = nullptr;
    LoadingOverlay *loading = nullptr;
    MessageSenderThread *thread = nullptr; // the latest send's worker, released once it has ended

    // The message type of the editor, logged.
    QString get_paneltype();
    // Names and numbers of the general list (rows 0..limit-1 with a limit), rows without a number left out.
    QPair<QStringList, QStringList> get_tab1_name_phone_list(int limit = -1);
    // The merge list's receiver column, every row; the name list is empty.
    QPair<QStringList, QStringList> get_tab2_name_phone_list();
    // One merged text per non-empty merge row (at most `count` with count >= 0).
    QStringList get_final_messages(int count = -1);

public slots:
    // Recounts what the balance pays for.
    void update_status_info();
    void on_tab_changed(int index);
    void handle_preview();
    void handle_send();
    void send_message();
    void on_send_finished(const QJsonObject &answer);
    void on_send_error(const QString &msg);
    // The upload went out whole but no answer came: the job may have been taken.
    void on_send_unknown(const QString &msg);

private:
    // The messages waiting in the active tab.
    int waitingCount() const;
    // What send_data is made of: the editor's fields and the active tab's rows as they stand.
    SendSnapshot takeSendSnapshot();
    // The overlay and the disabled main window of a send, from its start until its answer.
    void setBusy(bool busy);
    bool m_sendChecking = false; // handle_send is running (its notices and confirmation are modal)
};
