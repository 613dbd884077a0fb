// The login window's notice page: clicked links leave for the user's default browser, never the view.
#pragma once

#include <optional>

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

namespace weblink {

// Finds the executable of the user's default web browser through the registry, anew at each call.
class DefaultBrowser
{
public:
    // The browser's executable, or none (no registry, no association, no such file).
    std::optional<QString> get_browser_info() const;

    // The program of an "open" command line: the first double-quoted text when that file exists,
    // else the first blank-separated word without its quotes when that file exists, else none.
    static std::optional<QString> extract_path_from_command(const QString &command);
};

// Opens a clicked address outside the program: the default browser with the address as its one
// argument, else the system's URL opener. Only http and https addresses leave; anything else could
// make the system start a local program, so it is refused and logged. True when handed on.
bool openLinkExternally(const QUrl &url);

class CustomWebEnginePage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomWebEnginePage)

public:
    explicit CustomWebEnginePage(QObject *parent = nullptr);

protected:
    bool certificateError(const QWebEngineCertificateError &error) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // A link with target="_blank" or a window.open() goes to the browser like any clicked link: the
    // new window's first address is caught by a page of its own that never shows, then goes away.
    QWebEnginePage *createWindow(WebWindowType type) override;
};

} // namespace weblink
