// The installer download's progress dialog and the detached worker thread that feeds it.
#include "lib/auto_updater_dialog.h"

#include "config/logger.h"
#include "lib/auto_updater.h"
#include "lib/func.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// ---- UpdateWorker -----------------------------------------------------------------------------

namespace {

// Jobs of all workers still running; only tests wait on it.
struct RunningJobs
{
    // Guards count. The condition variable is notified after this lock is released.
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// The first call builds the object. Initialisation of a function-local static is thread-safe, so
// start() and waitForAll() may meet here for the first time from different threads.
RunningJobs &runningJobs()
{
    // Never destroyed: a detached job may still end while the process exits.
    static auto *jobs = new RunningJobs;
    return *jobs;
}

} // namespace

// Held jointly by the handle and the running thread, so a detached job can still record its end
// after its UpdateWorker has been destroyed.
struct UpdateWorker::State
{
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    // Two flags rather than one: a worker that was never started is neither running nor finished,
    // and wait() must not block on it.
    bool started = false;
    bool finished = false;
};

UpdateWorker::UpdateWorker()
    : m_state(std::make_shared<State>())
{}

UpdateWorker::~UpdateWorker() = default;

// Both records are made before the thread exists, so isRunning() and waitForAll() already see the
// job when called right after start(). A worker takes one job only: finished is never cleared, so
// during a second job isRunning() would answer false.
void UpdateWorker::start(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->started = true;
    }
    {
        std::lock_guard<std::mutex> lock(runningJobs().mutex);
        ++runningJobs().count;
    }
    // The lambda captures the shared state and not `this`, because the worker object may be gone
    // before the job ends. It is mutable so that job can be emptied below.
    std::thread([state = m_state, job = std::move(job)]() mutable {
        try {
            job();
        } catch (...) {
            // The job catches its own failures; nothing may end the process from here.
        }
        // What the job held (the dialog among it) is let go before anyone learns that it ended.
        job = nullptr;
        {
            // The flag changes under the mutex; otherwise wait() could test it, miss the
            // notification and sleep until its time-out.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finished = true;
        }
        state->done.notify_all();
        {
            // Counted down last: once waitForAll() sees zero, the state of each counted job
            // already says finished.
            std::lock_guard<std::mutex> lock(runningJobs().mutex);
            --runningJobs().count;
        }
        runningJobs().changed.notify_all();
    }).detach();
}

bool UpdateWorker::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->started && !m_state->finished;
}

bool UpdateWorker::wait(int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // The predicate is tested before sleeping and again at the time-out, so a time-out of 0 is a
    // plain poll. A worker that was never started gives true at once.
    return m_state->done.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [this] { return !m_state->started || m_state->finished; });
}

bool UpdateWorker::waitForAll(int timeout_ms)
{
    RunningJobs &jobs = runningJobs();
    std::unique_lock<std::mutex> lock(jobs.mutex);
    // Jobs started during the wait count too: the total has to be zero at the moment the predicate
    // is tested.
    return jobs.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&jobs] { return jobs.count == 0; });
}

// ---- DownloadProgressDialog -------------------------------------------------------------------

namespace {

// Stays on show until the first report with a known total size arrives.
const QString kFirstLabel = QStringLiteral("플루모라 다운로드 0% (0 MB / 0 MB)");

const QString kStyle = QStringLiteral(
    "QDialog { background-color: #EEEEEE; font-family: 'Segoe UI', Arial, sans-serif; color: #ecf0f1; }"
    "QFrame { background: transparent; border: none; }"
    "QLabel { background: transparent; color: #ecf0f1; }"
    "QLabel#progressLabel { font-size: 13px; font-weight: bold; color: #393939; margin: 5px 0px; }"
    "QProgressBar { min-height: 30px; max-height: 30px; border: 1px solid #c8c8c8; border-radius: 3px;"
    " text-align: center; font-weight: bold; font-size: 12px; color: #4f4f4f; background-color: white;"
    " margin: 5px 0px; }"
    "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #8ae562,"
    " stop:0.5 #1eca67, stop:1 #0bb954); border-radius: 3px; }"
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3498db, stop:1 #2980b9);"
    " border: none; color: white; font-size: 13px; font-weight: bold; padding: 8px 14px; border-radius: 3px;"
    " margin: 5px; min-width: 400px; }"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5dade2, stop:1 "
    "#3498db); }"
    "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2980b9,"
    " stop:1 #1f4e79); }"
    "QPushButton:disabled { background: #7f8c8d; color: #bdc3c7; }"
    "QPushButton#cancelButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e74c3c,"
    " stop:1 #c0392b); }"
    "QPushButton#cancelButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ec7063,"
    " stop:1 #e74c3c); }"
    // An id rule outranks the generic :disabled one, so the cancelling state needs its own.
    "QPushButton#cancelButton:disabled { background: #7f8c8d; color: #bdc3c7; }"
    "QPushButton#closeButton { background: #464646; }"
    "QPushButton#closeButton:disabled { background: #c3c3c3; color: #6d6d6d; }");

} // namespace

DownloadProgressDialog::DownloadProgressDialog(const QString &latest_ver, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Plumora 업데이트 v") + latest_ver);
    setWindowIcon(QIcon(resource_path(QStringLiteral("img/logo.ico"))));
    setFixedSize(500, 150);
    setStyleSheet(kStyle);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 10, 0, 10);

    auto *progressFrame = new QFrame(this);
    auto *progressLayout = new QVBoxLayout(progressFrame);
    progressLayout->setSpacing(0);
    progress_label = new QLabel(kFirstLabel, progressFrame);
    progress_label->setObjectName(QStringLiteral("progressLabel"));
    progress_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_bar = new QProgressBar(progressFrame);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(true);
    progressLayout->addWidget(progress_label);
    progressLayout->addWidget(progress_bar);
    layout->addWidget(progressFrame);

    auto *buttonFrame = new QFrame(this);
    auto *buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setSpacing(0);
    cancel_button = new QPushButton(QStringLiteral("취 소"), buttonFrame);
    cancel_button->setObjectName(QStringLiteral("cancelButton"));
    cancel_button->setAccessibleName(QStringLiteral("취소"));
    progress_bar->setAccessibleName(QStringLiteral("업데이트 내려받기"));
    buttonLayout->addWidget(cancel_button);
    layout->addWidget(buttonFrame);

    // The connection is kept because one button serves two purposes: turnIntoCloseButton() cuts
    // exactly this link before another slot is attached.
    m_buttonAction =
        connect(cancel_button, &QPushButton::clicked, this, &DownloadProgressDialog::cancel_download);
    // Queued even when emitted on this thread: the worker's reports must never run a slot on its own
    // thread, and the order of reports is kept.
    connect(this, &DownloadProgressDialog::progress_updated, this,
            &DownloadProgressDialog::update_progress_ui, Qt::QueuedConnection);
    connect(this, &DownloadProgressDialog::download_finished, this,
            &DownloadProgressDialog::show_completion_ui, Qt::QueuedConnection);

    // Centres the 500 x 150 window on the primary screen: on 1920 x 1080 it goes to (710, 465).
    // Without a screen the position is left to the system.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - 500) / 2, (area.height() - 150) / 2);
    }
}

DownloadProgressDialog::~DownloadProgressDialog() = default;

void DownloadProgressDialog::update_progress(qint64 downloaded, qint64 total, double speed)
{
    emit progress_updated(downloaded, total, speed);
}

void DownloadProgressDialog::finish_download(bool success, const QString &message)
{
    emit download_finished(success, message);
}

void DownloadProgressDialog::update_progress_ui(qint64 downloaded, qint64 total, double speed)
{
    // Reports queued before the click on cancel can still arrive after it; they must not overwrite
    // the cancelling text.
    if (cancelled)
        return;
    const auto text = updater::progress_text(downloaded, total, speed);
    if (!text)
        return;
    // The bar ignores values outside its range, so a percentage of 104 is shown as 100 instead of
    // being dropped.
    progress_bar->setValue(qBound(0, text->percent, 100));
    progress_bar->setFormat(text->bar_text);
    progress_label->setText(text->label);
}

void DownloadProgressDialog::turnIntoCloseButton()
{
    // Without this, a click on the finished dialog would still run cancel_download() as well.
    disconnect(m_buttonAction);
    cancel_button->setText(QStringLiteral("닫 기"));
    cancel_button->setAccessibleName(QStringLiteral("닫기"));
    cancel_button->setObjectName(QStringLiteral("closeButton"));
    // Style sheet rules are matched once; a new object name needs a fresh match.
    cancel_button->style()->unpolish(cancel_button);
    cancel_button->style()->polish(cancel_button);
}

void DownloadProgressDialog::show_completion_ui(bool success, const QString &message)
{
    // After a cancellation the outcome no longer matters: the timer set in cancel_download() or
    // the close itself ends the dialog.
    if (cancelled)
        return;
    if (!isVisible())
        show();
    turnIntoCloseButton();
    if (success) {
        // Set before anything here can accept the dialog, so code that runs after it closes finds
        // the flag in place.
        update_launched = true;
        progress_bar->setValue(100);
        progress_label->setText(QStringLiteral("최신 버전을 설치합니다. 설치완료 후 닫기를 눌러주세요."));
        m_buttonAction = connect(cancel_button, &QPushButton::clicked, this, &QDialog::accept);
        cancel_button->setEnabled(false);
        // The dialog accepts itself after one second, which leaves the message readable for that
        // long.
        QTimer::singleShot(1000, this, &QDialog::accept);
    } else {
        progress_label->setText(QStringLiteral("오류 발생: ") + message);
        // A failure has no timer: the error text stays until the user closes the dialog, which
        // then ends as rejected.
        m_buttonAction = connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
        cancel_button->setEnabled(true);
    }
}

void DownloadProgressDialog::cancel_download()
{
    // The worker polls this flag between chunks, so the download does not stop at this very
    // moment.
    cancelled = true;
    cancel_button->setEnabled(false);
    progress_label->setText(QStringLiteral("취소 중..."));
    logger().info(QStringLiteral("사용자가 다운로드를 취소했습니다."));
    // Half a second lets the cancelling text be seen. With `this` as context the timer lapses if
    // the dialog is destroyed first, and the visibility test avoids a second reject() when
    // closeEvent() has already hidden the window.
    QTimer::singleShot(500, this, [this] {
        if (isVisible())
            reject();
    });
}

bool DownloadProgressDialog::workerRunning() const
{
    // The pointer is empty until a worker has been assigned, which counts as not running.
    return download_thread && download_thread->isRunning();
}

void DownloadProgressDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window during a download is a cancellation. The test of cancelled keeps a close
    // within the half second from logging and starting the timer again.
    if (workerRunning() && !cancelled)
        cancel_download();
    QDialog::closeEvent(event);
    // QDialog::closeEvent() may leave the event ignored; accepting it afterwards lets the close go
    // ahead.
    event->accept();
}

void DownloadProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject without cancelling and leave the worker to launch an installer later.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // close() passes through closeEvent(), which cancels a running download before the dialog
        // goes away.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
