// The progress dialog of the installer download, and the handle of the worker thread behind it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QDialog>
#include <QMetaObject>
#include <QString>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// A detached thread: it never keeps the program from ending, and whoever starts it may stop
// waiting for it.
class UpdateWorker
{
public:
    UpdateWorker();
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker &) = delete;
    UpdateWorker &operator=(const UpdateWorker &) = delete;

    void start(std::function<void()> job);
    bool isRunning() const;
    // True when the job has ended within the time.
    bool wait(int timeout_ms) const;

    // Counts the jobs of every worker, so that tests can wait for stragglers.
    static bool waitForAll(int timeout_ms);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

class DownloadProgressDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadProgressDialog)

public:
    explicit DownloadProgressDialog(const QString &latest_ver, QWidget *parent = nullptr);
    ~DownloadProgressDialog() override;

    // Written by the interface thread, read by the worker between chunks.
    std::atomic<bool> cancelled{false};
    std::shared_ptr<UpdateWorker> download_thread;
    // Interface thread only.
    bool update_launched = false;

    QProgressBar *progress_bar = nullptr;
    QLabel *progress_label = nullptr;
    QPushButton *cancel_button = nullptr;

    // Called by the worker; they only emit, so the display changes on the interface thread.
    void update_progress(qint64 downloaded, qint64 total, double speed);
    void finish_download(bool success, const QString &message);

signals:
    void progress_updated(qint64 downloaded, qint64 total, double speed);
    void download_finished(bool success, const QString &message);

public slots:
    void update_progress_ui(qint64 downloaded, qint64 total, double speed);
    void show_completion_ui(bool success, const QString &message);
    void cancel_download();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool workerRunning() const;
    void turnIntoCloseButton();

    QMetaObject::Connection m_buttonAction;
};
