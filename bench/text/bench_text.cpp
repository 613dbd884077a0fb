// Timings of the text rules on inputs that run_bench.py writes: the EUC-KR measure over many short
// texts, and serialising plus compressing a send record. Prints one JSON object per run.
#include "core/text/euckr.h"
#include "core/text/gzip.h"
#include "core/text/send_record.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Resident memory now and at its peak, in bytes (Linux); the peak can be reset, so that one step
// is measured on its own.
qint64 statusField(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size())) * 1024;
    }
    return -1;
}

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int measure(const QString &path, int repeat)
{
    const QStringList texts = readLines(path);
    double best = 1e9;
    qint64 bytes = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        qint64 total = 0;
        for (const QString &t : texts)
            total += core::euckr::byteCount(t).value_or(0);
        best = std::min(best, seconds(t0, Clock::now()));
        bytes = total;
    }
    std::printf("{\"texts\": %lld, \"bytes\": %lld, \"seconds\": %.6f}\n",
                static_cast<long long>(texts.size()), static_cast<long long>(bytes), best);
    return 0;
}

// The record file: a header line "msgtype" and then, per key, a count line and its items, the
// way run_bench.py writes them; cheap to read, so the record in memory is what the program has.
core::SendRecord readRecord(const QString &path)
{
    const QStringList lines = readLines(path);
    core::SendRecord r;
    int i = 0;
    const auto texts = [&]() {
        const int n = lines.at(i++).toInt();
        QStringList items;
        items.reserve(n);
        for (int k = 0; k < n; ++k)
            items << lines.at(i++);
        return items;
    };
    r.msgtype = lines.at(i++).toInt();
    r.sendernum = lines.at(i++);
    r.phone = texts();
    r.name = texts();
    r.msgtitle = lines.at(i++);
    r.msgcontent = lines.at(i++);
    r.msgcontents = texts();
    return r;
}

int record(const QString &path, const QString &outPath, int repeat)
{
    const core::SendRecord r = readRecord(path);
    double bestSerialise = 1e9;
    double bestCompress = 1e9;
    double bestTotal = 1e9;
    qint64 jsonSize = 0;
    qint64 gzSize = 0;
    qint64 peakExtra = 0;
    QByteArray digest;
    for (int k = 0; k < repeat; ++k) {
        const qint64 base = statusField("VmRSS");
        resetPeak();
        const auto t0 = Clock::now();
        QByteArray json = core::serializeSendRecord(r);
        const auto t1 = Clock::now();
        const QByteArray gz = core::gzipCompress(json, 9);
        const auto t2 = Clock::now();
        // The first run alone: later ones reuse memory the allocator kept from it.
        if (k == 0)
            peakExtra = statusField("VmHWM") - base;
        jsonSize = json.size();
        gzSize = gz.size();
        digest = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
        bestSerialise = std::min(bestSerialise, seconds(t0, t1));
        bestCompress = std::min(bestCompress, seconds(t1, t2));
        bestTotal = std::min(bestTotal, seconds(t0, t2));
        if (k == 0 && !outPath.isEmpty()) {
            QFile out(outPath);
            if (out.open(QIODevice::WriteOnly))
                out.write(json);
        }
    }
    std::printf("{\"json_bytes\": %lld, \"gzip_bytes\": %lld, \"serialise_seconds\": %.6f, "
                "\"compress_seconds\": %.6f, \"total_seconds\": %.6f, \"peak_extra_bytes\": %lld, "
                "\"record_rss_bytes\": %lld, \"json_sha256\": \"%s\"}\n",
                static_cast<long long>(jsonSize), static_cast<long long>(gzSize), bestSerialise, bestCompress,
                bestTotal, static_cast<long long>(peakExtra), static_cast<long long>(statusField("VmRSS")),
                digest.constData());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int repeat = args.size() > 3 ? args.at(3).toInt() : 1;
    if (args.size() >= 3 && args.at(1) == QLatin1String("measure"))
        return measure(args.at(2), qMax(1, repeat));
    if (args.size() >= 3 && args.at(1) == QLatin1String("record"))
        return record(args.at(2), args.size() > 4 ? args.at(4) : QString(), qMax(1, repeat));
    std::fprintf(stderr, "usage: bench_text measure TEXTS [REPEAT] | record RECORD [REPEAT [JSON_OUT]]\n");
    return 2;
}
