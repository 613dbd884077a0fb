// Timings of the readers on the generated inputs, beside the floors of inflating the parts with
// zlib (through libzip) and tokenising them with expat; and the peak memory of reading a table.
//   bench_sheet run DIR [--runs N]     one JSON object per line
//   bench_sheet peak FILE              peak resident memory of readTable(FILE)
//   bench_sheet rejects FILE [--runs N] the file import as the program runs it (large blocks given
//                                      back as they are freed), each run's batch dropped untimed
#include "common/bench_memory.h"
#include "core/sheet/sheet.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdio>
#include <expat.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <zip.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace core::sheet;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double timeRuns(int runs, const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    return median(t);
}

void report(const QString &name, double seconds, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("case"), name);
    o.insert(QStringLiteral("median_s"), seconds);
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string inflateEntry(zip_t *z, const char *name)
{
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0)
        return {};
    zip_file_t *f = zip_fopen(z, name, 0);
    std::string out(size_t(st.size), '\0');
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    return out;
}

void noopStart(void *, const XML_Char *, const XML_Char **) {}
void noopEnd(void *, const XML_Char *) {}
void noopText(void *, const XML_Char *, int) {}

void expatTokenise(const std::string &xml)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, noopStart, noopEnd);
    XML_SetCharacterDataHandler(p, noopText);
    XML_Parse(p, xml.data(), int(xml.size()), 1);
    XML_ParserFree(p);
}

// Inflating the sheet and the shared strings, then tokenising both: the cost of any reader that
// inflates with zlib and parses with expat, before it makes a single cell.
void floors(const QString &path, const QString &label, int runs)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return;
    std::string sheet, sst;
    const double inflate = timeRuns(runs, [&] {
        sheet = inflateEntry(z, "xl/worksheets/sheet1.xml");
        sst = inflateEntry(z, "xl/sharedStrings.xml");
    });
    const double expat = timeRuns(runs, [&] {
        expatTokenise(sheet);
        expatTokenise(sst);
    });
    zip_close(z);
    report(label + QStringLiteral(" floor inflate"), inflate,
           {{QStringLiteral("inflated_bytes"), double(sheet.size() + sst.size())}});
    report(label + QStringLiteral(" floor expat"), expat);
}

int run(const QString &dir, int runs)
{
    const auto file = [&](const char *n) { return dir + QLatin1Char('/') + QLatin1String(n); };
    RecipientBatch batch;
    Table table;
    double t = timeRuns(runs, [&] { batch = importRecipients(file("recipients.xlsx")); });
    report(QStringLiteral("recipients.xlsx import"), t, {{QStringLiteral("pairs"), batch.pairs.size()}});
    t = timeRuns(runs, [&] { table = readTable(file("merge.xlsx")); });
    report(QStringLiteral("merge.xlsx table"), t, {{QStringLiteral("rows"), table.rows.size()}});
    t = timeRuns(runs, [&] { table = readTable(file("merge.xls")); });
    report(QStringLiteral("merge.xls table"), t, {{QStringLiteral("rows"), table.rows.size()}});
    // The table is made to be dropped: freeing 47 million empty cells is part of what it costs.
    t = timeRuns(runs, [&] { table = readTable(file("sparse.xlsx")); });
    report(QStringLiteral("sparse.xlsx table"), t,
           {{QStringLiteral("rows"), table.rows.size()}, {QStringLiteral("columns"), table.headings.size()}});
    table = {};
    t = timeRuns(runs, [&] { batch = importRecipients(file("recipients.csv")); });
    report(QStringLiteral("recipients.csv import"), t, {{QStringLiteral("pairs"), batch.pairs.size()}});
    QFile in(file("paste.txt"));
    in.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(in.readAll());
    t = timeRuns(runs, [&] { batch = parsePaste(text); });
    report(QStringLiteral("paste"), t, {{QStringLiteral("pairs"), batch.pairs.size()}});
    floors(file("recipients.xlsx"), QStringLiteral("recipients.xlsx"), runs);
    floors(file("merge.xlsx"), QStringLiteral("merge.xlsx"), runs);
    return 0;
}

long maxRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int peak(const QString &path)
{
    const long before = maxRssKiB();
    const Table t = readTable(path);
    const long after = maxRssKiB();
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    zip_stat_t st{};
    if (z) {
        zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st);
        zip_close(z);
    }
    report(QStringLiteral("peak ") + path, 0,
           {{QStringLiteral("peak_increase_bytes"), double(after - before) * 1024},
            {QStringLiteral("inflated_sheet_bytes"), double(st.size)},
            {QStringLiteral("rows"), t.rows.size()}});
    return 0;
}

// The import alone, timed from the file's name to the batch made; the batch is dropped after the
// clock stops, as the program hands it on. The tree before the rejected rows were kept builds this
// file too, so that both are measured alike.
int rejects(const QString &path, int runs)
{
    plat::returnLargeBlocksWhenFreed(); // as the program does first
    std::vector<double> t;
    double grown = 0;
    int pairs = 0, total = 0;
    for (int i = 0; i < runs; ++i) {
        const double before = bench::statusMB("VmRSS");
        bench::resetPeak();
        QElapsedTimer timer;
        timer.start();
        RecipientBatch batch = importRecipients(path);
        t.push_back(double(timer.nsecsElapsed()) / 1e9);
        grown = std::max(grown, bench::statusMB("VmHWM") - before);
        pairs = batch.pairs.size();
        total = batch.total;
    }
    std::vector<double> sorted = t;
    std::sort(sorted.begin(), sorted.end());
    report(QStringLiteral("rejects ") + path, median(t),
           {{QStringLiteral("fastest_s"), sorted.empty() ? 0 : sorted.front()},
            {QStringLiteral("peak_increase_mib"), grown},
            {QStringLiteral("pairs"), pairs},
            {QStringLiteral("entries"), total}});
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("run")) {
        const int at = args.indexOf(QStringLiteral("--runs"));
        return run(args[2], at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 5);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("rejects")) {
        const int at = args.indexOf(QStringLiteral("--runs"));
        return rejects(args[2], at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 15);
    }
    if (args.size() == 3 && args[1] == QLatin1String("peak"))
        return peak(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("paste")) {
        QFile in(args[2]);
        in.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(in.readAll());
        report(QStringLiteral("paste ") + args[2], timeRuns(args[3].toInt(), [&] { parsePaste(text); }));
        return 0;
    }
    if (args.size() == 4 && (args[1] == QLatin1String("table") || args[1] == QLatin1String("import"))) {
        // One case alone, for profiling.
        const bool table = args[1] == QLatin1String("table");
        report(args[1] + QLatin1Char(' ') + args[2], timeRuns(args[3].toInt(), [&] {
                   if (table)
                       readTable(args[2]);
                   else
                       importRecipients(args[2]);
               }));
        return 0;
    }
    std::fputs("usage: bench_sheet run DIR [--runs N] | bench_sheet peak FILE | bench_sheet rejects FILE "
               "[--runs N]\n",
               stderr);
    return 2;
}
