/*
 * Sends links from a web view to an outside browser and keeps the view where it is. A clicked link
 * reaches openLinkExternally() straight from acceptNavigationRequest(); a link that wants a new
 * window first gets a NewWindowCatcher from createWindow(), whose first main-frame address takes
 * the same route. openLinkExternally() checks the scheme, tries the program DefaultBrowser finds
 * in the registry, and falls back to the system's opener.
 */
#include "lib/weblink.h"

#include "config/logger.h"
#include "lib/func.h"
#include "lib/web_trust.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <cstdio>
#include <exception>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace weblink {

namespace {

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

std::optional<QString> DefaultBrowser::extract_path_from_command(const QString &command)
{
    if (command.isEmpty())
        return std::nullopt;
    // Only the first quoted text is tried: "C:\Program Files\B\b.exe" -- "%1" yields C:\Program
    // Files\B\b.exe, spaces included, if that file exists.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    if (const auto match = quoted.match(command); match.hasMatch() && isFile(match.captured(1)))
        return match.captured(1);
    const QStringList words = command.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (!words.isEmpty()) {
        const QString first = QString(words.first()).remove(QLatin1Char('"'));
        if (isFile(first))
            return first;
    }
    return std::nullopt;
}

std::optional<QString> DefaultBrowser::get_browser_info() const
{
    const plat::RegistryRead progId = plat::readRegistryString(
        plat::RegistryHive::CurrentUser,
        "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice", "ProgId");
    std::string error = progId.error;
    // The lookup takes two steps: the user's ProgId for http, then the open command registered
    // under that ProgId. A missing or empty ProgId ends it here.
    if (progId.value && !progId.value->empty()) {
        const plat::RegistryRead command = plat::readRegistryString(
            plat::RegistryHive::ClassesRoot, *progId.value + "\\shell\\open\\command", "");
        // A command that was read settles the result, so one that names no existing file gives
        // none without printing an error.
        if (command.value)
            return extract_path_from_command(QString::fromStdString(*command.value));
        error = command.error;
    }
    if (!error.empty()) {
        const QString line =
            QStringLiteral("기본 브라우저 검색 중 오류 발생: ") + QString::fromStdString(error);
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    return std::nullopt;
}

bool openLinkExternally(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logger().warning(QStringLiteral("공지 페이지의 http/https 가 아닌 링크는 열지 않습니다 : ") +
                         url.toString(QUrl::RemoveUserInfo));
        return false;
    }
    // Full encoding turns spaces and non-ASCII characters into percent escapes, so the address
    // stays one plain ASCII argument.
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (const auto browser = DefaultBrowser().get_browser_info()) {
        // A browser that was found but did not start falls through to the system's opener below.
        if (plat::startDetached(plat::pathFromUtf8(browser->toStdString()), {address}))
            return true;
    }
    return open_url_in_system(url.toString(QUrl::FullyEncoded));
}

namespace {

// Stands in for the window a notice link asks for: it hands the first address it is sent to over to
// the browser and loads nothing itself.
class NewWindowCatcher final : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        // Nothing may keep it if no address ever comes (a window.open() without one).
        QTimer::singleShot(30000, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // A subframe request is refused without setting m_done, so the main frame's address can
        // still be caught afterwards.
        if (!isMainFrame)
            return false;
        if (!m_done) {
            // Set before the link is opened, so a further request, such as a redirect, cannot open
            // a second one while deletion is pending.
            m_done = true;
            try {
                openLinkExternally(url);
            } catch (const std::exception &e) {
                logger().error(QStringLiteral("공지 링크 열기 실패 : ") + QString::fromUtf8(e.what()));
            } catch (...) {
                logger().error(QStringLiteral("공지 링크 열기 실패"));
            }
            // The engine is still inside a call on this page, so deletion has to wait for the
            // event loop.
            deleteLater();
        }
        return false;
    }

    bool certificateError(const QWebEngineCertificateError &) override { return false; }

private:
    bool m_done = false;
};

} // namespace

CustomWebEnginePage::CustomWebEnginePage(QObject *parent)
    : QWebEnginePage(parent)
{
    // Schemes the engine does not know are never handed to the system by this page.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

bool CustomWebEnginePage::certificateError(const QWebEngineCertificateError &error)
{
    return accept_certificate_error(error);
}

QWebEnginePage *CustomWebEnginePage::createWindow(WebWindowType)
{
    try {
        // The catcher shares this page's profile and is its child, so it goes with the page if its
        // own deletion has not come first.
        return new NewWindowCatcher(profile(), this);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("공지 링크 열기 실패 : ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

bool CustomWebEnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Loads that are not link clicks, such as one started by the program, take the base class's
    // route; otherwise the notice itself could not load. Clicks inside subframes go to the browser
    // too, as isMainFrame is not consulted for them.
    if (type != NavigationTypeLinkClicked)
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    try {
        openLinkExternally(url);
    } catch (const std::exception &e) {
        // Exceptions stop here so that none passes into the engine that made the call; the click
        // is then only logged.
        logger().error(QStringLiteral("공지 링크 열기 실패 : ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("공지 링크 열기 실패"));
    }
    return false; // the notice view stays on the notice
}

} // namespace weblink
