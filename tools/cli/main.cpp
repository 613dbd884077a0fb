#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace inspect {

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

int failJson(const QString &message)
{
    writeOut(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact) +
             '\n');
    return 1;
}

} // namespace inspect

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // A million-row answer means a few hundred megabytes of small strings, partly made on the
    // readers' worker threads: growing the heaps 64 MiB at a time instead of by the default
    // 128 KiB spares most of the system time of a run (the pages are still only touched as used).
    mallopt(M_TOP_PAD, 64 << 20);
#endif
    QCoreApplication app(argc, argv);
    inspect::CommandTable table;
    inspect::registerTextCommands(table);
    inspect::registerSheetCommands(table);

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !table.contains(args.first())) {
        inspect::writeErr(QStringLiteral("usage: plumora-inspect COMMAND [ARGS]\ncommands:"));
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            inspect::writeErr(QStringLiteral("  ") + it.value().usage);
        return 2;
    }
    const QString name = args.takeFirst();
    const int code = table.value(name).run(args);
    // Nothing is left to tear down but memory (see keepUntilExit); the answer is out once flushed.
    std::cout.flush();
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && code == 0) {
        inspect::writeErr(QStringLiteral("답을 쓸 수 없습니다"));
        std::_Exit(1);
    }
    std::fflush(stderr);
    std::_Exit(code);
}
