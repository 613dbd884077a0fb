// The update check at start. The version request runs on the interface thread before any window;
// the download, the signature check and the launch run on a detached worker that reports to the
// progress dialog through queued signals.
#include "lib/auto_updater.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "core/text/version.h"
#include "lib/auto_updater_dialog.h"
#include "lib/func.h"
#include "lib/prompts.h"
#include "platform/env.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "platform/trust.h"
#include "platform/user_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#if defined(__GNUC__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace updater {

namespace {
// A signed 64-bit integer, so crossed_mebibyte divides in whole numbers, while progress_text,
// which divides doubles by it, keeps the fraction.
constexpr qint64 kMiB = 1024 * 1024;
} // namespace

// The C locale leaves group separators out by default; clearing its number options brings them
// back. 1234567 gives "1,234,567" whatever the language of the system.
QString with_thousands(qint64 value)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::NumberOptions());
    return c.toString(value);
}

// Whole seconds, rounded down, as minutes and seconds: 125.9 gives "02:05". Minutes are not
// carried into hours, and two digits is a minimum width, so 3700 seconds gives "61:40".
QString format_time_left(double seconds)
{
    // Written as a negated test so that a NaN, for which every comparison is false, becomes zero
    // along with negative values.
    if (!(seconds > 0))
        seconds = 0;
    const auto whole = static_cast<qint64>(std::floor(seconds));
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

std::optional<ProgressText> progress_text(qint64 downloaded, qint64 total, double bytes_per_second)
{
    if (total <= 0)
        return std::nullopt;
    ProgressText text;
    text.percent = static_cast<int>(static_cast<double>(downloaded) * 100.0 / static_cast<double>(total));
    text.bar_text = QStringLiteral("%1% (%2 MB / %3 MB)")
                        .arg(text.percent)
                        .arg(static_cast<double>(downloaded) / kMiB, 0, 'f', 1)
                        .arg(static_cast<double>(total) / kMiB, 0, 'f', 1);
    text.label = QStringLiteral("플루모라 다운로드 ");
    // A rate of zero means nothing measurable yet. Skipping the speed part then also keeps the
    // division below from dividing by zero.
    if (bytes_per_second > 0) {
        const double left = static_cast<double>(total - downloaded) / bytes_per_second;
        text.label += QStringLiteral("- %1 MB/s, 남은시간 %2")
                          .arg(bytes_per_second / kMiB, 0, 'f', 1)
                          .arg(format_time_left(left));
    }
    return text;
}

// The bound itself passes: 1023 bytes are too small, 1024 are not.
bool is_too_small(qint64 bytes)
{
    return bytes < 1024;
}

// `downloaded` already includes `chunk`, so the count before it is the difference. At 1050000
// after a chunk of 8192 the whole mebibytes go from 0 to 1, which is a crossing; the next such
// chunk stays within 1 and is not.
bool crossed_mebibyte(qint64 downloaded, qint64 chunk)
{
    return chunk > 0 && downloaded / kMiB > (downloaded - chunk) / kMiB;
}

// The anchors make the pattern cover the whole name in either case: "Plumora_1.2.EXE" matches,
// "plumora_1.2.exe.part" does not. removeEarlierInstallers deletes what matches here, so loosening
// the pattern widens what is deleted.
bool is_earlier_installer(const QString &file_name)
{
    static const QRegularExpression pattern(QStringLiteral("\\Aplumora_.*\\.exe\\z"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(file_name).hasMatch();
}

// A normal form of 1.4 gives "plumora_1.4.exe". The prefix and suffix must keep matching
// is_earlier_installer, or later updates would leave these files lying in the folder.
QString installer_file_name(const QString &latest_ver)
{
    const QString version = core::normalize_version(latest_ver);
    // The normal form has only these characters; anything else must never reach a file name.
    static const QRegularExpression allowed(QStringLiteral("\\A[0-9A-Za-z][0-9A-Za-z.+]*\\z"));
    // The pattern rules out separators, drive colons and a leading dot, but its character class
    // lets dots follow one another, so ".." needs a test of its own.
    if (!allowed.match(version).hasMatch() || version.contains(QLatin1String("..")))
        throw core::VersionError(
            QStringLiteral("설치 파일 이름으로 쓸 수 없는 버전입니다: %1").arg(version).toStdString());
    return QStringLiteral("plumora_") + version + QStringLiteral(".exe");
}

bool is_https_url(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty();
}

// A declined elevation prompt is the user's own decision and gets its own sentence; every other
// code is shown as a number for diagnosis.
QString launch_error_message(unsigned long error_code)
{
    if (error_code == plat::kErrorCancelled)
        return QStringLiteral("사용자가 관리자 권한 요청(UAC)을 취소했습니다.");
    return QStringLiteral("설치 프로그램 실행 실패 (오류 코드: %1)").arg(error_code);
}

bool wait_for_workers(int timeout_ms)
{
    return UpdateWorker::waitForAll(timeout_ms);
}

namespace {

// Guards g_system and g_signer, which the worker reads while another thread may be replacing them.
std::mutex g_systemMutex;
// An empty function in here means the platform's own call: verifyInstaller and startInstaller
// choose at the moment of use.
InstallerSystem g_system;
// Without a value the configured signer applies. A set but empty text still counts as a value and
// takes its place.
std::optional<QString> g_signer;
// The bound for a download whose length the server does not give. It is a lone number, so an
// atomic is enough and the mutex is not needed.
std::atomic<qint64> g_ceiling{kDownloadCeiling};

} // namespace

// Returns the previous functions, so a caller can put them back afterwards.
InstallerSystem set_installer_system(InstallerSystem system)
{
    const std::lock_guard<std::mutex> lock(g_systemMutex);
    std::swap(g_system, system);
    return system;
}

// Returns a copy made under the lock, so a later change of the pin does not disturb a check in
// progress.
QString installer_signer()
{
    const std::lock_guard<std::mutex> lock(g_systemMutex);
    return g_signer.value_or(cfg::INSTALLER_SIGNER());
}

// Passing nullopt goes back to the configured signer. The previous override is returned so that it
// can be restored.
std::optional<QString> set_installer_signer(std::optional<QString> pin)
{
    const std::lock_guard<std::mutex> lock(g_systemMutex);
    std::swap(g_signer, pin);
    return pin;
}

// Returns the previous bound. A download already running keeps the one it loaded when it started.
qint64 set_download_ceiling(qint64 bytes)
{
    return g_ceiling.exchange(bytes);
}

} // namespace updater

namespace {

using updater::with_thousands;

// The messages thrown in this file are built with toStdString, which yields UTF-8, so they have to
// be read back as UTF-8 for the Korean text to survive.
QString text(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Goes through UTF-8 explicitly, because on Windows a path built from a plain narrow string would
// be read in the system's code page and could spoil folder names outside it.
std::filesystem::path toPath(const QString &path)
{
    return plat::pathFromUtf8(QDir::toNativeSeparators(path).toStdString());
}

// The worker reads these while a test may be setting them for the next check.
plat::TrustResult verifyInstaller(const plat::PinnedFile &pinned)
{
    std::function<plat::TrustResult(const plat::PinnedFile &)> verify;
    {
        // The function is only copied under the lock and called after its release, so a slow
        // signature check does not block the setters, and a replacement may itself call them
        // without a deadlock.
        const std::lock_guard<std::mutex> lock(updater::g_systemMutex);
        verify = updater::g_system.verify;
    }
    return verify ? verify(pinned) : plat::verifyCodeSignature(pinned);
}

// Chooses and calls like verifyInstaller: copy under the lock, call without it, and use the
// platform's launch when no replacement is set.
plat::ShellExecuteResult startInstaller(const std::filesystem::path &file,
                                        const std::filesystem::path &folder)
{
    std::function<plat::ShellExecuteResult(const std::filesystem::path &, const std::filesystem::path &)>
        launch;
    {
        const std::lock_guard<std::mutex> lock(updater::g_systemMutex);
        launch = updater::g_system.launch;
    }
    return launch ? launch(file, folder) : plat::shellExecuteOpen(file, folder);
}

// Gives the dynamic type of the exception for the log. With GCC and Clang the raw name is mangled,
// such as "St13runtime_error", and becomes "std::runtime_error".
QString typeName(const std::exception &e)
{
    const char *raw = typeid(e).name();
#if defined(__GNUC__)
    int status = 0;
    char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    // The demangled text is allocated with malloc and belongs to the caller, hence free and not
    // delete. When demangling fails, the raw name below is used.
    if (status == 0 && demangled) {
        const QString name = QString::fromLatin1(demangled);
        std::free(demangled);
        return name;
    }
#endif
    return QString::fromLatin1(raw);
}

// A text value of the version answer; a missing key or another type fails the check.
QString answerText(const QJsonObject &answer, const QString &key)
{
    const QJsonValue value = answer.value(key);
    // A missing key is undefined, whereas a JSON null is a value that is present; null therefore
    // ends in the second error, about the type.
    if (value.isUndefined())
        throw std::runtime_error(QStringLiteral("버전 응답에 '%1' 항목이 없습니다").arg(key).toStdString());
    if (!value.isString())
        throw std::runtime_error(
            QStringLiteral("버전 응답의 '%1' 항목이 문자열이 아닙니다").arg(key).toStdString());
    return value.toString();
}

// Widgets need a QApplication; the check may run before anyone made one.
void ensureApplication()
{
    // Any existing instance is left alone, even one without widget support; makeDialog tests for
    // that case later.
    if (QCoreApplication::instance())
        return;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
    // be static and not locals of this call.
    static int argc = 1;
    static char name[] = "plumora";
    static char *argv[] = {name, nullptr};
    // Deliberately never destroyed: it must outlive every window of the program.
    new QApplication(argc, argv);
}

// Clears the folder before a new download. A file that cannot be removed is logged and passed
// over, so it does not stop the update.
void removeEarlierInstallers(const QString &folder)
{
    Logger &log = logger();
    const QDir dir(folder);
    // Directories and dangling links count too: whatever carries the name is in the way.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!updater::is_earlier_installer(entry.fileName()))
            continue;
        const QString file = QDir::toNativeSeparators(entry.filePath());
        QFile f(entry.filePath());
        // A link to a folder is not a folder here: remove takes away the link itself and leaves
        // its target. A real folder is kept and only reported.
        if (entry.isDir() && !entry.isSymLink()) {
            log.warning(
                QStringLiteral("기존 설치파일 삭제 실패: %1 / %2").arg(file, QStringLiteral("폴더입니다")));
        } else if (f.remove()) {
            log.info(QStringLiteral("기존 설치파일 삭제: ") + file);
        } else {
            log.warning(QStringLiteral("기존 설치파일 삭제 실패: %1 / %2").arg(file, f.errorString()));
        }
    }
}

// The dialog is shared with the worker, which may outlive the check; it is deleted on the interface
// thread whoever lets go of it last.
std::shared_ptr<DownloadProgressDialog> makeDialog(const QString &latest_ver)
{
    // A plain QCoreApplication cannot carry widgets, and creating one under it would abort the
    // program. The exception instead lets run_auto_update log the reason and return false.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("창을 만들 수 있는 애플리케이션 객체가 없습니다");
    return std::shared_ptr<DownloadProgressDialog>(new DownloadProgressDialog(latest_ver),
                                                   [](DownloadProgressDialog *dialog) {
                                                       // A widget must be destroyed on its own thread. When
                                                       // the worker drops the last reference, deleteLater
                                                       // hands the deletion to the event loop of the
                                                       // dialog's thread.
                                                       if (dialog->thread() == QThread::currentThread())
                                                           delete dialog;
                                                       else
                                                           dialog->deleteLater();
                                                   });
}

// The file must be closed before this is called, since Windows may refuse to delete an open one. A
// missing file is no failure: the cancel can come before any file was made.
void removeAfterCancel(const QString &save_path)
{
    if (QFile::exists(save_path)) {
        QFile f(save_path);
        if (!f.remove())
            logger().warning(QStringLiteral("취소 후 임시 파일 삭제 실패: ") + f.errorString());
    }
}

// Failed means that the dialog has already heard the reason through finish_download. Cancelled
// means that the removal of the file was attempted and the dialog was told nothing. Done also
// leaves the dialog untold, because verification and launch are still to come.
enum class DownloadOutcome
{
    Done,
    Cancelled,
    Failed
};

// The download itself; the outcome tells the worker which of its log lines applies, without a second
// look at the cancel flag that the interface thread may have set in between.
DownloadOutcome downloadInstaller(const QString &url, const QString &save_path,
                                  DownloadProgressDialog &dialog)
{
    using Clock = std::chrono::steady_clock;
    Logger &log = logger();
    log.info(QStringLiteral("다운로드 시작: ") + url);
    log.info(QStringLiteral("저장 경로: ") + save_path);

    // Set when the chunk callback saw the cancel and logged it, so that the code after the
    // transfer does not log it a second time.
    bool stoppedByCancel = false;
    try {
        const QFileInfo target(save_path);
        if (!QDir().mkpath(target.absolutePath()))
            throw std::runtime_error(
                QStringLiteral("폴더를 만들 수 없습니다: %1").arg(target.absolutePath()).toStdString());
        // exists() follows links and is false for a dangling one, so isSymLink is asked too;
        // otherwise the new file would be written through that link.
        if (target.exists() || target.isSymLink()) {
            QFile old(save_path);
            if (!old.remove())
                throw std::runtime_error(
                    QStringLiteral("기존 파일을 지울 수 없습니다: %1").arg(old.errorString()).toStdString());
            log.info(QStringLiteral("기존 파일 삭제: ") + save_path);
        }

        plat::http::RequestOptions options;
        options.timeouts = {std::chrono::seconds(60), std::chrono::seconds(60)};
        options.maxRedirects = 5; // a download host may hand over to a mirror, not wander further
        options.userAgent = "Plumora-AutoUpdater/1.0";

        // Only named here. It is opened in onHeaders, so an HTTP error leaves no file behind.
        QFile file(save_path);
        // The callbacks can only stop the transfer by returning false. They leave their reason in
        // errorStatus, fileError or tooLarge, and the code after getStream turns it into a
        // message.
        long errorStatus = 0;
        QString fileError;
        // Zero stands for an unknown length: no percentage is shown, and the ceiling bounds the
        // body instead.
        qint64 total = 0;
        qint64 downloaded = 0;
        qint64 reported = 0; // the count of the latest progress report
        qint64 tooLarge = 0; // the bound the body went past, when it did
        const qint64 ceiling = updater::g_ceiling.load();
        const Clock::time_point start = Clock::now();
        Clock::time_point lastReport = start;
        // The rate is the average since the start, connection time included: 3 MiB after 2 seconds
        // reads as 1.5 MB/s. An elapsed time of zero gives a rate of zero and not a division by
        // zero.
        const auto report = [&](Clock::time_point now) {
            const double elapsed = std::chrono::duration<double>(now - start).count();
            dialog.update_progress(downloaded, total, elapsed > 0 ? downloaded / elapsed : 0.0);
            lastReport = now;
            reported = downloaded;
        };

        const plat::http::Session::HeadersCallback onHeaders = [&](long status,
                                                                   const plat::http::Headers &headers) {
            // Stops before the body, so the text of an error page is not saved as an installer.
            if (status >= 400) {
                errorStatus = status;
                return false;
            }
            for (const auto &[name, value] : headers) {
                // HTTP header names do not depend on case, and servers differ in how they write
                // them.
                if (QString::fromStdString(name).compare(QLatin1String("Content-Length"),
                                                         Qt::CaseInsensitive) == 0) {
                    bool ok = false;
                    const qint64 length = QString::fromStdString(value).trimmed().toLongLong(&ok);
                    // An unreadable, zero or negative length counts as unknown, so such a header
                    // cannot become the bound for the body.
                    total = ok && length > 0 ? length : 0;
                }
            }
            log.info(QStringLiteral("파일 크기: %1 bytes").arg(with_thousands(total)));
            std::string notPrivate;
            // Comes before the open, so that the file is restricted to the user before the first
            // byte is written. A failure ends the transfer with its reason in fileError.
            if (!plat::makeUserOnlyFile(plat::pathFromUtf8(save_path.toStdString()), &notPrivate)) {
                fileError = QString::fromStdString(notPrivate);
                return false;
            }
            // Unbuffered: each piece goes to the disk as it comes, and a full disk shows at once.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
                fileError = file.errorString();
                return false;
            }
            return true;
        };

        const plat::http::Session::ChunkCallback onChunk = [&](const char *data, std::size_t size) {
            // Incoming data is split so that the cancel flag is looked at before each write,
            // however large a piece the transport delivers: 20000 bytes become 8192, 8192 and
            // 3616.
            constexpr std::size_t kChunk = 8192;
            for (std::size_t offset = 0; offset < size;) {
                if (dialog.cancelled) {
                    log.info(QStringLiteral("다운로드가 사용자에 의해 취소되었습니다."));
                    stoppedByCancel = true;
                    return false;
                }
                const std::size_t n = std::min(kChunk, size - offset);
                // An announced length is binding: a body may reach it but not pass it. The ceiling
                // applies only when no length is known.
                const qint64 bound = total > 0 ? total : ceiling;
                // Tested before the write, so the file does not grow past the bound. With a bound
                // of 10000, 8192 and then 1808 bytes fit exactly, and one byte more stops the
                // transfer.
                if (downloaded + static_cast<qint64>(n) > bound) {
                    tooLarge = bound;
                    return false;
                }
                // A short write counts as a failure too, since going on would leave a gap in the
                // installer.
                if (file.write(data + offset, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
                    fileError = file.errorString();
                    return false;
                }
                offset += n;
                downloaded += static_cast<qint64>(n);
                const Clock::time_point now = Clock::now();
                // Limits the reports to the dialog to about ten a second, however fast the pieces
                // come. Pieces that are not reported may still write a debug line, one for each
                // mebibyte crossed.
                if (now - lastReport >= std::chrono::milliseconds(100)) {
                    report(now);
                } else if (total > 0 && updater::crossed_mebibyte(downloaded, static_cast<qint64>(n))) {
                    log.debug(QStringLiteral("다운로드 진행: %1% (%2/%3)")
                                  .arg(downloaded * 100 / total)
                                  .arg(with_thousands(downloaded), with_thousands(total)));
                }
            }
            return true;
        };

        try {
            // Blocks until the body has ended or a callback has stopped it. Errors other than such
            // a stop go to the outer handler.
            make_session()->getStream(url.toStdString(), onChunk, options, onHeaders);
        } catch (const plat::http::Error &e) {
            // A stop asked for by one of the callbacks is explained below, in our own words.
            if (e.kind() != plat::http::Error::Kind::Stopped)
                throw;
        }
        // Closed before any of the removals below, because Windows may refuse to delete a file
        // that is still open.
        file.close();
        // The cancel is tested before the recorded errors, so a user who cancelled is not shown a
        // failure from the same moment. The flag is read again because it may have been set after
        // the last chunk.
        if (stoppedByCancel || dialog.cancelled) {
            if (!stoppedByCancel)
                log.info(QStringLiteral("다운로드가 사용자에 의해 취소되었습니다."));
            removeAfterCancel(save_path);
            return DownloadOutcome::Cancelled;
        }
        if (errorStatus != 0)
            throw std::runtime_error(
                QStringLiteral("서버 응답 오류 (HTTP %1)").arg(errorStatus).toStdString());
        if (!fileError.isEmpty())
            throw std::runtime_error(
                QStringLiteral("파일을 쓸 수 없습니다: %1").arg(fileError).toStdString());
        // tooLarge holds the bound that was passed, not the bytes received, and the message names
        // that bound.
        if (tooLarge > 0) {
            // Nothing of it can be used, and it may be large: it goes at once.
            QFile::remove(save_path);
            throw std::runtime_error(QStringLiteral("설치 파일이 %1 bytes 를 넘습니다")
                                         .arg(with_thousands(tooLarge))
                                         .toStdString());
        }
        // A download quicker than the report interval would otherwise end with the bar where the
        // last report left it.
        if (downloaded != reported)
            report(Clock::now());

        log.info(QStringLiteral("다운로드 완료: %1 bytes").arg(with_thousands(downloaded)));
        // So small a body cannot be an installer, and it gets a plain message here before the
        // signature check is tried.
        if (updater::is_too_small(downloaded)) {
            log.error(QStringLiteral("파일이 너무 작습니다: %1 bytes").arg(downloaded));
            dialog.finish_download(false, QStringLiteral("파일이 너무 작습니다."));
            return DownloadOutcome::Failed;
        }
        return DownloadOutcome::Done;
    } catch (const std::exception &e) {
        // A read that failed after the user had cancelled is still a cancellation.
        if (dialog.cancelled) {
            log.info(QStringLiteral("다운로드가 사용자에 의해 취소되었습니다."));
            // The QFile was local to the try block and has been closed by the unwinding, so the
            // removal can work.
            removeAfterCancel(save_path);
            return DownloadOutcome::Cancelled;
        }
        log.error(QStringLiteral("다운로드 실패: ") + text(e));
        dialog.finish_download(false, text(e));
        return DownloadOutcome::Failed;
    }
}

} // namespace

// Cancelled and failed both give false. The dialog has been told of a failure, but not of success
// or of a cancel, so the caller must finish it after true.
bool download_new_version_gui(const QString &url, const QString &save_path, DownloadProgressDialog &dialog)
{
    return downloadInstaller(url, save_path, dialog) == DownloadOutcome::Done;
}

// Both paths are made absolute, so the launch does not depend on the current folder of this
// process; the installer's own folder is passed along with it. A refused launch, a declined
// elevation prompt included, throws InstallerLaunchError.
void launch_installer_detached(const QString &installer_path)
{
    const QFileInfo info(installer_path);
    const plat::ShellExecuteResult result =
        startInstaller(toPath(info.absoluteFilePath()), toPath(info.absolutePath()));
    if (!result.ok)
        throw InstallerLaunchError(updater::launch_error_message(result.lastError).toStdString());
}

// Runs on the worker's thread: download, signature check, signer check and launch, each one
// needing the step before it. Success and failure both reach the dialog through finish_download,
// while a cancel ends quietly. Exceptions derived from std::exception end here and do not leave
// the thread.
void download_worker(const QString &url, const QString &installer_path, DownloadProgressDialog &dialog)
{
    Logger &log = logger();
    try {
        const DownloadOutcome outcome = downloadInstaller(url, installer_path, dialog);
        if (outcome == DownloadOutcome::Cancelled) {
            log.info(QStringLiteral("다운로드가 취소되었습니다."));
            return;
        }
        // Only the log is written here, since downloadInstaller has already given the dialog the
        // reason.
        if (outcome == DownloadOutcome::Failed) {
            log.warning(QStringLiteral("다운로드에 실패했습니다."));
            return;
        }
        if (dialog.cancelled) {
            // Finished just as the user cancelled: nothing unverified is left lying around.
            log.info(QStringLiteral("다운로드가 취소되었습니다."));
            removeAfterCancel(installer_path);
            return;
        }
        log.info(QStringLiteral("다운로드 완료: ") + installer_path);

        // Held open from the check through the launch, so that what was verified is what starts.
        plat::PinnedFile pinned;
        std::string pinError;
        plat::TrustResult trust;
        if (pinned.open(toPath(installer_path), &pinError)) {
            trust = verifyInstaller(pinned);
        } else {
            // A file that cannot be opened is given a failed verdict, so it takes the same path as
            // a bad signature: removed, logged and reported.
            trust.verdict = plat::TrustVerdict::Untrusted;
            trust.message = "cannot open the installer: " + pinError;
        }
        // Any valid signature only says that some trusted authority vouches for its signer: the
        // signer must also be the publisher this build names.
        const QString pin = updater::installer_signer();
        const bool publisher = plat::signerMatchesPin(trust, pin.toStdString());
        if (!publisher) {
            // The hold on the file is given up first, as it could keep Windows from deleting it.
            pinned.close();
            QFile f(installer_path);
            if (!f.remove())
                log.warning(QStringLiteral("서명 확인에 실패한 설치 파일 삭제 실패: ") + f.errorString());
            QString shown;
            // Tells two refusals apart: no trusted signature at all, or a trusted one from a
            // signer other than the pinned one. The second logs the actual signer and the allowed
            // one, so that a wrong pin can be recognised.
            if (trust.verdict != plat::TrustVerdict::Trusted) {
                log.error(QStringLiteral("설치 파일 서명 확인 실패: %1 (%2)")
                              .arg(QString::fromStdString(trust.message))
                              .arg(trust.status));
                // Unsupported means that the system could not judge the signature. The wording
                // differs, but the installer is refused all the same.
                shown = trust.verdict == plat::TrustVerdict::Unsupported
                            ? QStringLiteral("이 시스템에서는 설치 파일의 디지털 서명을 확인할 수 없어 "
                                             "설치하지 않습니다.")
                            : QStringLiteral("설치 파일의 디지털 서명 확인에 실패했습니다.");
            } else {
                log.error(QStringLiteral("설치 파일 서명자 불일치: %1 (SHA-256 %2), 허용된 서명자: %3")
                              .arg(QString::fromStdString(trust.signerSubject),
                                   QString::fromStdString(trust.signerSha256),
                                   pin.trimmed().isEmpty() ? QStringLiteral("(지정되지 않음)") : pin));
                shown = QStringLiteral("설치 파일의 서명자가 플루모라 배포자가 아닙니다.");
            }
            dialog.finish_download(false, shown);
            return;
        }
        // The last look at the flag before the launch, because the signature check may take a
        // while. The verified file stays; removeEarlierInstallers clears it when a later check
        // finds an update.
        if (dialog.cancelled) {
            log.info(QStringLiteral("다운로드가 취소되었습니다."));
            return;
        }
        // Caught separately so that a failed launch is not logged as a download error by the outer
        // handler.
        try {
            launch_installer_detached(installer_path);
        } catch (const InstallerLaunchError &e) {
            log.error(QStringLiteral("설치 프로그램 실행 실패: ") + text(e));
            dialog.finish_download(false, text(e));
            return;
        }
        log.info(QStringLiteral("설치 프로그램 실행됨 (완전 독립 프로세스)"));
        // Reported after the launch succeeded. The pinned file is released only when this block is
        // left, hence after the installer was started.
        dialog.finish_download(true, QString());
    } catch (const std::exception &e) {
        log.error(QStringLiteral("다운로드 중 오류: ") + text(e));
        dialog.finish_download(false, text(e));
    }
}

// Returns true only when the dialog records a launched installer. No update, a cancel and every
// failure give false, so a failed check does not keep the program from starting. It blocks the
// calling thread during the request and while the dialog is open.
bool run_auto_update()
{
    Logger &log = logger();
    // Names the step in progress for the handlers at the end, so it has to be set before the step
    // it describes.
    QString stage = QStringLiteral("버전 요청");
    try {
        ensureApplication();

        const auto session = make_session();
        const auto response =
            http_post_taranfer(*session, cfg::HOME_URL() + QStringLiteral("/flatformconn/version.php"),
                               form_fields({{QStringLiteral("mode"), QStringLiteral("version")},
                                            {QStringLiteral("site"), QStringLiteral("2")}}));
        if (!response)
            throw std::runtime_error("버전 확인 요청에 응답이 없습니다");
        stage = QStringLiteral("버전 응답");
        const QJsonObject answer = parse_json_object(response->body);
        const QString latest_ver = answerText(answer, QStringLiteral("latest_ver"));
        const QString download_url = answerText(answer, QStringLiteral("download_url"));

        stage = QStringLiteral("버전 비교");
        // Equal and lower versions both end here: a server that offers 1.9 to an installed 2.0
        // does not cause a downgrade.
        if (core::compare_versions(latest_ver, cfg::APP_VERSION) <= 0) {
            log.info(QStringLiteral("최신 버전입니다."));
            return false;
        }
        log.info(QStringLiteral("업데이트 필요: %1 → %2").arg(cfg::APP_VERSION, latest_ver));
        // Checked before the folder is touched, so a refused address does not cost the installers
        // already there.
        if (!updater::is_https_url(download_url))
            throw std::runtime_error(QStringLiteral("https 가 아닌 설치 파일 주소는 받지 않습니다: %1")
                                         .arg(download_url)
                                         .toStdString());

        stage = QStringLiteral("설치 폴더");
        const QString folder = get_appdata_dir(QStringLiteral("tempdata"));
        // get_appdata_dir may hand back an empty text or a path that is no folder; both are
        // refused before anything is deleted or written.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw std::runtime_error(
                QStringLiteral("설치 파일 폴더를 만들 수 없습니다: %1").arg(folder).toStdString());
        // Runs before the download starts; later it would delete the new installer too, whose name
        // matches the same pattern.
        removeEarlierInstallers(folder);
        // The name is made from the checked version and not from the address, so the server's path
        // has no say in where the file lands.
        const QString installer_path =
            QDir::toNativeSeparators(QDir(folder).filePath(updater::installer_file_name(latest_ver)));

        std::shared_ptr<DownloadProgressDialog> dialog;
        try {
            dialog = makeDialog(latest_ver);
        } catch (const std::exception &e) {
            log.error(QStringLiteral("다운로드 대화창 생성 실패: ") + text(e));
            return false;
        }

        stage = QStringLiteral("다운로드");
        // The dialog holds the worker and the job holds the dialog. The job also copies both
        // texts, because this function can return while the download is still running.
        dialog->download_thread = std::make_shared<UpdateWorker>();
        // The job holds the dialog: it stays valid for as long as the worker may signal it.
        dialog->download_thread->start([dialog, download_url, installer_path] {
            download_worker(download_url, installer_path, *dialog);
        });
        // Keeps the interface thread here until the dialog ends; its event loop delivers the
        // worker's queued signals in the meantime.
        prompts::exec(*dialog);

        // However the dialog ended, the check is over: a worker still downloading stops at its next
        // chunk and cleans up, and never starts an installer after start-up went on.
        if (!dialog->update_launched)
            dialog->cancelled = true;
        // A bounded wait that gives a cancelled worker time to clean up. One stuck in a network
        // read is not waited for any longer; what the job holds stays valid without this function.
        dialog->download_thread->wait(3000);
        return dialog->update_launched;
    } catch (const std::exception &e) {
        log.error(QStringLiteral("자동 업데이트 실패: ") + text(e));
        log.error(QStringLiteral("상세 오류:\n%1 단계, %2: %3").arg(stage, typeName(e), text(e)));
        return false;
    } catch (...) {
        // Something not derived from std::exception carries no text or type to log, so the stage
        // is the only clue.
        log.error(QStringLiteral("자동 업데이트 실패: 알 수 없는 오류"));
        log.error(QStringLiteral("상세 오류:\n%1 단계").arg(stage));
        return false;
    }
}
