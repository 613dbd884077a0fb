/*
 * Turns an account code into a draft and a marks file path, and moves drafts to and from disk.
 * saveDraft() and removeDraft() only queue a Job; Writer::drain() carries it out on a thread of
 * the global pool, and loadDraft() first waits until that queue is idle. Marks bypass the queue:
 * addMark() reads, extends and rewrites their file on the calling thread. Failures while reading
 * or writing end in a log line, not in an exception for the caller.
 */
#include "lib/draft_store.h"

#include "config/logger.h"
#include "lib/func.h"
#include "platform/env.h"
#include "platform/user_files.h"

#include <deque>
#include <exception>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

namespace drafts {

namespace {

// 1 GiB is 1,073,741,824 bytes, below the int maximum of 2,147,483,647, so a size within this cap
// survives the int cast in loadDraft().
constexpr std::size_t kMaxDraftBytes = std::size_t(1) << 30;
constexpr std::size_t kMaxMarksBytes = 1 << 20;

std::filesystem::path fsPath(const QString &path)
{
    return plat::pathFromUtf8(path.toStdString());
}

QString fileStem(const QString &usercode)
{
    // SHA-256 gives 64 hex digits, of which the first 32 (128 bits) are kept. The same code must
    // keep giving the same stem, or drafts already stored are no longer found.
    return QString::fromLatin1(
        QCryptographicHash::hash(usercode.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString folder()
{
    const QString dir = get_appdata_dir(QStringLiteral("drafts"));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// A job holds the whole wanted state of one path, which is why a newer one can replace it unseen.
// With `remove` set, `draft` is ignored.
struct Job
{
    QString path;
    bool remove = false;
    core::draft::Draft draft;
};

void runJob(Job &job)
{
    // drain() has no handler of its own, so an exception passing through here would leave
    // m_running true on a pool thread.
    try {
        if (job.remove || core::draft::isEmpty(job.draft)) {
            plat::removeUserOnlyFile(fsPath(job.path));
            return;
        }
        const QByteArray bytes = core::draft::write(job.draft);
        job.draft = core::draft::Draft(); // the rows need not wait for the disk
        plat::replaceUserOnlyFile(fsPath(job.path), bytes.constData(), std::size_t(bytes.size()));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("작성 내용 저장 실패 : ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("작성 내용 저장 실패 : 알 수 없는 오류"));
    }
}

// One worker at a time: the pending jobs, at most one per path (a newer one takes its place).
class Writer
{
public:
    // A replacement keeps the old job's place: with A1 and B1 pending, submitting A2 leaves A2,
    // B1. A job that drain() has already taken is not in m_pending, so a newer one for its path
    // queues up and runs after it.
    void submit(Job job)
    {
        QMutexLocker lock(&m_mutex);
        bool replaced = false;
        for (Job &pending : m_pending) {
            if (pending.path == job.path) {
                pending = std::move(job);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            m_pending.push_back(std::move(job));
        // Checked under the mutex that drain() holds when it clears the flag: a new job is either
        // seen by the running worker or starts another.
        if (!m_running) {
            m_running = true;
            QThreadPool::globalInstance()->start([this] { drain(); });
        }
    }

    void waitIdle()
    {
        QMutexLocker lock(&m_mutex);
        // m_running also covers the job being written, which an empty queue would not show. The
        // loop rechecks after each wake-up, since a new submit may have set the flag again.
        while (m_running)
            m_idle.wait(&m_mutex);
    }

private:
    void drain()
    {
        for (;;) {
            Job job;
            {
                // The lock ends with this block, so submit() need not wait while runJob() is on
                // the disk.
                QMutexLocker lock(&m_mutex);
                if (m_pending.empty()) {
                    m_running = false;
                    m_idle.wakeAll();
                    return;
                }
                job = std::move(m_pending.front());
                m_pending.pop_front();
            }
            runJob(job);
        }
    }

    QMutex m_mutex;
    QWaitCondition m_idle;
    std::deque<Job> m_pending;
    bool m_running = false;
};

Writer &writer()
{
    static Writer *instance = [] {
        auto *w = new Writer; // outlives every window; the last writes finish before the program ends
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [w] { w->waitIdle(); });
        return w;
    }();
    return *instance;
}

void setAside(const QString &path, const QString &why)
{
    const bool moved = plat::setAsideFile(fsPath(path), ".bad");
    logger().warning(QStringLiteral("작성 내용 파일을 읽을 수 없어 %1 : %2 (%3)")
                         .arg(moved ? QStringLiteral("옆으로 치웠습니다") : QStringLiteral("무시합니다"),
                              QDir::toNativeSeparators(path), why));
}

} // namespace

QString draftPath(const QString &usercode)
{
    return QDir(folder()).filePath(fileStem(usercode) + QStringLiteral(".draft"));
}

QString marksPath(const QString &usercode)
{
    return QDir(folder()).filePath(fileStem(usercode) + QStringLiteral(".sent"));
}

void saveDraft(const QString &path, core::draft::Draft draft)
{
    Job job;
    job.path = path;
    job.draft = std::move(draft);
    writer().submit(std::move(job));
}

void removeDraft(const QString &path)
{
    Job job;
    job.path = path;
    job.remove = true;
    writer().submit(std::move(job));
}

void waitForWrites()
{
    writer().waitIdle();
}

std::optional<core::draft::Draft> loadDraft(const QString &path, const QString &usercode)
{
    waitForWrites();
    std::optional<std::string> bytes;
    try {
        bytes = plat::readUserOnlyFile(fsPath(path), kMaxDraftBytes);
    } catch (const std::exception &e) {
        setAside(path, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    try {
        // fromRawData() copies nothing, so `bytes` must stay alive and unchanged during the read.
        return core::draft::read(QByteArray::fromRawData(bytes->data(), int(bytes->size())), usercode);
    } catch (const std::exception &e) {
        setAside(path, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

QVector<core::draft::SendFingerprint> loadMarks(const QString &usercode)
{
    try {
        const std::optional<std::string> bytes =
            plat::readUserOnlyFile(fsPath(marksPath(usercode)), kMaxMarksBytes);
        if (!bytes)
            return {};
        // Expired marks are dropped here, so addMark(), which starts from this list, also clears
        // them from the file.
        return core::draft::liveMarks(core::draft::readMarks(QByteArray::fromStdString(*bytes)),
                                      QDateTime::currentSecsSinceEpoch());
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("발송 확인 기록을 읽을 수 없습니다 : ") + QString::fromUtf8(e.what()));
    }
    return {};
}

void addMark(const QString &usercode, const core::draft::SendFingerprint &mark)
{
    try {
        QVector<core::draft::SendFingerprint> marks = loadMarks(usercode);
        marks << mark;
        const QByteArray bytes = core::draft::writeMarks(marks);
        plat::replaceUserOnlyFile(fsPath(marksPath(usercode)), bytes.constData(), std::size_t(bytes.size()));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("발송 확인 기록 저장 실패 : ") + QString::fromUtf8(e.what()));
    }
}

} // namespace drafts
