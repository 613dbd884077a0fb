#include "lib/thread.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "core/progress.h"
#include "core/sheet/sheet.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/user_files.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QThreadPool>
#include <QTimer>

void registerWorkerTypes()
{
    static const int id = qRegisterMetaType<QVector<core::RecipientPair>>("QVector<core::RecipientPair>");
    static const int rejects = qRegisterMetaType<ImportRejectsPtr>("ImportRejectsPtr");
    Q_UNUSED(id)
    Q_UNUSED(rejects)
}

void releaseLater(std::shared_ptr<void> doomed)
{
    if (!doomed || !QCoreApplication::instance())
        return;
    // Not before the current event is over: a batch handed to a slot by a queued signal is held by
    // that signal's event until the slot has returned. Each step moves the one holder along, so
    // that the pool's task is the last to let go.
    QTimer::singleShot(0, QCoreApplication::instance(), [doomed = std::move(doomed)]() mutable {
        QThreadPool::globalInstance()->start([doomed = std::move(doomed)]() mutable {
            doomed.reset();
            plat::releaseFreedMemory();
        });
    });
}

ImportRejectsPtr takeRejects(core::sheet::RecipientBatch &batch, const QString &source)
{
    auto out = std::make_shared<core::sheet::ImportRejects>();
    out->source = source;
    out->rows = std::move(batch.rejected);
    out->rows.renameSource(0, source);
    out->pairRows = std::move(batch.pairRows);
    batch.pairRows = {};
    return out;
}

void releaseWorkerThread(QThread *thread, QObject *receiver)
{
    if (!thread)
        return;
    if (receiver)
        QObject::disconnect(thread, nullptr, receiver, nullptr);
    thread->setParent(nullptr);
    // Connected before the state is looked at, so that an end in between is not missed; deleting
    // the object also drops a deleteLater that is already on its way.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (!thread->isRunning())
        delete thread;
}

// ---- The send upload ----------------------------------------------------------------------------

MessageSenderThread::MessageSenderThread(core::SendRecord send_data_,
                                         std::shared_ptr<plat::http::Session> session_,
                                         const QJsonObject &user_data_, QObject *parent)
    : QThread(parent)
    , send_data(std::move(send_data_))
    , session(std::move(session_))
    , user_data(user_data_)
    , usercode(jsonText(user_data_.value(QStringLiteral("usercode"))))
{}

MessageSenderThread::MessageSenderThread(SendSnapshot snapshot, std::shared_ptr<plat::http::Session> session_,
                                         const QJsonObject &user_data_, QObject *parent)
    : MessageSenderThread(core::SendRecord(), std::move(session_), user_data_, parent)
{
    m_snapshot = std::move(snapshot);
}

MessageSenderThread::~MessageSenderThread()
{
    wait();
}

QString MessageSenderThread::save_payload_to_file(const QString &usercode_, const QByteArray &compressed)
{
    const QString dir = get_appdata_dir(QStringLiteral("tempdata"));
    logger().debug(QStringLiteral("save_dir : \"%1\"").arg(dir));
    const QString path = QDir(dir).filePath(core::payloadFileName(usercode_, QDateTime::currentDateTime()));
    QFile file(path);
    // The payload holds every recipient and the account's code: made for this user's eyes only
    // before a byte goes in.
    std::string notPrivate;
    if (!plat::makeUserOnlyFile(plat::pathFromUtf8(QDir::toNativeSeparators(path).toStdString()),
                                &notPrivate))
        throw std::runtime_error(QStringLiteral("발송 파일을 만들 수 없습니다 : %1 (%2)")
                                     .arg(path, QString::fromStdString(notPrivate))
                                     .toStdString());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("발송 파일을 만들 수 없습니다 : %1 (%2)")
                                     .arg(path, file.errorString())
                                     .toStdString());
    const bool written = file.write(compressed) == compressed.size() && file.flush();
    const QString why = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(path);
        throw std::runtime_error(
            QStringLiteral("발송 파일을 쓸 수 없습니다 : %1 (%2)").arg(path, why).toStdString());
    }
    return path;
}

void MessageSenderThread::cleanup_file(const QString &filepath)
{
    QFile file(filepath);
    if (file.remove())
        logger().debug(QStringLiteral("문자발송 파일 삭제 완료: %1").arg(filepath));
    else
        logger().error(QStringLiteral("문자발송 파일 삭제 오류: %1 %2").arg(filepath, file.errorString()));
}

int removeStalePayloadFiles(const QString &folder, const QDateTime &now)
{
    int removed = 0;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : files) {
        if (info.isSymLink() || !core::isPayloadFileName(info.fileName()) ||
            info.lastModified().secsTo(now) <= 86400)
            continue;
        QFile file(info.filePath());
        if (file.remove())
            ++removed;
        else
            logger().warning(
                QStringLiteral("남은 발송 파일 삭제 오류: %1 %2").arg(info.filePath(), file.errorString()));
    }
    if (removed > 0)
        logger().info(QStringLiteral("지난 발송 파일 %1개 삭제").arg(removed));
    return removed;
}

void MessageSenderThread::run()
{
    QString path;
    std::optional<QJsonObject> answer;
    QString failure;
    bool request_sent = false;
    try {
        if (!session)
            throw std::runtime_error("발송에 쓸 연결이 없습니다");
        if (m_snapshot) {
            send_data = m_snapshot->build();
            m_snapshot.reset();
        }
        fingerprint = core::draft::sendFingerprint(send_data, QDateTime::currentDateTimeUtc());
        QByteArray payload = core::buildSendPayload(send_data);
        send_data = core::SendRecord(); // a long list need not stay in memory for the upload
        path = save_payload_to_file(usercode, payload);
        const bool large = payload.size() > core::kUploadProgressBytes;
        payload = QByteArray();
        QElapsedTimer clock;
        clock.start();
        core::ProgressPacer pacer;
        std::function<void(qint64, qint64)> onUpload;
        if (large)
            onUpload = [&](qint64 sent, qint64 total) {
                if (pacer.due(clock.elapsed()))
                    emit uploadProgress(sent, total);
            };
        const std::optional<plat::http::Response> response = http_post_taranfer(
            *session, cfg::HOME_URL() + QStringLiteral("/flatformconn/sendsms.php"),
            form_fields({{QStringLiteral("mode"), QStringLiteral("send")},
                         {QStringLiteral("datamode"), QStringLiteral("zip")},
                         {QStringLiteral("usercode"), usercode}}),
            path, plat::http::RequestOptions().maxBodyBytes, &request_sent, nullptr, onUpload);
        if (!response) {
            failure = QStringLiteral("서버에 연결하지 못했거나 응답을 기다리는 시간이 초과되었습니다.");
        } else if (response->status != 200) {
            failure = QStringLiteral("발송이 실패하였습니다.error_code : %1").arg(response->status);
        } else {
            try {
                QJsonObject record = parse_json_object(response->body);
                record.insert(QStringLiteral("http_code"), 200);
                answer = std::move(record);
            } catch (const std::exception &e) {
                // The parser's words are for the log. The service took the upload, so the send may
                // well have gone out: the user is sent to the send results.
                logger().error(QStringLiteral("발송 응답을 읽을 수 없습니다 : ") +
                               QString::fromUtf8(e.what()));
                failure = QStringLiteral(
                    "서버의 응답을 읽을 수 없습니다.<br />발송 여부는 발송 결과에서 확인해 주세요.");
            }
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("알 수 없는 오류");
    }
    // The file goes before the outcome is told, so that none is left once the user hears of it.
    if (!path.isEmpty())
        cleanup_file(path);
    if (answer)
        emit finished(*answer);
    else if (request_sent)
        emit outcome_unknown(failure);
    else
        emit error(failure.isEmpty() ? QStringLiteral("알 수 없는 오류") : failure);
}

// ---- The file import ----------------------------------------------------------------------------

ExcelLoaderThread::ExcelLoaderThread(const QString &file_path_, QObject *parent)
    : QThread(parent)
    , file_path(file_path_)
{
    registerWorkerTypes();
}

ExcelLoaderThread::~ExcelLoaderThread()
{
    wait();
}

void ExcelLoaderThread::run()
{
    try {
        // A large file tells how far its reading is, at most ten times a second, never backwards.
        QElapsedTimer clock;
        clock.start();
        core::ProgressPacer pacer;
        int shown = -1;
        std::optional<core::ProgressScope> scope;
        if (QFileInfo(file_path).size() > core::kImportProgressBytes)
            scope.emplace([&](double share) {
                const int percent = int(share * 100);
                if (percent > shown && pacer.due(clock.elapsed())) {
                    shown = percent;
                    emit progress(percent);
                }
            });
        core::sheet::RecipientBatch batch =
            core::sheet::importRecipients(file_path, [](core::sheet::LogLevel level, const QString &line) {
                if (level == core::sheet::LogLevel::Error)
                    logger().error(line);
                else
                    logger().info(line);
            });
        // The sheet was read by several threads: what they freed goes back to the system before
        // the list takes its rows.
        plat::releaseFreedMemory();
        emit rejected(takeRejects(batch, QFileInfo(file_path).fileName()));
        MyTableModel::prepareRecipients(batch.pairs);
        emit finished(batch.pairs, batch.valid, batch.total);
    } catch (const core::sheet::SheetError &e) {
        emit error(e.description());
    } catch (const std::exception &e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(QStringLiteral("알 수 없는 오류"));
    }
}

// ---- The paste import ---------------------------------------------------------------------------

PasteWorker::PasteWorker(const QString &text_, QObject *parent)
    : QObject(parent)
    , text(text_)
{
    registerWorkerTypes();
}

void PasteWorker::run()
{
    core::sheet::RecipientBatch batch;
    try {
        batch =
            core::sheet::parsePaste(core::sheet::pasteDialogText(text), core::sheet::pasteFirstLine(text));
    } catch (const std::exception &e) {
        // A paste has no failure of its own to report: the list is told that nothing was found.
        logger().error(QStringLiteral("붙여넣기 분석 오류 : ") + QString::fromUtf8(e.what()));
        batch = {};
    } catch (...) {
        logger().error(QStringLiteral("붙여넣기 분석 오류 : 알 수 없는 오류"));
        batch = {};
    }
    emit rejected(takeRejects(batch, QStringLiteral("붙여넣기")));
    MyTableModel::prepareRecipients(batch.pairs);
    emit finished(batch.pairs, batch.valid, batch.total);
}
