// plumora-inspect: what the program does with a text, a number or a file, without the window.
#pragma once

#include <functional>
#include <utility>

#include <QMap>
#include <QString>
#include <QStringList>

namespace inspect {

// A command gets its arguments (after the command name) and returns the process exit code.
using Command = std::function<int(const QStringList &args)>;

struct CommandInfo
{
    QString usage;
    Command run;
};

using CommandTable = QMap<QString, CommandInfo>;

void registerTextCommands(CommandTable &table);
void registerSheetCommands(CommandTable &table);

// Shared output helpers: UTF-8 on stdout / stderr.
void writeOut(const QByteArray &bytes);
void writeErr(const QString &text);
// Prints {"error": message} on stdout and returns 1.
int failJson(const QString &message);

// Keeps a large result until the process ends. The tool leaves through _Exit right after its
// answer (main), so the system takes the pages back at once; freeing a million strings one by one
// would add a tenth of the run.
template<typename T>
const T &keepUntilExit(T &&value)
{
    return *new T(std::move(value));
}

} // namespace inspect
