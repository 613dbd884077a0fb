// Starts the stand-in service on a free loopback port with a fresh data folder for one test.
#pragma once

#include <memory>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class StandInService
{
public:
    StandInService() = default;
    ~StandInService();
    StandInService(const StandInService &) = delete;
    StandInService &operator=(const StandInService &) = delete;

    // Starts build/bin/plumora-service with `--data <fresh dir> --listen 127.0.0.1:0 --stop-with-parent` and
    // the extra arguments, and waits for its origin, CA and demo lines. False (with error()) on failure.
    bool start(const QStringList &extraArguments = {}, int timeoutMs = 30000);
    // Stops the service and starts it again on the same data folder (a second start reuses it).
    bool restart(const QStringList &extraArguments = {}, int timeoutMs = 30000);
    void stop();
    // Runs `plumora-service --data DIR admin ARGS...`; its exit code (-1 when it did not run).
    int admin(const QStringList &args, QByteArray *output = nullptr) const;

    // Points the program at this service: PLUMORA_HOME_URL and PLUMORA_CA_FILE.
    void exportEnvironment() const;

    const QString &origin() const { return m_origin; } // https://127.0.0.1:PORT
    const QString &caFile() const { return m_caFile; }
    const QString &demoId() const { return m_demoId; }
    const QString &demoPassword() const { return m_demoPassword; }
    QString dataDir() const;
    const QString &error() const { return m_error; }
    QString output() const { return m_output; } // what the service printed so far

    static QString binaryPath();

private:
    bool launch(const QStringList &extraArguments, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_origin, m_caFile, m_demoId, m_demoPassword, m_error, m_output;
};
