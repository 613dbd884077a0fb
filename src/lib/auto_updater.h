// The update check at start: the version request, the installer download, its signature check and
// the installer's launch.
#pragma once

#include "platform/process.h"
#include "platform/trust.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QString>

class DownloadProgressDialog;

// Asks the service for the newest version and, when it is newer, downloads, verifies and starts its
// installer. True only when an installer was started: the program must then end.
bool run_auto_update();

// Streams `url` into `save_path`, reporting progress to the dialog. Failures other than a
// cancellation are reported to the dialog here; success is reported by the worker after the launch.
bool download_new_version_gui(const QString &url, const QString &save_path, DownloadProgressDialog &dialog);

// Raised when the shell could not start the installer; what() is the text shown to the user.
class InstallerLaunchError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Starts the installer through the shell as a process of its own; returns once that process exists.
void launch_installer_detached(const QString &installer_path);

// The worker's whole job: download, signature check, launch, and the report to the dialog.
void download_worker(const QString &url, const QString &installer_path, DownloadProgressDialog &dialog);

namespace updater {

// What the progress bar and its label show for one progress report; nullopt when the total size is
// unknown (0), in which case the display stays as it is.
struct ProgressText
{
    int percent = 0;
    QString bar_text;
    QString label;
};
std::optional<ProgressText> progress_text(qint64 downloaded, qint64 total, double bytes_per_second);

// Minutes and seconds, two digits each at least; minutes are never turned into hours.
QString format_time_left(double seconds);

// 1234567 -> "1,234,567".
QString with_thousands(qint64 value);

// Anything under 1 KiB cannot be an installer (an error page, a truncated answer).
bool is_too_small(qint64 bytes);

// True when the count passed a multiple of 1 MiB while the last `chunk` bytes were added.
bool crossed_mebibyte(qint64 downloaded, qint64 chunk);

// Installers of earlier runs: "plumora_*.exe", letter case ignored as on Windows.
bool is_earlier_installer(const QString &file_name);

// "plumora_{version}.exe" from the normalised version, so that no text from the answer can put a
// path separator or ".." into the name. Throws core::VersionError when the version cannot be read.
QString installer_file_name(const QString &latest_ver);

// The installer is only fetched over https, with a host.
bool is_https_url(const QString &url);

// The text shown when the shell could not start the installer.
QString launch_error_message(unsigned long error_code);

// Waits until no download worker is running any more; false on time-out.
bool wait_for_workers(int timeout_ms);

// The system's part of installing: the code-signature check and the shell's start, which only
// Windows has. Tests stand in for them to reach what follows a trusted download; a member left
// empty is the platform's own. Returns the setting it replaces.
struct InstallerSystem
{
    std::function<plat::TrustResult(const plat::PinnedFile &)> verify;
    std::function<plat::ShellExecuteResult(const std::filesystem::path &file,
                                           const std::filesystem::path &working_directory)>
        launch;
};
InstallerSystem set_installer_system(InstallerSystem system);

// The publisher an installer's signature must name (see plat::signerMatchesPin): the compiled-in
// cfg::INSTALLER_SIGNER(), unless a test has set another. Setting nullopt restores the compiled-in
// one; returns the setting it replaces.
QString installer_signer();
std::optional<QString> set_installer_signer(std::optional<QString> pin);

// A body without Content-Length that never ends would fill the disk: past this many bytes such a
// download fails. With Content-Length the body may not go past its announced size.
constexpr qint64 kDownloadCeiling = qint64(1) << 30;
// The ceiling in force; tests lower it. Returns the value it replaces.
qint64 set_download_ceiling(qint64 bytes);

} // namespace updater
