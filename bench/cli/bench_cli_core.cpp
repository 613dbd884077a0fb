// The core's share of what plumora-inspect import, sheet and paste do, in-process: the same calls
// on the same file, without the answer. The first run is timed on its own (a fresh process, as the
// tool meets it); the median is of the runs after it.
//   bench_cli_core import|sheet|paste FILE RUNS      one JSON object on stdout
#include "core/sheet/sheet.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace core::sheet;

namespace {

qint64 work(const QString &mode, const QString &path)
{
    if (mode == QLatin1String("import"))
        return importRecipients(path).pairs.size();
    if (mode == QLatin1String("sheet"))
        return readTable(path).rows.size();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return parsePaste(pasteDialogText(QString::fromUtf8(f.readAll()))).pairs.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes{QStringLiteral("import"), QStringLiteral("sheet"), QStringLiteral("paste")};
    if (args.size() != 4 || !modes.contains(args[1]) || args[3].toInt() < 1) {
        std::fputs("usage: bench_cli_core import|sheet|paste FILE RUNS\n", stderr);
        return 2;
    }
    std::vector<double> times;
    qint64 items = 0;
    for (int i = 0; i < args[3].toInt(); ++i) {
        QElapsedTimer t;
        t.start();
        items = work(args[1], args[2]);
        times.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    const double first = times.front();
    std::vector<double> rest(times.begin() + (times.size() > 1 ? 1 : 0), times.end());
    std::sort(rest.begin(), rest.end());
    const QJsonObject o{{QStringLiteral("case"), args[1]},
                        {QStringLiteral("items"), items},
                        {QStringLiteral("first_s"), first},
                        {QStringLiteral("median_s"), rest[rest.size() / 2]}};
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    return items < 0 ? 1 : 0;
}
