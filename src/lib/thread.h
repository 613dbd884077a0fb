// The background jobs of the send panel and the general list: the send upload, and the import of
// recipients from a file or from pasted text. Each reports only through its own queued signals.
#pragma once

#include "core/draft/send_fingerprint.h"
#include "core/text/phone.h"
#include "core/text/send_record.h"
#include "lib/import_rejects.h"
#include "lib/send_snapshot.h"
#include "platform/http_client.h"

#include <memory>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

// Makes the signal arguments of the workers known to queued connections; safe to call repeatedly.
void registerWorkerTypes();

// Frees `doomed` on a pool thread once the event being handled is over, then hands the freed memory
// back to the system. For the large lists of an import, a send or a cleared table: a million rows
// take tens of milliseconds to free, and glibc would keep their memory. The value must not be
// shared with anything the interface thread changes (implicitly shared Qt values are fine: only
// their last holder frees them).
void releaseLater(std::shared_ptr<void> doomed);
template<typename T>
void releaseLater(T value)
{
    releaseLater(std::shared_ptr<void>(std::make_shared<T>(std::move(value))));
}

// Deletes a worker thread once its run is over: at once when it has ended, else when it ends. Its
// remaining signals no longer reach `receiver`.
void releaseWorkerThread(QThread *thread, QObject *receiver);

// Writes the send record as gzip-compressed JSON into a payload file in tempdata, uploads it to
// sendsms.php and hands back the service's answer. The payload file is removed whatever happens.
class MessageSenderThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageSenderThread)

public:
    MessageSenderThread(core::SendRecord send_data, std::shared_ptr<plat::http::Session> session,
                        const QJsonObject &user_data, QObject *parent = nullptr);
    // The record is made from `snapshot` at the start of the run, off the interface thread.
    MessageSenderThread(SendSnapshot snapshot, std::shared_ptr<plat::http::Session> session,
                        const QJsonObject &user_data, QObject *parent = nullptr);
    ~MessageSenderThread() override;

    // The compressed record in a new "plumpc_{usercode}_{timestamp}.txt" in tempdata; its path.
    // Throws std::runtime_error when the file cannot be written.
    QString save_payload_to_file(const QString &usercode, const QByteArray &compressed);
    // Removes the file; a failure is logged and nothing more.
    void cleanup_file(const QString &filepath);

    core::SendRecord send_data; // untouched once started (made by the run from a snapshot when given
                                // one); emptied by the run once it is uploaded
    const std::shared_ptr<plat::http::Session> session;
    const QJsonObject user_data;
    const QString usercode;
    // The record's fingerprint, taken by the run before the upload; read it once the run is over.
    core::draft::SendFingerprint fingerprint;

signals:
    // The service answered with HTTP 200 (the answer may still be a refusal); `http_code` is set.
    void finished(const QJsonObject &answer);
    // The send failed; the text says why. Emitted at most once, and never together with finished.
    void error(const QString &msg);
    // Bytes of the upload sent and their total, at most ten times a second, for a payload over 1 MB.
    void uploadProgress(qint64 sent, qint64 total);
    // The whole upload left but no answer came back (a time-out, the connection lost while
    // waiting): the service may have taken the job. Emitted instead of error, at most once.
    void outcome_unknown(const QString &msg);

protected:
    void run() override;

private:
    std::optional<SendSnapshot> m_snapshot; // until the run has made the record of it
};

// Removes the payload files in `folder` last written more than a day before `now`: left by a run that
// ended during its upload (a send is over within minutes). Installers, other files and fresh
// payloads stay. The count removed.
int removeStalePayloadFiles(const QString &folder, const QDateTime &now);

// Reads recipients from an .xlsx, .xls or .csv file.
class ExcelLoaderThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExcelLoaderThread)

public:
    explicit ExcelLoaderThread(const QString &file_path, QObject *parent = nullptr);
    ~ExcelLoaderThread() override;

    const QString file_path;

signals:
    // Before finished: the rows the file gave no recipient for.
    void rejected(const ImportRejectsPtr &rows);
    // How far the reading is, now and then (at most ten times a second) for a file over 5 MB.
    void progress(int percent);
    void finished(const QVector<core::RecipientPair> &pairs, int phone_count, int total_count);
    void error(const QString &msg);

protected:
    void run() override;
};

// Parses pasted text into recipients; moved to a thread of its own for one job.
class PasteWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasteWorker)

public:
    explicit PasteWorker(const QString &text, QObject *parent = nullptr);

    // The paste dialog's text as it handed it over. The run drops its carriage returns and
    // surrounding white space first: on a paste of a million lines that copy is better made off
    // the interface thread.
    const QString text;

signals:
    // Before finished: the lines that gave no recipient.
    void rejected(const ImportRejectsPtr &rows);
    void finished(const QVector<core::RecipientPair> &pairs, int phone_count, int total_count);

public slots:
    void run();
};
