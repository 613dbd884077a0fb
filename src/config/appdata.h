// The program's data folders. Below the logger and everything above it, so that both can use them.
#pragma once

#include <QString>

// %LOCALAPPDATA%\Plumora\<name> (elsewhere $XDG_DATA_HOME/Plumora/<name>, else
// ~/.local/share/Plumora/<name>), created with its parents when missing; "Plumora" and the named
// folder are open to this user only. An empty name gives the Plumora folder itself.
QString get_appdata_dir(const QString &name);
