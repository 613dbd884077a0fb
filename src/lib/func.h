// Shared helpers used across the program: resources, data folders, notifications, the browser.
#pragma once

#include <QString>

class QObject;
class QWidget;

// Absolute path of a resource ("img/...", "font/...") under the resource root beside the executable.
QString resource_path(const QString &relative_path);

// %LOCALAPPDATA%\Plumora\<name> (elsewhere $XDG_DATA_HOME/Plumora/<name>, else
// ~/.local/share/Plumora/<name>), created with its parents when missing.
QString get_appdata_dir(const QString &name);

// The one modal notification: title "Plumora", one "확인" button. Returns at once, showing nothing,
// while another notification is open.
void show_custom_warning(const QString &message);

// The rich text the notification shows for a message: padded to 20 characters with "&nbsp;".
QString custom_warning_html(const QString &message);

// Opens HOME_URL + path in the default browser; the outcome is ignored.
void open_webpage(const QString &path);

// Hands an address to the default URL opener; only http and https addresses are handed on.
bool open_url_in_system(const QString &url);

// Installs `target` as event filter on every widget below `parent` that exists now.
void install_event_filters_recursively(QObject *target, QWidget *parent);
