// The address book's "목록전체추가" of a large book against the stand-in service: the dialog itself
// offscreen, click to signal, and its steps one by one (request, reading the rows into recipient
// pairs), with wall time and resident memory before, at peak and after each.
//   bench_address_book [--count N] [--runs R] [--qt-json] [--export]
// --export adds writing the rows as the address-book workbook (beside a temporary folder) and the
// export's road broken into its pieces: the answer's transfer (and the stand-in's own building of
// it), its reading, the rows written as a workbook, the sheet's compression alone, the file's move,
// and the whole road as the dialog's worker runs it.
// --qt-json adds reading the same answer with QJsonDocument, for comparison (run last: its memory
// stays with the process).
#include "common/bench_memory.h"
#include "config/cfg.h"
#include "core/sheet/zip.h"
#include "lib/address_book_answer.h"
#include "lib/address_book_job.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/func.h"
#include "support/stand_in_service.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

using bench::Memory;
using bench::memoryNow;
using bench::resetPeak;

// One line of the final table. Work is passed as a function to measure, which fills a Row with the
// time, the memory on both sides and the text the work returned. The rows then gather in main's
// vector in the order they ran, and print writes them all at the end. The printed peak comes from
// after, because before is read just after the peak was reset and says nothing of the step.
struct Row
{
    QString step;
    double seconds = 0;
    Memory before, after;
    QString note;
};

// Everything the work does counts, the making of its note included. What it leaves in variables
// captured by reference is still held when the memory is read again, while its own locals are
// already gone.
Row measure(const QString &step, const std::function<QString()> &work)
{
    Row r;
    r.step = step;
    // The reset comes before the first reading and the work, or the peak of an earlier, larger
    // step would be shown for this one.
    resetPeak();
    r.before = memoryNow();
    QElapsedTimer t;
    t.start();
    r.note = work();
    // Taken before memoryNow, so that reading /proc is not timed; 1,500,000,000 ns becomes 1.5.
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.after = memoryNow();
    return r;
}

void print(const std::vector<Row> &rows)
{
    std::printf("%-44s %9s %10s %10s %10s  %s\n", "step", "wall s", "RSS before", "peak", "after", "");
    for (const Row &r : rows)
        std::printf("%-44s %9.3f %10.0f %10.0f %10.0f  %s\n", r.step.toUtf8().constData(), r.seconds,
                    r.before.rss, r.after.peak, r.after.rss, r.note.toUtf8().constData());
    std::printf("(memory in MiB; peak is the largest resident size during the step)\n");
    std::fflush(stdout);
}

// The buffered request, the streamed one and the job all send this same form, so their times can
// be compared; only the user code varies.
plat::http::FormFields wholeList(const QString &usercode)
{
    return form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                        {QStringLiteral("usercode"), usercode},
                        {QStringLiteral("toptree"), QString()},
                        {QStringLiteral("midtree"), QString()},
                        {QStringLiteral("keyword"), QString()},
                        {QStringLiteral("field"), QStringLiteral("name")},
                        {QStringLiteral("page"), QStringLiteral("1")},
                        {QStringLiteral("scale"), QStringLiteral("1000000")}});
}

// What the stand-in's latest whole-list answer took to build, from its log ("built in N ms"); the
// line is written once the answer has gone, which the client may hear first.
QString serviceBuilt(const StandInService &service)
{
    // The first group is the time in brackets, the second the building: "diary.php 200 (1500 ms)
    // ... built in 900 ms" gives 900 ms built and 1500 ms with the sending.
    static const QRegularExpression built(
        QStringLiteral("diary\\.php 200 \\((\\d+) ms\\).* built in (\\d+) ms"));
    // Kept between calls, as the log is read from its start each time. This counts on a log that
    // only grows, and on one service per process.
    static int seen = 0; // lines of earlier answers
    // The wait is the loop's own step, so an attempt that cannot open the file waits too. A
    // hundred attempts of 20 ms give up after about two seconds.
    for (int attempt = 0; attempt < 100; ++attempt, QTest::qWait(20)) {
        QFile f(QDir(service.dataDir()).filePath(QStringLiteral("service.log")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int found = 0;
        QString last;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = built.match(line);
            // found grows on matching lines only, since && stops before it on the others. With
            // seen at 2 and three matches in the log, only the third sets last; of several new
            // ones the latest wins.
            if (m.hasMatch() && ++found > seen)
                last = QStringLiteral("the stand-in built it in %1 ms (%2 ms with the sending)")
                           .arg(m.captured(2), m.captured(1));
        }
        if (found > seen) {
            seen = found;
            return last;
        }
    }
    return QStringLiteral("no build time in the stand-in's log");
}

// The sheet's XML deflated in the writer's 4 MB pieces on one thread; MB/s of the XML.
QString deflateAlone(const std::string &xml, int level)
{
    // 4,194,304 bytes: an XML of 10,000,000 bytes goes in two full pieces and a last one of
    // 1,611,392.
    constexpr size_t kPiece = size_t(4) << 20;
    size_t out = 0;
    std::string buffer;
    for (size_t at = 0; at < xml.size(); at += kPiece) {
        const size_t n = std::min(kPiece, xml.size() - at);
        z_stream z{};
        // Negative window bits give raw deflate without the zlib header and checksum, the form a
        // zip entry holds. A new stream for each piece means that no piece refers back to the one
        // before.
        deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflate is called once per piece, with no loop to drain it, so the whole output must
        // fit. The bound is reckoned for a finished stream; the 16 bytes more leave room for the
        // flush's marker.
        buffer.resize(deflateBound(&z, uLong(n)) + 16);
        // zlib declares its input pointer without const by default, but only reads from it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(xml.data() + at));
        z.avail_in = uInt(n);
        z.next_out = reinterpret_cast<Bytef *>(buffer.data());
        z.avail_out = uInt(buffer.size());
        // A full flush ends the piece on a byte boundary without marking a last block, so such
        // pieces could be joined into one stream.
        deflate(&z, Z_FULL_FLUSH);
        // Only the size is kept: a buffer of 1000 with 400 left adds 600, and the next piece
        // overwrites the bytes.
        out += buffer.size() - z.avail_out;
        deflateEnd(&z);
    }
    // Millions of bytes here, unlike the table's MiB: 4,194,304 bytes show as 4.2 MB.
    return QStringLiteral("%1 MB of XML → %2 MB")
        .arg(double(xml.size()) / 1e6, 0, 'f', 1)
        .arg(double(out) / 1e6, 0, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is built, which loads the platform plugin; a value from
    // outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000000, runs = 1;
    bool qtJson = false, exportToo = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option's value is taken by moving i past it. As the last argument, without a value,
        // --count matches no branch and is ignored like any unknown word. A --runs that is no
        // number becomes 0 and is raised to 1.
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--qt-json"))
            qtJson = true;
        else if (args[i] == QLatin1String("--export"))
            exportToo = true;
    }

    std::vector<Row> rows;
    StandInService service;
    if (!service.start()) {
        std::fprintf(stderr, "cannot start the stand-in service: %s\n", qPrintable(service.error()));
        return 1;
    }
    service.exportEnvironment();
    QString usercode;
    // The user code is what add-account prints, read before out is handed to the second command;
    // every request below is made with it.
    rows.push_back(measure(QStringLiteral("service: admin seed-book"), [&] {
        QByteArray out;
        service.admin({"add-account", "--id", "bench", "--password", "pw-bench"}, &out);
        usercode = QString::fromUtf8(out).trimmed();
        service.admin({"seed-book", "--id", "bench", "--count", QString::number(count)}, &out);
        return QString::fromUtf8(out).trimmed();
    }));

    // Each run adds its own rows to the table; nothing is averaged.
    for (int run = 0; run < runs; ++run) {
        // The dialog as the user drives it: the click to the signal that hands the pairs over.
        auto dialog = std::make_unique<AddressBookDialog>(QJsonObject{{"usercode", usercode}});
        dialog->show();
        // Lets the events of showing the dialog run now, outside the measured click.
        app.processEvents();
        int handed = 0, valid = 0, considered = 0;
        QObject::connect(dialog.get(), &AddressBookDialog::selectedRows,
                         [&](const QVector<core::RecipientPair> &pairs, int v, int c) {
                             handed = pairs.size();
                             valid = v;
                             considered = c;
                         });
        rows.push_back(measure(QStringLiteral("dialog: 목록전체추가 click → selectedRows"), [&] {
            // dialog->job stands for the running worker, and the wait ends once it is empty. If
            // the click started none, the wait ends at once and the note shows zero pairs. A
            // timeout only changes the note; the run goes on.
            dialog->btn_all_add->click();
            // The request and the rows are the worker's: wait for its report.
            if (!QTest::qWaitFor([&] { return !dialog->job; }, 600000))
                return QStringLiteral("no report within 600 s");
            return QStringLiteral("%1 pairs, %2 valid, %3 considered").arg(handed).arg(valid).arg(considered);
        }));
        // Gone before the single steps, so that its memory does not count in theirs, and while the
        // three integers its slot writes to still exist.
        dialog.reset();

        // The steps on their own.
        auto session = make_session();
        // Declared outside the step because the readers below work on its body; their memory
        // before the step therefore includes the whole answer.
        std::optional<plat::http::Response> response;
        rows.push_back(measure(QStringLiteral("  request (http_post_taranfer)"), [&] {
            response =
                http_post_taranfer(*session, cfg::HOME_URL() + "/flatformconn/diary.php", wholeList(usercode),
                                   std::nullopt, AddressBookDialog::kWholeListMaxBytes);
            return response ? QStringLiteral("%1 bytes").arg(response->body.size())
                            : QStringLiteral("no answer");
        }));
        // The steps below need a body. Leaving here prints no table, not even the rows already
        // measured.
        if (!response)
            return 1;
        core::sheet::RecipientBatch batch;
        rows.push_back(measure(QStringLiteral("  rows → recipient pairs (stream reader)"), [&] {
            batch = addressListRecipients(response->body);
            return QStringLiteral("%1 pairs").arg(batch.pairs.size());
        }));
        AddressListPage page;
        rows.push_back(measure(QStringLiteral("  rows → AddressRow list (as the export)"), [&] {
            page = parseAddressList(response->body);
            return QStringLiteral("%1 rows").arg(page.rows.size());
        }));
        if (exportToo) {
            // One folder per run, deleted with its workbooks at the end of this block.
            QTemporaryDir dir;
            rows.push_back(measure(QStringLiteral("  AddressRow list → workbook"), [&] {
                const QString path = dir.filePath(QStringLiteral("book.xlsx"));
                core::sheet::writeAddressBook(path, page.rows, page.total);
                return QStringLiteral("%1 bytes").arg(QFileInfo(path).size());
            }));
            // Drops the row list, so that the pieces below are not measured on top of it.
            page = {};
            // The export's road in pieces.
            rows.push_back(measure(QStringLiteral("export: request, answer dropped as it comes"), [&] {
                QElapsedTimer t;
                t.start();
                // -1 means nothing has come yet, as 0 ms is a possible time; an empty answer
                // leaves it in the note.
                qint64 firstByte = -1;
                std::size_t bytes = 0;
                const auto streamed = http_post_taranfer_stream(
                    *session, cfg::HOME_URL() + "/flatformconn/diary.php", wholeList(usercode),
                    AddressBookDialog::kWholeListMaxBytes, [&](const char *, std::size_t size) {
                        if (firstByte < 0)
                            firstByte = t.elapsed();
                        bytes += size;
                        return true;
                    });
                return streamed ? QStringLiteral("%1 bytes, the first after %2 ms; %3")
                                      .arg(bytes)
                                      .arg(firstByte)
                                      .arg(serviceBuilt(service))
                                : QStringLiteral("no answer");
            }));
            rows.push_back(measure(QStringLiteral("export:   JSON read alone (rows counted)"), [&] {
                int n = 0;
                readAddressList(response->body, [&](const AddressListRow &) { ++n; });
                return QStringLiteral("%1 rows").arg(n);
            }));
            // The steps below share this path in order: one writes the workbook, the sheet is read
            // from it, the move takes it away, and the job writes it anew.
            const QString book = dir.filePath(QStringLiteral("export.xlsx"));
            rows.push_back(measure(QStringLiteral("export:   answer in memory → workbook"), [&] {
                AddressListExport exporting(book, [](int) { return true; });
                const std::string &body = response->body;
                // Fed in pieces as a transfer would bring it: 40,000 bytes go as 16,384, 16,384
                // and 7,232.
                for (std::size_t at = 0; at < body.size(); at += 16384)
                    exporting.feed(body.data() + at, std::min<std::size_t>(16384, body.size() - at));
                exporting.end();
                exporting.finish();
                return QStringLiteral("%1 bytes (reading, rows, XML, compression)")
                    .arg(QFileInfo(book).size());
            }));
            std::string xml;
            {
                QFile f(book);
                f.open(QIODevice::ReadOnly);
                const QByteArray bytes = f.readAll();
                core::sheet::ReadLimits limits;
                // Widened before the shift, as 4 << 30 does not fit in an int; both limits are
                // 4,294,967,296 bytes.
                limits.maxPartBytes = limits.maxFileBytes = qint64(4) << 30;
                limits.maxRatio = 1000;
                // The archive gets a bare pointer into bytes, which is declared first and so
                // outlives it.
                core::sheet::detail::ZipArchive zip(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                    size_t(bytes.size()), limits);
                // Copied into a string, because the result that the view looks into ends with this
                // statement.
                xml = std::string(zip.read("xl/worksheets/sheet1.xml").view());
            }
            for (const int level : {1, 6})
                rows.push_back(measure(
                    QStringLiteral("export:   the sheet deflated alone, level %1, 1 thread").arg(level),
                    [&] { return deflateAlone(xml, level); }));
            xml = std::string();
            rows.push_back(measure(QStringLiteral("export:   the file's move"), [&] {
                // Both names are in one folder, so the file is renamed without copying its data. A
                // failure throws, and nothing here catches it.
                std::filesystem::rename(QFile::encodeName(book).toStdString(),
                                        QFile::encodeName(book + ".moved").toStdString());
                return QString();
            }));
            response.reset();
            rows.push_back(measure(QStringLiteral("export: the whole road (AddressListJob)"), [&] {
                AddressListJob job(AddressListJob::Kind::Export, make_session(),
                                   QStringLiteral("/flatformconn/diary.php"), wholeList(usercode),
                                   AddressBookDialog::kWholeListMaxBytes, book);
                QString outcome;
                // Both connections are direct because this thread blocks in wait() and runs no
                // event loop: a queued slot would not have run when outcome is read. The slots run
                // on the thread that emits, and wait() makes it sound to read outcome afterwards.
                QObject::connect(
                    &job, &AddressListJob::exported, &job,
                    [&](int) { outcome = QStringLiteral("%1 bytes").arg(QFileInfo(book).size()); },
                    Qt::DirectConnection);
                QObject::connect(
                    &job, &AddressListJob::failed, &job, [&](const QString &why) { outcome = why; },
                    Qt::DirectConnection);
                job.start();
                job.wait();
                return outcome + "; " + serviceBuilt(service);
            }));
        }
        // Emptied here, or the next run's first step would start with these rows still held.
        page = {};
        batch = {};
        if (qtJson && run == runs - 1) {
            rows.push_back(measure(QStringLiteral("  for comparison: QJsonDocument::fromJson"), [&] {
                const QJsonObject o = parse_json_object(response->body);
                return QStringLiteral("%1 rows").arg(o.value(QStringLiteral("info")).toArray().size());
            }));
        }
    }
    print(rows);
    return 0;
}
