// plumora-inspect: what the program does with a text, a number or a file, without the window.
#pragma once

#include <functional>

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

} // namespace inspect
