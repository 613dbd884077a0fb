/*
 * Runs a separate service process for a test and learns from its standard output how to reach it.
 * start() makes a new temporary folder and restart() keeps the one it has; both then go through
 * launch(), which clears what the last run announced, starts the binary and reads lines until the
 * origin, the CA file and the demo id have come. Both call stop() first, so one object never has
 * two services running. exportEnvironment() is of use only after a start that returned true.
 */
#include "support/stand_in_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

StandInService::~StandInService()
{
    stop();
}

QString StandInService::binaryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plumora-service"));
}

QString StandInService::dataDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("service")) : QString();
}

bool StandInService::start(const QStringList &extraArguments, int timeoutMs)
{
    stop();
    // Replacing the pointer deletes the previous temporary folder, so the process that worked in
    // it has to be stopped first.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    return launch(extraArguments, timeoutMs);
}

bool StandInService::restart(const QStringList &extraArguments, int timeoutMs)
{
    if (!m_dir)
        return start(extraArguments, timeoutMs);
    stop();
    return launch(extraArguments, timeoutMs);
}

int StandInService::admin(const QStringList &args, QByteArray *output) const
{
    QProcess p;
    p.start(binaryPath(), QStringList{QStringLiteral("--data"), dataDir(), QStringLiteral("admin")} + args);
    // A tool that cannot start, crashes or runs past 30 seconds gives -1, and *output is then left
    // untouched.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitCode();
}

bool StandInService::launch(const QStringList &extraArguments, int timeoutMs)
{
    m_origin.clear();
    m_caFile.clear();
    m_demoId.clear();
    m_demoPassword.clear();
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The service logs every request to stderr: into a file, so that a test busy without an event loop
    // never leaves the pipe full and the service blocked on it.
    const QString stderrFile = m_dir->filePath(QStringLiteral("service.stderr"));
    // Append keeps the log of earlier runs when restart() uses the same folder again.
    m_process->setStandardErrorFile(stderrFile, QIODevice::Append);
    // Port 0 lets the system choose a free port, so the real one is known only from the "origin: "
    // line.
    QStringList args{QStringLiteral("--data"), dataDir(), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--stop-with-parent")};
    args += extraArguments;
    m_process->start(binaryPath(), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error =
            QStringLiteral("cannot start ") + binaryPath() + QStringLiteral(": ") + m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray pending;
    while (m_origin.isEmpty() || m_caFile.isEmpty() || m_demoId.isEmpty()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            QFile err(stderrFile);
            if (err.open(QIODevice::ReadOnly))
                m_output += QString::fromUtf8(err.readAll());
            m_error = QStringLiteral("the service did not announce itself: ") + m_output;
            return false;
        }
        // Waiting in slices of 100 ms lets the loop notice an early exit or the deadline while the
        // service stays silent.
        m_process->waitForReadyRead(100);
        pending += m_process->readAllStandardOutput();
        int nl;
        // Only whole lines are taken: after "ca: /a\ndem" the CA file is "/a" and "dem" waits in
        // `pending` for the rest of its line.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            m_output += line + QLatin1Char('\n');
            if (line.startsWith(QLatin1String("origin: ")))
                m_origin = line.mid(8).trimmed();
            else if (line.startsWith(QLatin1String("ca: ")))
                m_caFile = line.mid(4).trimmed();
            else if (line.startsWith(QLatin1String("demo: "))) {
                // "demo: u1 pw" gives the id "u1" and the password "pw"; without a second word
                // value(1) yields an empty password.
                const QStringList parts = line.mid(6).trimmed().split(QLatin1Char(' '));
                m_demoId = parts.value(0);
                m_demoPassword = parts.value(1);
            }
        }
    }
    return true;
}

void StandInService::stop()
{
    // Asks politely first and kills after 3 seconds, so stopping blocks for about 6 seconds at
    // worst.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

void StandInService::exportEnvironment() const
{
    qputenv("PLUMORA_HOME_URL", m_origin.toUtf8());
    qputenv("PLUMORA_CA_FILE", m_caFile.toUtf8());
}
