// The update check at start: the progress display rules, the dialog's states, and whole checks
// against the stand-in service (version answers, download failures, clean-up, cancelling), plus a
// whole start of the program that must refuse the unsigned installer and go on to the login.
#include "app_main.h"
#include "config/cfg.h"
#include "core/text/version.h"
#include "lib/auto_updater.h"
#include "lib/auto_updater_dialog.h"
#include "lib/func.h"
#include "platform/env.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_service.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {

// As a qint64 it makes products such as 7505 * kMiB (7,869,562,880) come out in 64 bits, where int
// arithmetic would overflow.
constexpr qint64 kMiB = 1024 * 1024;
// Passed by runWholeStart() to a child process and recognised by main(), which then runs
// startUpMode() instead of the Qt tests.
const char kStartUpMode[] = "--start-up-against-newer-version";
// The path at which the service offers the installer. Tests use it to attach a fault to the
// download and to look up the recorded download request.
const char kInstallerPath[] = "/download/plumora_setup.exe";

QString tempdata()
{
    return get_appdata_dir(QStringLiteral("tempdata"));
}

// The version goes into the name exactly as given, so callers pass the normalised form: "2.1.10"
// gives plumora_2.1.10.exe in the tempdata folder.
QString installerPath(const QString &version)
{
    return QDir(tempdata()).filePath(QStringLiteral("plumora_%1.exe").arg(version));
}

// Tests that look at which files remain call this first, so that an installer kept by an earlier
// row cannot decide their result. The last call drops its result; it is there to have the folder
// again, since tests write straight into it.
void emptyTempdata()
{
    QDir(tempdata()).removeRecursively();
    tempdata();
}

// Runs the dialog for real and, polled inside its own event loop, acts once `when` holds. A dialog
// still open after the time limit is closed so that no test can hang.
int driveDialog(QDialog &dialog, const std::function<bool(DownloadProgressDialog &)> &when,
                const std::function<void(DownloadProgressDialog &)> &act, int limitMs = 60000)
{
    // A dialog of any other class is rejected without being run. The caller's notes then keep
    // their initial values and its comparisons fail.
    auto *d = qobject_cast<DownloadProgressDialog *>(&dialog);
    if (!d)
        return QDialog::Rejected;
    QTimer poll;
    // After the one action the dialog may stay open, as it does after a launch until it closes by
    // itself. The poll then goes on just for the time limit.
    bool acted = false;
    QElapsedTimer clock;
    clock.start();
    // Capturing locals by reference works because exec() below blocks until the dialog has closed,
    // so they outlive every tick of the timer.
    QObject::connect(&poll, &QTimer::timeout, d, [&] {
        if (!acted && when(*d)) {
            acted = true;
            // A condition that first holds after the limit is still acted on, as this branch is
            // tested before the clock. A second look at the condition is ruled out by the flag set
            // above.
            act(*d);
        } else if (clock.elapsed() > limitMs) {
            qWarning("the update dialog was still open at the time limit");
            d->reject();
        }
    });
    // Started before exec(), but the first tick comes from the event loop that exec() runs, so the
    // condition is tested on a dialog that is already up.
    poll.start(10);
    return d->exec();
}

bool inErrorState(const DownloadProgressDialog &d)
{
    // The object name alone would also match a launched installer. That state has the button
    // disabled, and a click on a disabled button does nothing, so the script would wait for the
    // time limit.
    return d.cancel_button->objectName() == QLatin1String("closeButton") && d.cancel_button->isEnabled();
}

// What the dialog showed when it reached its end state.
struct Seen
{
    QString title;
    QString label;
    QString buttonText;
    // Outside the bar's range of 0 to 100, so a script that did not reach the end state cannot
    // pass for a bar at 0.
    int barValue = -1;
    QString barText;
    // Grows by one entry per progress_updated signal while the dialog runs, unlike the other
    // fields, which are taken once at the end.
    QStringList labelsDuringDownload;
};

// A dialog script that waits for the error state, notes what is shown and clicks "닫 기".
ScriptedPrompts::DialogScript closeOnError(Seen &seen)
{
    // The script keeps a reference to the caller's Seen, which therefore has to exist until the
    // dialog has been run.
    return [&seen](QDialog &dialog) {
        if (auto *d = qobject_cast<DownloadProgressDialog *>(&dialog)) {
            // With the dialog as context object the connection ends together with it, so no signal
            // can reach a dead dialog pointer.
            QObject::connect(d, &DownloadProgressDialog::progress_updated, d,
                             [&seen, d] { seen.labelsDuringDownload << d->progress_label->text(); });
        }
        return driveDialog(dialog, inErrorState, [&seen](DownloadProgressDialog &d) {
            seen.title = d.windowTitle();
            seen.label = d.progress_label->text();
            seen.buttonText = d.cancel_button->text();
            seen.barValue = d.progress_bar->value();
            seen.barText = d.progress_bar->text();
            // Comes last because the click closes the dialog; title, label, button and bar have to
            // be noted while it still shows the outcome.
            d.cancel_button->click();
        });
    };
}

// What the service recorded of the requests to `path` (started with --record-requests).
QJsonArray recorded(const StandInService &service, const QString &path)
{
    QByteArray output;
    // A failed query and output that is not a JSON array both give an empty array, so the callers'
    // checks on the number of requests fail instead of reading a request that is not there.
    if (service.admin({QStringLiteral("requests"), QStringLiteral("--path"), path}, &output) != 0)
        return {};
    return QJsonDocument::fromJson(output).array();
}

QString header(const QJsonObject &request, const QString &name)
{
    // The headers are a list of [name, value] pairs. Names are compared without regard to case, as
    // HTTP defines them, and the first match wins.
    for (const QJsonValue &h : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray pair = h.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.at(1).toString();
    }
    // A missing header and one with an empty value look the same to a caller that tests isEmpty(),
    // as the Cookie check does.
    return {};
}

// The dialog's end state: "닫 기" in place of "취 소", enabled after a failure, disabled after a launch.
bool inEndState(const DownloadProgressDialog &d)
{
    return d.cancel_button->objectName() == QLatin1String("closeButton");
}

// The publisher this test build pins, and someone else whose signature is just as valid.
const char kPublisherSha256[] = "5F0C3E0B2A8D4C6E9B1A7F3D2C5E8A0B4D6F1E3C7A9B2D4F6E8A0C1B3D5F7E9A";
// Serves both as the signer's subject and, in some rows, as the pin itself, since a publisher can
// be pinned by subject as well as by digest.
const char kPublisherSubject[] = "CN=Plumora Soft, O=Plumora Soft, C=KR";
const char kOtherSha256[] = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F90";
const char kOtherSubject[] = "CN=Someone Else, O=Someone Else Ltd., C=KR";

// Stands in for the system's signature check and shell start, which only Windows has, for one test,
// and pins its publisher. What it saw lives in shared state, since a worker may call it after the
// check has returned.
class FakeInstallerSystem
{
public:
    struct State
    {
        // Taken by both functions below around the plain fields. The atomics are used without it,
        // so a worker waiting for the prompt does not hold it.
        std::mutex mutex;
        plat::TrustVerdict verdict = plat::TrustVerdict::Trusted;
        std::string signerSha256 = kPublisherSha256; // of a trusted file
        std::string signerSubject = kPublisherSubject;
        // Whether the start succeeded, followed by the system's error code, for example {false,
        // 1223} for a declined elevation prompt.
        plat::ShellExecuteResult launchResult{true, 0};
        int verifications = 0;
        QString verifiedPath;
        // Stays -1 when no check ran or when the file was not held open during the check, which
        // keeps both apart from an empty file.
        qint64 verifiedSize = -1;
        int launches = 0;
        QString launchedFile;
        QString launchedFolder;
        // The shell's call returns only when this is set (the elevation prompt is answered).
        std::atomic<bool> promptAnswered{true};
        // Raised by the worker once it is inside the launch call, which tells a polling test that
        // the moment of the elevation prompt has come.
        std::atomic<bool> launchEntered{false};
        // Raised only after the prompt was answered, so while it is false the worker is still
        // inside the launch call.
        std::atomic<bool> launchReturned{false};
    };

    // Installs the replacement at once and keeps what was in force for the destructor. A test may
    // still change the state afterwards, because both functions read it when they are called.
    explicit FakeInstallerSystem(plat::TrustVerdict verdict = plat::TrustVerdict::Trusted,
                                 plat::ShellExecuteResult launchResult = {true, 0})
    {
        m_state->verdict = verdict;
        m_state->launchResult = launchResult;
        updater::InstallerSystem system;
        // Captures a copy of the shared pointer and not the object itself, so the state stays
        // alive for a worker that calls late.
        system.verify = [state = m_state](const plat::PinnedFile &pinned) {
            const std::lock_guard<std::mutex> lock(state->mutex);
            ++state->verifications;
            state->verifiedPath = QString::fromStdString(plat::pathToUtf8(pinned.path()));
            // The size is read from disk at the moment of the check. Finding 3000000 there shows
            // that the whole download had reached the file before its signature was looked at.
            state->verifiedSize = pinned.isOpen() ? QFileInfo(state->verifiedPath).size() : -1;
            plat::TrustResult result;
            result.verdict = state->verdict;
            result.status = state->verdict == plat::TrustVerdict::Trusted ? 0 : 0x800B0100L;
            result.message = "stand-in check";
            // A signer is reported for a trusted file only; a refused one leaves both signer
            // fields empty.
            if (state->verdict == plat::TrustVerdict::Trusted) {
                result.signerSha256 = state->signerSha256;
                result.signerSubject = state->signerSubject;
            }
            return result;
        };
        system.launch = [state = m_state](const std::filesystem::path &file,
                                          const std::filesystem::path &folder) {
            {
                // The inner block ends this lock before the wait. Held any longer, it would still
                // be owned when the same thread locks the mutex again below, which std::mutex does
                // not permit.
                const std::lock_guard<std::mutex> lock(state->mutex);
                ++state->launches;
                state->launchedFile = QString::fromStdString(plat::pathToUtf8(file));
                state->launchedFolder = QString::fromStdString(plat::pathToUtf8(folder));
            }
            // Set after the call has been counted and its paths noted, so whoever sees the flag
            // can count on those being recorded.
            state->launchEntered = true;
            // Falls straight through unless a test has cleared promptAnswered beforehand, as
            // cancelWhileWaitingForElevation() does.
            while (!state->promptAnswered)
                QThread::msleep(5);
            state->launchReturned = true;
            // Locked again for the result, which is read after the wait and so reflects the state
            // at the time the prompt is answered.
            const std::lock_guard<std::mutex> lock(state->mutex);
            return state->launchResult;
        };
        m_previous = updater::set_installer_system(std::move(system));
        // A test may replace this pin again. The destructor goes back to the one from before this
        // call, which undoes both changes.
        m_previousPin = updater::set_installer_signer(QString::fromLatin1(kPublisherSha256));
    }
    ~FakeInstallerSystem()
    {
        // The order matters: a worker held at the prompt is let go first, then waited for, and
        // only then are the previous functions and pin put back. Without the first step the wait
        // could run its full 70 seconds.
        m_state->promptAnswered = true;
        updater::wait_for_workers(70000);
        updater::set_installer_system(m_previous);
        updater::set_installer_signer(m_previousPin);
    }
    // A copy would put the previous functions and pin back a second time, possibly over those of a
    // later test.
    FakeInstallerSystem(const FakeInstallerSystem &) = delete;
    FakeInstallerSystem &operator=(const FakeInstallerSystem &) = delete;

    State &state() { return *m_state; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
    updater::InstallerSystem m_previous;
    std::optional<QString> m_previousPin;
};

// A worker that runs until released, to put the dialog in its downloading state.
struct BusyWorker
{
    std::shared_ptr<UpdateWorker> worker = std::make_shared<UpdateWorker>();
    // Shared with the worker's function, which holds its own copy of the pointer, so the flag
    // exists for as long as the loop reads it.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

    BusyWorker()
    {
        worker->start([flag = release] {
            while (!*flag)
                QThread::msleep(5);
        });
    }
    ~BusyWorker()
    {
        *release = true;
        // Has to come after the release, because the loop runs until then. It looks at the flag
        // about every 5 ms, so 5 seconds is ample.
        worker->wait(5000);
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, once for each row of a matching _data()
// slot, with init() before and cleanup() after. The class has no fields; what can carry over
// between rows is the environment, the tempdata folder and the updater's replaceable settings, so
// tests reset those themselves.
class TestAutoUpdater : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void progressDisplay_data();
    void progressDisplay();
    void progressIgnoredWhenUnknownOrCancelled();
    void countsAndNames();
    void installerFileName_data();
    void installerFileName();
    void downloadUrl_data();
    void downloadUrl();
    void launchErrors();

    void dialogStartsDownloading();
    void completion_data();
    void completion();
    void cancelling_data();
    void cancelling();

    void noUpdateNeeded_data();
    void noUpdateNeeded();
    void checkFailures_data();
    void checkFailures();
    void downloadEndsInError_data();
    void downloadEndsInError();
    void earlierInstallersDeletedFirst();
    void cancelWhileDownloading_data();
    void cancelWhileDownloading();
    void installerOutcome_data();
    void installerOutcome();
    void cancelWhileWaitingForElevation();

    void startUpEndsForStartedInstaller();
    void startUpRefusesUnsignedInstaller();
};

void TestAutoUpdater::init()
{
    // The environment belongs to the process and would carry over: checkFailures(), for one, sets
    // this address to a port where nobody answers.
    qunsetenv("PLUMORA_HOME_URL");
    qunsetenv("PLUMORA_CA_FILE");
}

void TestAutoUpdater::cleanup()
{
    // A check must never leave a worker behind for the next test.
    QVERIFY(updater::wait_for_workers(70000));
    // Objects handed to deleteLater() are destroyed now, while no test is running, rather than at
    // some point during the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Progress display ---------------------------------------------------------------------------

void TestAutoUpdater::progressDisplay_data()
{
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("total");
    // Bytes per second, so 2.5 * kMiB appears as 2.5 MB/s in the label.
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("barText");
    QTest::addColumn<QString>("label");
    // 95 MB remain, and at 2.5 MB/s they take 38 seconds, hence 00:38. The shown megabytes are
    // units of 1,048,576 bytes.
    QTest::newRow("5 of 100 MB after 2 s")
        << 5 * kMiB << 100 * kMiB << 2.5 * kMiB << 5 << "5% (5.0 MB / 100.0 MB)"
        << "플루모라 다운로드 - 2.5 MB/s, 남은시간 00:38";
    // At speed 0 no remaining time can be worked out, so rate and time are left out. The label
    // keeps its trailing space.
    QTest::newRow("no speed yet") << qint64(0) << 100 * kMiB << 0.0 << 0 << "0% (0.0 MB / 100.0 MB)"
                                  << "플루모라 다운로드 ";
    // 999 of 1000 is 99.9 percent and shows as 99, so 100 is kept for a finished download. One
    // byte is left at 1 byte per second, hence 00:01.
    QTest::newRow("percent truncated") << qint64(999) << qint64(1000) << 1.0 << 99 << "99% (0.0 MB / 0.0 MB)"
                                       << "플루모라 다운로드 - 0.0 MB/s, 남은시간 00:01";
    // 7505 MB at 1 MB/s take 7505 seconds, which is 125 minutes and 5 seconds.
    QTest::newRow("minutes never become hours")
        << qint64(0) << 7505 * kMiB << double(kMiB) << 0 << "0% (0.0 MB / 7505.0 MB)"
        << "플루모라 다운로드 - 1.0 MB/s, 남은시간 125:05";
    QTest::newRow("done") << 3 * kMiB << 3 * kMiB << 1.5 * kMiB << 100 << "100% (3.0 MB / 3.0 MB)"
                          << "플루모라 다운로드 - 1.5 MB/s, 남은시간 00:00";
}

void TestAutoUpdater::progressDisplay()
{
    QFETCH(qint64, downloaded);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(int, percent);
    QFETCH(QString, barText);
    QFETCH(QString, label);

    const auto text = updater::progress_text(downloaded, total, speed);
    // Guards the dereferences below: the function returns no text when the total is unknown.
    QVERIFY(text);
    QCOMPARE(text->percent, percent);
    QCOMPARE(text->bar_text, barText);
    QCOMPARE(text->label, label);

    // The dialog shows exactly that, the bar's own text included.
    DownloadProgressDialog dialog(QStringLiteral("2.1.10"));
    // Goes straight to the display function instead of update_progress(), whose reports need a
    // pass of the event loop to arrive.
    dialog.update_progress_ui(downloaded, total, speed);
    QCOMPARE(dialog.progress_bar->value(), percent);
    QCOMPARE(dialog.progress_bar->text(), barText);
    QCOMPARE(dialog.progress_label->text(), label);
}

void TestAutoUpdater::progressIgnoredWhenUnknownOrCancelled()
{
    // A total of 0 stands for an unknown size. No percentage can be formed from it, so there is
    // nothing to display.
    QVERIFY(!updater::progress_text(5 * kMiB, 0, 2.5 * kMiB));

    DownloadProgressDialog dialog(QStringLiteral("2.1.10"));
    dialog.update_progress_ui(5 * kMiB, 0, 2.5 * kMiB);
    QCOMPARE(dialog.progress_bar->value(), 0);
    QCOMPARE(dialog.progress_label->text(), QStringLiteral("플루모라 다운로드 0% (0 MB / 0 MB)"));

    // The flag alone is enough to stop the display. Without it the next report would put the bar
    // at 5.
    dialog.cancelled = true;
    dialog.update_progress_ui(5 * kMiB, 100 * kMiB, 2.5 * kMiB);
    QCOMPARE(dialog.progress_bar->value(), 0);

    // Reports travel queued even from the dialog's own thread, and arrive in order.
    DownloadProgressDialog queued(QStringLiteral("2.1.10"));
    queued.update_progress(1 * kMiB, 100 * kMiB, 0);
    queued.update_progress(7 * kMiB, 100 * kMiB, 0);
    // Still 0 because neither report has been delivered; a direct call would already have moved
    // the bar. After one pass of the loop it shows 7, the later of the two.
    QCOMPARE(queued.progress_bar->value(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(queued.progress_bar->value(), 7);
}

void TestAutoUpdater::countsAndNames()
{
    QCOMPARE(updater::with_thousands(0), QStringLiteral("0"));
    QCOMPARE(updater::with_thousands(999), QStringLiteral("999"));
    QCOMPARE(updater::with_thousands(104857600), QStringLiteral("104,857,600"));

    QVERIFY(updater::is_too_small(0));
    QVERIFY(updater::is_too_small(1023));
    // The limit itself is accepted: 1023 bytes is too small, 1024 is not.
    QVERIFY(!updater::is_too_small(1024));

    // The debug line fires once per MiB whatever sizes the pieces come in.
    QVERIFY(updater::crossed_mebibyte(kMiB, 8192));
    // The first argument is the total after the piece, the second the size of the piece. This one
    // started exactly at 1 MiB, so that boundary was counted with the piece before.
    QVERIFY(!updater::crossed_mebibyte(kMiB + 8192, 8192));
    // The piece runs from 1,043,676 to 1,048,676 bytes and passes 1,048,576 on the way, though it
    // neither starts nor ends there.
    QVERIFY(updater::crossed_mebibyte(kMiB + 100, 5000));
    QVERIFY(!updater::crossed_mebibyte(kMiB - 1, 8192));
    int lines = 0;
    // 5 MiB in pieces of 8192 bytes makes 640 pieces. Every 128th ends exactly on a MiB boundary,
    // which gives the five lines expected.
    for (qint64 done = 0; done < 5 * kMiB;) {
        const qint64 piece = qMin<qint64>(8192, 5 * kMiB - done);
        done += piece;
        lines += updater::crossed_mebibyte(done, piece) ? 1 : 0;
    }
    QCOMPARE(lines, 5);

    QVERIFY(updater::is_earlier_installer(QStringLiteral("plumora_2.1.7.1.exe")));
    QVERIFY(updater::is_earlier_installer(QStringLiteral("PLUMORA_2.1.7.2.EXE")));
    // Nothing needs to stand between the prefix and the extension for a file to count as an
    // earlier installer.
    QVERIFY(updater::is_earlier_installer(QStringLiteral("plumora_.exe")));
    // Prefix and extension are tied to the two ends of the name, so text after .exe or before
    // plumora_ rules a file out. This matters because matching files are deleted.
    QVERIFY(!updater::is_earlier_installer(QStringLiteral("plumora_2.1.7.1.exe.part")));
    QVERIFY(!updater::is_earlier_installer(QStringLiteral("xplumora_2.1.7.1.exe")));
    QVERIFY(!updater::is_earlier_installer(QStringLiteral("plumpc_12_345.txt")));
    QVERIFY(!updater::is_earlier_installer(QStringLiteral("plumora2.exe")));
}

void TestAutoUpdater::installerFileName_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("name"); // empty: refused
    QTest::newRow("plain") << "2.1.10"
                           << "plumora_2.1.10.exe";
    // Surrounding spaces and the leading V go, and letters become lower case, so different
    // spellings of a version lead to one file name.
    QTest::newRow("normalised") << " V2.1.10RC1 "
                                << "plumora_2.1.10rc1.exe";
    // The service's answer becomes part of a file name in tempdata. Anything that could turn it
    // into a path elsewhere is refused outright, not stripped.
    QTest::newRow("parent folder") << "../../2.1.10"
                                   << "";
    QTest::newRow("separator") << "2.1.10/evil"
                               << "";
    QTest::newRow("backslash") << "2.1.10\\evil"
                               << "";
    // A colon after a letter is a drive on Windows, and the name would no longer be relative to
    // the folder.
    QTest::newRow("drive") << "C:2.1.10"
                           << "";
}

void TestAutoUpdater::installerFileName()
{
    QFETCH(QString, latest);
    QFETCH(QString, name);
    if (name.isEmpty()) {
        // The exception type is part of the check: another exception, or a returned name, fails
        // the row.
        QVERIFY_EXCEPTION_THROWN(updater::installer_file_name(latest), core::VersionError);
        return;
    }
    QCOMPARE(updater::installer_file_name(latest), name);
}

void TestAutoUpdater::downloadUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://127.0.0.1:8443/download/plumora_setup.exe" << true;
    // URL schemes are compared without regard to case.
    QTest::newRow("https upper case") << "HTTPS://example.invalid/a.exe" << true;
    QTest::newRow("http") << "http://127.0.0.1/plumora.exe" << false;
    QTest::newRow("file") << "file:///tmp/plumora.exe" << false;
    // With three slashes the host part is empty, so the scheme is right but there is no server to
    // ask.
    QTest::newRow("no host") << "https:///plumora.exe" << false;
    QTest::newRow("relative") << "/download/plumora_setup.exe" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAutoUpdater::downloadUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(updater::is_https_url(url), allowed);
}

void TestAutoUpdater::launchErrors()
{
    // A declined elevation prompt has a message of its own; other codes share one text that
    // carries the number.
    QCOMPARE(updater::launch_error_message(1223),
             QStringLiteral("사용자가 관리자 권한 요청(UAC)을 취소했습니다."));
    QCOMPARE(updater::launch_error_message(2), QStringLiteral("설치 프로그램 실행 실패 (오류 코드: 2)"));

    // A file that is not there cannot be started: the failure carries the system's code.
    const QString missing = QDir(tempdata()).filePath(QStringLiteral("plumora_missing.exe"));
    try {
        launch_installer_detached(missing);
        // QFAIL records the failure and returns without throwing, so the handler below does not
        // catch it.
        QFAIL("a missing installer was reported as started");
    } catch (const InstallerLaunchError &e) {
        // The number 2 is "file not found" as a Windows error code and "no such file" as errno, so
        // the same text fits both.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("설치 프로그램 실행 실패 (오류 코드: 2)"));
    }
}

// ---- The dialog ---------------------------------------------------------------------------------

void TestAutoUpdater::dialogStartsDownloading()
{
    DownloadProgressDialog dialog(QStringLiteral("2.1.10"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Plumora 업데이트 v2.1.10"));
    QCOMPARE(dialog.size(), QSize(500, 150));
    // Equal limits fix the size, so the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the full screen area with integer division. On a 1920 x 1080 screen that is (710,
    // 465).
    QCOMPARE(dialog.pos(), QPoint((screen.width() - 500) / 2, (screen.height() - 150) / 2));

    QVERIFY(!dialog.cancelled);
    QVERIFY(!dialog.update_launched);
    // The dialog has no worker of its own at first; closing it in this state does not count as a
    // cancel.
    QVERIFY(!dialog.download_thread);
    QCOMPARE(dialog.progress_label->objectName(), QStringLiteral("progressLabel"));
    // This first text is also what stays on show throughout a download of unknown size.
    QCOMPARE(dialog.progress_label->text(), QStringLiteral("플루모라 다운로드 0% (0 MB / 0 MB)"));
    QCOMPARE(dialog.progress_bar->minimum(), 0);
    QCOMPARE(dialog.progress_bar->maximum(), 100);
    QCOMPARE(dialog.progress_bar->value(), 0);
    QVERIFY(dialog.progress_bar->isTextVisible());
    QCOMPARE(dialog.cancel_button->text(), QStringLiteral("취 소"));
    QCOMPARE(dialog.cancel_button->objectName(), QStringLiteral("cancelButton"));
    QVERIFY(dialog.cancel_button->isEnabled());
}

void TestAutoUpdater::completion_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<int>("result");
    QTest::newRow("launched") << true << "최신 버전을 설치합니다. 설치완료 후 닫기를 눌러주세요." << false
                              << int(QDialog::Accepted);
    QTest::newRow("failed") << false << "오류 발생: 설치 프로그램 실행 실패 (오류 코드: 5)" << true
                            << int(QDialog::Rejected);
}

void TestAutoUpdater::completion()
{
    QFETCH(bool, success);
    QFETCH(QString, label);
    QFETCH(bool, buttonEnabled);
    QFETCH(int, result);
    LogCapture log;
    DownloadProgressDialog dialog(QStringLiteral("2.1.10"));
    // Moves the bar to 30, so that the outcome can be told apart: success takes it to 100, failure
    // leaves it where it was.
    dialog.update_progress_ui(30 * kMiB, 100 * kMiB, kMiB);
    // A hidden dialog comes back to show the outcome.
    QVERIFY(!dialog.isVisible());
    dialog.show_completion_ui(success,
                              success ? QString() : QStringLiteral("설치 프로그램 실행 실패 (오류 코드: 5)"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.update_launched, success);
    QCOMPARE(dialog.progress_label->text(), label);
    QCOMPARE(dialog.progress_bar->value(), success ? 100 : 30);
    QCOMPARE(dialog.cancel_button->text(), QStringLiteral("닫 기"));
    QCOMPARE(dialog.cancel_button->objectName(), QStringLiteral("closeButton"));
    QCOMPARE(dialog.cancel_button->isEnabled(), buttonEnabled);

    if (success) {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 3000); // by itself, a second later
    } else {
        // Longer than the second after which a launched installer's dialog closes, so a failure
        // that closed by itself would be noticed.
        QTest::qWait(1200);
        QVERIFY(dialog.isVisible()); // stays until the user closes it
        dialog.cancel_button->click();
        QVERIFY(!dialog.isVisible());
    }
    // The two outcomes end differently, Accepted after a launch and Rejected after a failure,
    // although both leave the dialog hidden.
    QCOMPARE(dialog.result(), result);
    // The old cancel action is gone from the button.
    QVERIFY(!dialog.cancelled);
    QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("사용자가 다운로드를 취소했습니다.")));

    // Once cancelled, a late outcome changes nothing.
    DownloadProgressDialog late(QStringLiteral("2.1.10"));
    // Stands for a cancel that came first. Even a successful outcome arriving afterwards must not
    // show the dialog, mark the update as launched or change the button.
    late.cancelled = true;
    late.show_completion_ui(success, QStringLiteral("x"));
    QVERIFY(!late.isVisible());
    QVERIFY(!late.update_launched);
    QCOMPARE(late.cancel_button->objectName(), QStringLiteral("cancelButton"));
}

void TestAutoUpdater::cancelling_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("workerRunning");
    QTest::addColumn<bool>("cancels");
    // The button leaves the dialog open for a moment with its cancelling text; closing the window
    // or pressing Escape hides it immediately.
    QTest::addColumn<bool>("closesAtOnce");
    QTest::newRow("cancel button") << "button" << true << true << false;
    QTest::newRow("window closed while downloading") << "close" << true << true << true;
    QTest::newRow("escape while downloading") << "escape" << true << true << true;
    // Without a running worker there is nothing to stop, so the close is not logged as a cancel
    // and no cancelling text appears.
    QTest::newRow("window closed after the worker ended") << "close" << false << false << true;
}

void TestAutoUpdater::cancelling()
{
    QFETCH(QString, how);
    QFETCH(bool, workerRunning);
    QFETCH(bool, cancels);
    QFETCH(bool, closesAtOnce);
    LogCapture log;
    // Declared before the dialog and so destroyed after it: the dialog goes first, then the worker
    // is released and waited for. The worker runs in all rows but is handed to the dialog only in
    // those that need it.
    BusyWorker busy;
    DownloadProgressDialog dialog(QStringLiteral("2.1.10"));
    if (workerRunning)
        dialog.download_thread = busy.worker;
    dialog.show();
    // The key press and the close below are meant for a window that is really on screen, so the
    // test waits for that.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    if (how == QLatin1String("button"))
        dialog.cancel_button->click();
    else if (how == QLatin1String("close"))
        dialog.close();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);

    QCOMPARE(bool(dialog.cancelled), cancels);
    // At most one line, even for the button, where the cancel is followed by a separate closing of
    // the dialog.
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("사용자가 다운로드를 취소했습니다.")), cancels ? 1 : 0);
    if (cancels) {
        QCOMPARE(dialog.progress_label->text(), QStringLiteral("취소 중..."));
        QVERIFY(!dialog.cancel_button->isEnabled());
    }
    QCOMPARE(dialog.isVisible(), !closesAtOnce);
    // Passes immediately in the rows that already closed; for the button it waits for the delayed
    // close.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 2000);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Progress that was already on its way is not shown any more.
    if (cancels) {
        dialog.update_progress_ui(50 * kMiB, 100 * kMiB, kMiB);
        QCOMPARE(dialog.progress_bar->value(), 0);
    }
}

// ---- Whole checks against the stand-in service ------------------------------------------------------

void TestAutoUpdater::noUpdateNeeded_data()
{
    QTest::addColumn<QString>("latest");
    QTest::newRow("equal") << cfg::APP_VERSION;
    QTest::newRow("equal with a trailing .0") << cfg::APP_VERSION + QStringLiteral(".0");
    // Written out, unlike the two rows above, so it has to follow cfg::APP_VERSION. The same holds
    // for the log line in downloadEndsInError() that names 2.1.7.3.
    QTest::newRow("equal, written differently") << QStringLiteral(" v2.1.7.3 ");
    QTest::newRow("older") << QStringLiteral("2.1.7");
    QTest::newRow("pre-release of the next") << QStringLiteral("2.1.7.3.0rc1");
}

void TestAutoUpdater::noUpdateNeeded()
{
    QFETCH(QString, latest);
    StandInService service;
    QVERIFY2(service.start({QStringLiteral("--latest-ver"), latest}), qPrintable(service.error()));
    // Has to precede the check, which finds the service through the environment.
    service.exportEnvironment();
    // No dialog script is queued, because a check without an update has no dialog to show; shown()
    // would list one.
    ScriptedPrompts prompts;
    LogCapture log;
    QVERIFY(!run_auto_update());
    QVERIFY(prompts.shown().isEmpty());
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("최신 버전입니다.")), 1);
    QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("업데이트 필요")));
    QVERIFY(log.messages(LogLevel::Error).isEmpty());
}

void TestAutoUpdater::checkFailures_data()
{
    QTest::addColumn<QStringList>("args"); // empty: no service at all
    // A fragment that must occur in the logged message, not the whole text.
    QTest::addColumn<QString>("reason");
    const QString version = QStringLiteral("/flatformconn/version.php");
    QTest::newRow("words for a version") << QStringList{"--latest-ver", "newest"} << "버전 형식";
    QTest::newRow("answer is not JSON")
        << QStringList{"--latest-ver", "2.1.10", "--fault", version + ":notjson"} << "JSON";
    // The fault takes the named key out of an otherwise normal answer.
    QTest::newRow("no latest_ver") << QStringList{"--fault", version + ":nokey=latest_ver"} << "latest_ver";
    QTest::newRow("no download_url") << QStringList{"--latest-ver", "2.1.10", "--fault",
                                                    version + ":nokey=download_url"}
                                     << "download_url";
    // The address is refused for its scheme before any download starts, so it does not matter
    // whether something listens there.
    QTest::newRow("plain http installer")
        << QStringList{"--latest-ver", "2.1.10", "--download-url", "http://127.0.0.1:9/plumora.exe"}
        << "https";
    QTest::newRow("file installer") << QStringList{"--latest-ver", "2.1.10", "--download-url",
                                                   "file:///bin/sh"}
                                    << "https";
    QTest::newRow("nobody answers") << QStringList() << "응답이 없습니다";
}

void TestAutoUpdater::checkFailures()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    StandInService service;
    if (args.isEmpty()) {
        // The row relies on nobody listening on this loopback port.
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:1");
    } else {
        QVERIFY2(service.start(args), qPrintable(service.error()));
        service.exportEnvironment();
    }
    ScriptedPrompts prompts;
    LogCapture log;
    // A failed check is logged and answered with false, the same answer as for "no update", so
    // start-up can go on.
    QVERIFY(!run_auto_update());
    QVERIFY(prompts.shown().isEmpty());
    QCOMPARE(log.count(LogLevel::Error, QStringLiteral("자동 업데이트 실패: ")), 1);
    QVERIFY2(log.contains(LogLevel::Error, QStringLiteral("자동 업데이트 실패: ")) &&
                 log.messages(LogLevel::Error)
                     .filter(QStringLiteral("자동 업데이트 실패: "))
                     .first()
                     .contains(reason),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(log.count(LogLevel::Error, QStringLiteral("상세 오류:\n")), 1);
    // The failures in these rows all come before the download, so no start of one is logged and no
    // file is left behind.
    QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("다운로드 시작")));
    QVERIFY(QDir(tempdata()).entryList(QDir::Files).isEmpty());
}

void TestAutoUpdater::downloadEndsInError_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<qint64>("ceiling"); // 0: the program's own
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<int>("bar"); // where the bar ends
    // These rows run without FakeInstallerSystem, so the platform's own signature check answers.
    // The text is the one for a system that has no such check.
    const QString unsigned_ = QStringLiteral(
        "오류 발생: 이 시스템에서는 설치 파일의 디지털 서명을 확인할 수 없어 설치하지 않습니다.");
    const QStringList newer{"--latest-ver", "2.1.10"};
    // Loopback delivers these in well under the report interval: the last piece is still reported.
    QTest::newRow("2.1.10 is newer, unsigned installer")
        << newer + QStringList{"--installer-size", "3000000"} << qint64(0) << unsigned_
        << "설치 파일 서명 확인 실패" << false << 100;
    // The unknown size is logged as 0 bytes and the bar does not move, yet the download completes
    // and goes on to the signature check.
    QTest::newRow("no Content-Length")
        << newer + QStringList{"--installer-size", "3000000", "--installer-no-length"} << qint64(0)
        << unsigned_ << "파일 크기: 0 bytes" << false << 0;
    // 500 is below the limit of 1024 bytes. The transfer itself was complete, so the bar stands at
    // 100, and in this case the file is left on disk.
    QTest::newRow("500 bytes") << newer + QStringList{"--installer-size", "500"} << qint64(0)
                               << "오류 발생: 파일이 너무 작습니다."
                               << "파일이 너무 작습니다: 500 bytes" << true << 100;
    QTest::newRow("HTTP error") << newer + QStringList{"--fault", QString(kInstallerPath) + ":status=404"}
                                << qint64(0) << "오류 발생: 서버 응답 오류 (HTTP 404)"
                                << "다운로드 실패: 서버 응답 오류 (HTTP 404)" << false << 0;
    // A body without Content-Length stops at the ceiling, and nothing of it is kept.
    QTest::newRow("no Content-Length, past the ceiling")
        << newer + QStringList{"--installer-size", "3000000", "--installer-no-length"} << kMiB
        << "오류 발생: 설치 파일이 1,048,576 bytes 를 넘습니다"
        << "다운로드 실패: 설치 파일이 1,048,576 bytes 를 넘습니다" << false << 0;
    // With Content-Length the announced size is the bound, whatever the ceiling.
    QTest::newRow("Content-Length above the ceiling")
        << newer + QStringList{"--installer-size", "3000000"} << kMiB << unsigned_
        << "다운로드 완료: 3,000,000 bytes" << false << 100;
}

void TestAutoUpdater::downloadEndsInError()
{
    QFETCH(QStringList, args);
    QFETCH(qint64, ceiling);
    QFETCH(QString, label);
    QFETCH(QString, logLine);
    QFETCH(bool, fileKept);
    QFETCH(int, bar);
    emptyTempdata();
    StandInService service;
    QVERIFY2(service.start(args), qPrintable(service.error()));
    service.exportEnvironment();
    ScriptedPrompts prompts;
    Seen seen;
    // Queued before the check starts, since run_auto_update() opens the dialog and blocks until
    // the script has closed it.
    prompts.pushDialog(closeOnError(seen));
    LogCapture log;
    // A row value of 0 selects the program's own ceiling. The call returns the one in force
    // before, which is put back below.
    const qint64 ownCeiling =
        updater::set_download_ceiling(ceiling > 0 ? ceiling : updater::kDownloadCeiling);

    const bool launched = run_auto_update();
    // Put back before the first QVERIFY. A failing QVERIFY returns from the function at once and
    // would leave the lowered ceiling to the rows after it; the result is held in a variable for
    // the same reason.
    updater::set_download_ceiling(ownCeiling);
    QVERIFY(!launched);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(seen.title, QStringLiteral("Plumora 업데이트 v2.1.10"));
    QCOMPARE(seen.label, label);
    QCOMPARE(seen.buttonText, QStringLiteral("닫 기"));
    QCOMPARE(seen.barValue, bar);
    // Depending on the row the expected line is logged as information or as an error, so both
    // levels are searched.
    QVERIFY2(log.contains(LogLevel::Info, logLine) || log.contains(LogLevel::Error, logLine),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("업데이트 필요: 2.1.7.3 → 2.1.10")), 1);
    QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("설치 프로그램 실행됨")));
    QCOMPARE(QFileInfo::exists(installerPath(QStringLiteral("2.1.10"))), fileKept);

    // Three cases follow: unknown size within the ceiling, unknown size stopped at the ceiling,
    // and a known size. The 500-byte and HTTP error rows match none of them.
    if (args.contains(QStringLiteral("--installer-no-length")) && ceiling == 0) {
        // Downloaded to the end with the bar untouched.
        QVERIFY(log.contains(LogLevel::Info, QStringLiteral("다운로드 완료: 3,000,000 bytes")));
        // With no size to relate to, the bar shows a bare percentage and lacks the megabyte counts
        // of the other rows.
        QCOMPARE(seen.barText, QStringLiteral("0%"));
        for (const QString &shown : qAsConst(seen.labelsDuringDownload))
            QCOMPARE(shown, QStringLiteral("플루모라 다운로드 0% (0 MB / 0 MB)"));
    } else if (args.contains(QStringLiteral("--installer-no-length"))) {
        // The transfer was broken off at 1,048,576 bytes, so it must not be reported as complete.
        QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("다운로드 완료")));
    } else if (args.contains(QStringLiteral("3000000"))) {
        QVERIFY(log.contains(LogLevel::Info, QStringLiteral("파일 크기: 3,000,000 bytes")));
        QVERIFY(log.contains(LogLevel::Info, QStringLiteral("다운로드 완료: 3,000,000 bytes")));
        // 3,000,000 / 1,048,576 is 2.86, shown as 2.9 MB.
        QVERIFY(seen.barText.startsWith(QStringLiteral("100% (2.9 MB / 2.9 MB)")));
    }
}

void TestAutoUpdater::earlierInstallersDeletedFirst()
{
    emptyTempdata();
    const QDir dir(tempdata());
    // The mixed-case name shows that the clean-up ignores case when it matches files.
    const QStringList earlier{"plumora_2.1.7.1.exe", "plumora_2.1.7.2.exe", "Plumora_2.1.7.0.EXE"};
    // Each of these lacks the prefix or the extension, so the clean-up must leave it alone.
    const QStringList others{"plumpc_7_20240101.txt", "plumora_notes.txt", "setup.exe"};
    for (const QString &name : earlier + others) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Something of that name that cannot be deleted only warns.
    QVERIFY(dir.mkpath(QStringLiteral("plumora_stuck.exe")));

    StandInService service;
    // An installer of 500 bytes ends the check as too small, soon after the clean-up and without
    // reaching the signature check.
    QVERIFY2(service.start({"--latest-ver", "2.1.10", "--installer-size", "500"}),
             qPrintable(service.error()));
    service.exportEnvironment();
    ScriptedPrompts prompts;
    Seen seen;
    prompts.pushDialog(closeOnError(seen));
    LogCapture log;
    QVERIFY(!run_auto_update());

    for (const QString &name : earlier) {
        QVERIFY2(!dir.exists(name), qPrintable(name));
        QVERIFY(log.contains(LogLevel::Info, QStringLiteral("기존 설치파일 삭제: ") +
                                                 QDir::toNativeSeparators(dir.filePath(name))));
    }
    for (const QString &name : others)
        QVERIFY2(dir.exists(name), qPrintable(name));
    // The expected text stops after the separator, because what follows it is left open by the
    // test.
    QCOMPARE(log.count(LogLevel::Warning,
                       QStringLiteral("기존 설치파일 삭제 실패: ") +
                           QDir::toNativeSeparators(dir.filePath(QStringLiteral("plumora_stuck.exe"))) +
                           QStringLiteral(" / ")),
             1);
    // All of it before the download began.
    const QStringList lines = log.lines();
    // Both start at -1, so a missing deletion or a missing download line fails the check below
    // instead of passing by accident.
    int lastDelete = -1, downloadStart = -1;
    for (int i = 0; i < lines.size(); ++i) {
        // The warning for the stuck entry begins with the same words, so failed deletions are
        // included in the order check.
        if (lines[i].contains(QStringLiteral("기존 설치파일 삭제")))
            lastDelete = i;
        if (downloadStart < 0 && lines[i].contains(QStringLiteral("다운로드 시작: ")))
            downloadStart = i;
    }
    QVERIFY(lastDelete >= 0 && downloadStart > lastDelete);
    QCOMPARE(seen.label, QStringLiteral("오류 발생: 파일이 너무 작습니다."));
}

void TestAutoUpdater::cancelWhileDownloading_data()
{
    QTest::addColumn<QString>("how");
    // Compared with the check's wait of at most three seconds for its worker: 2 lets the worker
    // end in time, 6 does not.
    QTest::addColumn<int>("stallSeconds");
    QTest::newRow("cancel button") << "button" << 2;
    QTest::newRow("window closed") << "close" << 2;
    // The worker is still blocked when the check stops waiting for it; it cleans up later.
    QTest::newRow("worker outlives the check") << "button" << 6;
}

void TestAutoUpdater::cancelWhileDownloading()
{
    QFETCH(QString, how);
    QFETCH(int, stallSeconds);
    emptyTempdata();
    StandInService service;
    // The fault holds up the installer's transfer for the given time, which leaves the dialog open
    // long enough to cancel it with part of the file written.
    QVERIFY2(service.start({"--latest-ver", "2.1.10", "--installer-size", "5000000", "--fault",
                            QString(kInstallerPath) + QStringLiteral(":stall=%1").arg(stallSeconds)}),
             qPrintable(service.error()));
    service.exportEnvironment();
    const QString partial = installerPath(QStringLiteral("2.1.10"));
    ScriptedPrompts prompts;
    qint64 sizeAtCancel = 0;
    prompts.pushDialog([&](QDialog &dialog) {
        // A new QFileInfo at each poll reads the size afresh. While the file does not exist the
        // size is 0, so the condition waits for the first bytes on disk.
        return driveDialog(
            dialog, [&](DownloadProgressDialog &) { return QFileInfo(partial).size() > 0; },
            [&](DownloadProgressDialog &d) {
                sizeAtCancel = QFileInfo(partial).size();
                if (how == QLatin1String("button"))
                    d.cancel_button->click();
                else
                    d.close();
            });
    });
    LogCapture log;

    QVERIFY(!run_auto_update());
    QVERIFY2(sizeAtCancel > 0 && sizeAtCancel < 5000000, "cancelled with part of the file on disk");
    // A wait of 0 ms merely asks. The answer false shows that the check returned while its worker
    // was still blocked.
    if (stallSeconds > 3)
        QVERIFY(!updater::wait_for_workers(0));
    // The partial file is looked for after this wait, because a worker that outlives the check
    // removes it later.
    QVERIFY(updater::wait_for_workers(30000));
    QVERIFY(!QFileInfo::exists(partial));
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("사용자가 다운로드를 취소했습니다.")), 1);
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("다운로드가 사용자에 의해 취소되었습니다.")), 1);
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("다운로드가 취소되었습니다.")), 1);
    QVERIFY(!log.contains(LogLevel::Info, QStringLiteral("설치 프로그램 실행됨")));
    // A cancelled download must not show up as a failed one.
    QVERIFY(!log.contains(LogLevel::Error, QStringLiteral("다운로드 실패")));
}

void TestAutoUpdater::installerOutcome_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("signer"); // "publisher", "other" (validly signed by someone else)
    QTest::addColumn<QString>("pin");    // the publisher pin in force; "" pins no one
    QTest::addColumn<bool>("launchOk");
    QTest::addColumn<uint>("launchError");
    QTest::addColumn<bool>("launched");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("logLine");
    const QString sha = QString::fromLatin1(kPublisherSha256);
    const QString notPublisher =
        QStringLiteral("오류 발생: 설치 파일의 서명자가 플루모라 배포자가 아닙니다.");
    QTest::newRow("trusted and started") << true << "publisher" << sha << true << 0u << true
                                         << "최신 버전을 설치합니다. 설치완료 후 닫기를 눌러주세요."
                                         << "설치 프로그램 실행됨 (완전 독립 프로세스)";
    // The same signer as above, matched by certificate subject in place of the SHA-256 value.
    QTest::newRow("publisher pinned by subject")
        << true << "publisher" << kPublisherSubject << true << 0u << true
        << "최신 버전을 설치합니다. 설치완료 후 닫기를 눌러주세요."
        << "설치 프로그램 실행됨 (완전 독립 프로세스)";
    QTest::newRow("signature refused") << false << "publisher" << sha << true << 0u << false
                                       << "오류 발생: 설치 파일의 디지털 서명 확인에 실패했습니다."
                                       << "설치 파일 서명 확인 실패: stand-in check";
    // The log names the signer found, with subject and digest, and also the one allowed, while the
    // dialog keeps to a general message.
    QTest::newRow("valid signature of someone else")
        << true << "other" << sha << true << 0u << false << notPublisher
        << QStringLiteral("설치 파일 서명자 불일치: %1 (SHA-256 %2), 허용된 서명자: %3")
               .arg(kOtherSubject, kOtherSha256, kPublisherSha256);
    QTest::newRow("pinned by subject, signed by someone else")
        << true << "other" << kPublisherSubject << true << 0u << false << notPublisher
        << "설치 파일 서명자 불일치";
    // An empty pin accepts nobody, so even a trusted signature by the usual publisher leads to a
    // refusal.
    QTest::newRow("no publisher pinned")
        << true << "publisher"
        << "" << true << 0u << false << notPublisher << "허용된 서명자: (지정되지 않음)";
    // The file passed the check and the start was attempted, so it counts as the publisher's and
    // is kept, although nothing was launched.
    QTest::newRow("elevation prompt declined")
        << true << "publisher" << sha << false << 1223u << false
        << "오류 발생: 사용자가 관리자 권한 요청(UAC)을 취소했습니다."
        << "설치 프로그램 실행 실패: 사용자가 관리자 권한 요청(UAC)을 취소했습니다.";
    QTest::newRow("other launch error") << true << "publisher" << sha << false << 5u << false
                                        << "오류 발생: 설치 프로그램 실행 실패 (오류 코드: 5)"
                                        << "설치 프로그램 실행 실패: 설치 프로그램 실행 실패 (오류 코드: 5)";
}

// After a download that passes (or fails) the signature check: what is started, what is shown, and
// what the check answers.
void TestAutoUpdater::installerOutcome()
{
    QFETCH(bool, trusted);
    QFETCH(QString, signer);
    QFETCH(QString, pin);
    QFETCH(bool, launchOk);
    QFETCH(uint, launchError);
    QFETCH(bool, launched);
    QFETCH(QString, label);
    QFETCH(QString, logLine);
    emptyTempdata();
    StandInService service;
    QVERIFY2(service.start({"--latest-ver", "2.1.10", "--installer-size", "3000000", "--record-requests"}),
             qPrintable(service.error()));
    service.exportEnvironment();
    FakeInstallerSystem system(trusted ? plat::TrustVerdict::Trusted : plat::TrustVerdict::Untrusted,
                               {launchOk, launchError});
    // Takes effect although the functions are already installed, since they read the state when
    // called. The signature remains valid; only its owner changes.
    if (signer == QLatin1String("other")) {
        system.state().signerSha256 = kOtherSha256;
        system.state().signerSubject = kOtherSubject;
    }
    // Replaces the pin set by FakeInstallerSystem, whose destructor later restores the one from
    // before the test.
    updater::set_installer_signer(pin);
    // True when a start is to be attempted, whether or not it succeeds. A declined prompt
    // therefore has publisher true and launched false.
    const bool publisher = trusted && signer == QLatin1String("publisher") && !pin.isEmpty();
    ScriptedPrompts prompts;
    Seen seen;
    bool buttonEnabled = true;
    // Neither Accepted nor Rejected, so a dialog that was not run cannot match either outcome.
    int result = -1;
    prompts.pushDialog([&](QDialog &dialog) {
        // Uses inEndState() because a row may end in a launch or in a failure; inErrorState()
        // would miss the launch and run into the time limit.
        result = driveDialog(dialog, inEndState, [&](DownloadProgressDialog &d) {
            seen.label = d.progress_label->text();
            seen.buttonText = d.cancel_button->text();
            seen.barValue = d.progress_bar->value();
            buttonEnabled = d.cancel_button->isEnabled();
            // A launch closes the dialog by itself; a failure waits for "닫 기".
            if (d.cancel_button->isEnabled())
                d.cancel_button->click();
        });
        return result;
    });
    LogCapture log;

    QCOMPARE(run_auto_update(), launched);
    const QString installer = QDir::toNativeSeparators(installerPath(QStringLiteral("2.1.10")));
    FakeInstallerSystem::State &state = system.state();
    QCOMPARE(seen.label, label);
    QCOMPARE(seen.buttonText, QStringLiteral("닫 기"));
    QCOMPARE(buttonEnabled, !launched);
    QCOMPARE(result, int(launched ? QDialog::Accepted : QDialog::Rejected));
    if (launched)
        QCOMPARE(seen.barValue, 100);
    QVERIFY2(log.contains(LogLevel::Info, logLine) || log.contains(LogLevel::Error, logLine),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("설치 프로그램 실행됨")), launched ? 1 : 0);

    // The whole download, still in place and held open, is what was checked.
    QCOMPARE(state.verifications, 1);
    QCOMPARE(state.verifiedPath, installer);
    QCOMPARE(state.verifiedSize, qint64(3000000));
    // Only a trusted file of the publisher is started: itself, from its own folder.
    QCOMPARE(state.launches, publisher ? 1 : 0);
    if (publisher) {
        QCOMPARE(state.launchedFile, installer);
        QCOMPARE(state.launchedFolder, QDir::toNativeSeparators(tempdata()));
    }
    // A refused file is deleted; a trusted one stays for the installer that was (or may be) run.
    QCOMPARE(QFileInfo::exists(installer), publisher);

    // One version request of the service's kind, then one plain download with its own agent.
    const QJsonArray versions = recorded(service, QStringLiteral("/flatformconn/version.php"));
    // Requests are counted by path, so a repeated version query would show up here.
    QCOMPARE(versions.size(), 1);
    const QJsonObject version = versions.at(0).toObject();
    QCOMPARE(version.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(version.value(QStringLiteral("raw_body")).toString(), QStringLiteral("mode=version&site=2"));
    QCOMPARE(header(version, QStringLiteral("User-Agent")), QStringLiteral("Plumora PC"));
    QVERIFY(header(version, QStringLiteral("Cookie")).isEmpty());
    const QJsonArray downloads = recorded(service, QString::fromLatin1(kInstallerPath));
    // One request fetches the installer; a probe ahead of it or a second try would raise the
    // count.
    QCOMPARE(downloads.size(), 1);
    const QJsonObject download = downloads.at(0).toObject();
    QCOMPARE(download.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(header(download, QStringLiteral("User-Agent")), QStringLiteral("Plumora-AutoUpdater/1.0"));
}

// The shell's call waits for the elevation prompt. Cancelling meanwhile ends the check within its
// wait for the worker, and start-up goes on; accepting the prompt later still starts the installer.
void TestAutoUpdater::cancelWhileWaitingForElevation()
{
    emptyTempdata();
    StandInService service;
    QVERIFY2(service.start({"--latest-ver", "2.1.10", "--installer-size", "3000000"}),
             qPrintable(service.error()));
    service.exportEnvironment();
    FakeInstallerSystem system;
    FakeInstallerSystem::State &state = system.state();
    // Cleared before the check starts, so the worker is sure to be held in the launch call when it
    // gets there.
    state.promptAnswered = false;
    ScriptedPrompts prompts;
    // Stays invalid if the script never reached its cancel, and the isValid() test below then
    // fails instead of measuring nothing.
    QElapsedTimer sinceCancel;
    prompts.pushDialog([&](QDialog &dialog) {
        // Waits until the worker is inside the launch call. A cancel before that would stop the
        // download instead of meeting an open prompt.
        return driveDialog(
            dialog, [&](DownloadProgressDialog &) { return bool(state.launchEntered); },
            [&](DownloadProgressDialog &d) {
                sinceCancel.start();
                d.cancel_button->click();
            });
    });
    LogCapture log;

    QVERIFY(!run_auto_update());
    // Half a second to close, at most three for the worker: far less than this, even on a busy machine.
    QVERIFY2(sinceCancel.isValid() && sinceCancel.elapsed() < 15000, "the check returns without the worker");
    // Shows that the check came back while the launch call was still waiting, not because the call
    // had ended.
    QVERIFY(!state.launchReturned);
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("사용자가 다운로드를 취소했습니다.")), 1);

    state.promptAnswered = true;
    // The launch count, the log and the file are looked at after the worker has ended, so nothing
    // changes underneath them.
    QVERIFY(updater::wait_for_workers(30000));
    QCOMPARE(state.launches, 1);
    QCOMPARE(log.count(LogLevel::Info, QStringLiteral("설치 프로그램 실행됨 (완전 독립 프로세스)")), 1);
    // Nothing is shown for it any more, and the installer keeps its file.
    QCoreApplication::processEvents();
    for (const QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));
    QVERIFY(QFileInfo::exists(installerPath(QStringLiteral("2.1.10"))));
}

// ---- The whole start ----------------------------------------------------------------------------

namespace {
// The counterpart of kStartUpMode: it makes main() run startedInstallerMode(), where the signature
// check and the launch are replaced.
const char kLaunchMode[] = "--start-up-with-started-installer";

// Runs this test program again as the whole program in `mode`, against a stand-in that names
// 2.1.10, and passes when the child ends normally having found no failure of its own checks.
void runWholeStart(const char *mode)
{
    emptyTempdata();
    StandInService service;
    QVERIFY2(service.start({"--latest-ver", "2.1.10", "--installer-size", "2000000"}),
             qPrintable(service.error()));
    // The child process inherits this environment and so finds the same service.
    service.exportEnvironment();
    QProcess child;
    // One stream for both channels puts the child's warnings next to its PASS and FAIL lines in
    // the text shown on failure.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    const bool ended = child.waitForFinished(120000);
    if (!ended) {
        child.kill();
        // After the kill the process still has to be waited for, so that it is gone before its
        // output is read and the QProcess is destroyed.
        child.waitForFinished(5000);
    }
    const QString output = QString::fromUtf8(child.readAll());
    // Checked after the output has been read, so that a child that hung still shows how far it
    // came.
    QVERIFY2(ended, qPrintable(output));
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("PASS: ")) || line.startsWith(QLatin1String("FAIL: ")))
            qInfo().noquote() << line;
    }
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // Compared as a whole line, so "10 failure(s)" does not pass. It also proves that the child
    // reached its summary and did not leave early with status 0.
    QVERIFY2(output.split(QLatin1Char('\n')).contains(QStringLiteral("0 failure(s)")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("FAIL: ")), qPrintable(output));
}

} // namespace

// The program against a stand-in naming a newer version whose installer passes and starts: it ends
// with status 0 and its closing line, before the single-instance lock and the login window.
void TestAutoUpdater::startUpEndsForStartedInstaller()
{
    runWholeStart(kLaunchMode);
}

// The program itself against a stand-in that names a newer version whose installer is unsigned.
void TestAutoUpdater::startUpRefusesUnsignedInstaller()
{
#ifndef PLUMORA_WHOLE_START_ONLY
    QSKIP("the login window needs the web engine: test_auto_update_start runs this under X");
#endif
    runWholeStart(kStartUpMode);
}

namespace {

// Counted by check() and turned into the summary line and exit status of the child process.
int g_startFailures = 0;

// Used in the child, which runs the program and not Qt Test. The PASS and FAIL prefixes are what
// runWholeStart() picks out of the output, so both sides have to agree on them.
void check(bool ok, const QString &what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", qPrintable(what));
    if (!ok)
        ++g_startFailures;
}

// Filled by watchForLogin() when the login window appears. If it is still empty at the end, that
// window was not seen.
QStringList g_visibleTitles;

// Installed when the program makes its application object: once the login window shows, note the
// visible windows and end the event loop.
void watchForLogin()
{
    // The application object already exists when Qt calls this routine. As its child, the timer is
    // deleted along with it.
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        bool login = false;
        for (QWidget *w : QApplication::topLevelWidgets())
            login = login || (w->isVisible() && w->windowTitle() == QStringLiteral("Plumora 로그인"));
        if (!login)
            return;
        // Stopped first, so that closing the windows below cannot lead to a second round of notes.
        poll->stop();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                g_visibleTitles << w->windowTitle();
        }
        // The titles are taken before this line, since afterwards no window would count as
        // visible. quit() then ends the event loop and lets plumora_main() return.
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    poll->start(50);
}

int startedInstallerMode(int argc, char *argv[])
{
    FakeInstallerSystem system;
    ScriptedPrompts prompts;
    bool closedByItself = false;
    prompts.pushDialog([&](QDialog &dialog) {
        // The script does nothing by itself. After a launch the dialog must close with Accepted;
        // if it stays open, the time limit ends it with Rejected and the check below fails.
        const int result = driveDialog(dialog, inEndState, [](DownloadProgressDialog &) {});
        closedByItself = result == QDialog::Accepted;
        return result;
    });
    LogCapture log;
    // Registered before plumora_main(), because the routine runs when that function creates the
    // application object. Here it is expected to find no login window.
    qAddPreRoutine(watchForLogin);
    const int rc = plumora_main(argc, argv);

    check(rc == 0, QStringLiteral("the program ends with status 0"));
    check(closedByItself, QStringLiteral("the dialog closed by itself after the launch"));
    check(system.state().launches == 1, QStringLiteral("the installer was started once"));
    check(log.count(LogLevel::Info,
                    QStringLiteral("업데이트 설치 프로그램을 실행하여 현재 프로그램을 종료합니다.")) == 1,
          QStringLiteral("the closing line is logged"));
    check(g_visibleTitles.isEmpty() && !log.contains(LogLevel::Info, QStringLiteral("플루모라 시작")),
          QStringLiteral("no login window"));
    // runWholeStart() looks for this exact wording with a count of 0.
    std::printf("%d failure(s)\n", g_startFailures);
    return g_startFailures == 0 ? 0 : 1;
}

int startUpMode(int argc, char *argv[])
{
    // No FakeInstallerSystem in this mode: the platform's own signature check has to refuse the
    // unsigned file.
    ScriptedPrompts prompts;
    Seen seen;
    bool progressShown = false;
    prompts.pushDialog([&](QDialog &dialog) {
        if (auto *d = qobject_cast<DownloadProgressDialog *>(&dialog)) {
            QObject::connect(d, &DownloadProgressDialog::progress_updated, d,
                             [&progressShown] { progressShown = true; });
        }
        // Builds the closing script and runs it on the spot, after the extra connection above has
        // been made.
        return closeOnError(seen)(dialog);
    });
    LogCapture log;
    qAddPreRoutine(watchForLogin);
    // Returns once watchForLogin() has seen the login window and ended the event loop, so the
    // checks below look at a finished run.
    const int rc = plumora_main(argc, argv);

    check(rc == 0, QStringLiteral("the program ends normally"));
    check(prompts.shown().size() == 1 &&
              prompts.shown().first().title == QStringLiteral("Plumora 업데이트 v2.1.10"),
          QStringLiteral("the update dialog was shown"));
    check(log.contains(LogLevel::Info, QStringLiteral("다운로드 완료: 2,000,000 bytes")),
          QStringLiteral("the installer was downloaded"));
    // Asks for the error prefix and the word for signature but not the full sentence, so different
    // refusal texts can satisfy it.
    check(seen.label.startsWith(QStringLiteral("오류 발생: ")) && seen.label.contains(QStringLiteral("서명")),
          QStringLiteral("the unsigned installer is refused: ") + seen.label);
    check(!QFileInfo::exists(installerPath(QStringLiteral("2.1.10"))),
          QStringLiteral("the refused installer is deleted"));
    check(!log.contains(LogLevel::Info, QStringLiteral("업데이트 설치 프로그램을 실행하여")),
          QStringLiteral("the program does not end for an update"));
    check(g_visibleTitles.contains(QStringLiteral("Plumora 로그인")),
          QStringLiteral("the login window opens afterwards"));
    check(log.contains(LogLevel::Info, QStringLiteral("플루모라 시작")), QStringLiteral("start-up went on"));
    // Printed for information and not counted as a check.
    std::printf("progress reports seen: %s\n", progressShown ? "yes" : "no");
    std::printf("%d failure(s)\n", g_startFailures);
    return g_startFailures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The modes are looked for before a QApplication is made: plumora_main() creates its own, and
    // Qt allows one per process.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], kStartUpMode) == 0) {
            // A count of 1 leaves just the program name, so the mode switch is not passed on to
            // the program under test.
            int childArgc = 1;
            return startUpMode(childArgc, argv);
        }
        if (qstrcmp(argv[i], kLaunchMode) == 0) {
            int childArgc = 1;
            return startedInstallerMode(childArgc, argv);
        }
    }
    QApplication app(argc, argv);
    TestAutoUpdater test;
#ifdef PLUMORA_WHOLE_START_ONLY
    // In this build the one slot is named explicitly and the command line is not used, so the
    // other tests do not run.
    return QTest::qExec(&test,
                        {QString::fromLocal8Bit(argv[0]), QStringLiteral("startUpRefusesUnsignedInstaller")});
#else
    return QTest::qExec(&test, argc, argv);
#endif
}

#include "test_auto_updater.moc"
