// The address book's "목록전체추가" of a large book against the stand-in service: the dialog itself
// offscreen, click to signal, and its steps one by one (request, reading the rows into recipient
// pairs), with wall time and resident memory before, at peak and after each.
//   bench_address_book [--count N] [--runs R] [--qt-json] [--export]
// --export adds writing the rows as the address-book workbook (beside a temporary folder).
// --qt-json adds reading the same answer with QJsonDocument, for comparison (run last: its memory
// stays with the process).
#include "common/bench_memory.h"
#include "config/cfg.h"
#include "lib/address_book_answer.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/func.h"
#include "support/stand_in_service.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

using bench::Memory;
using bench::memoryNow;
using bench::resetPeak;

struct Row
{
    QString step;
    double seconds = 0;
    Memory before, after;
    QString note;
};

Row measure(const QString &step, const std::function<QString()> &work)
{
    Row r;
    r.step = step;
    resetPeak();
    r.before = memoryNow();
    QElapsedTimer t;
    t.start();
    r.note = work();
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000000, runs = 1;
    bool qtJson = false, exportToo = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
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
    rows.push_back(measure(QStringLiteral("service: admin seed-book"), [&] {
        QByteArray out;
        service.admin({"add-account", "--id", "bench", "--password", "pw-bench"}, &out);
        usercode = QString::fromUtf8(out).trimmed();
        service.admin({"seed-book", "--id", "bench", "--count", QString::number(count)}, &out);
        return QString::fromUtf8(out).trimmed();
    }));

    for (int run = 0; run < runs; ++run) {
        // The dialog as the user drives it: the click to the signal that hands the pairs over.
        auto dialog = std::make_unique<AddressBookDialog>(QJsonObject{{"usercode", usercode}});
        dialog->show();
        app.processEvents();
        int handed = 0, valid = 0, considered = 0;
        QObject::connect(dialog.get(), &AddressBookDialog::selectedRows,
                         [&](const QVector<core::RecipientPair> &pairs, int v, int c) {
                             handed = pairs.size();
                             valid = v;
                             considered = c;
                         });
        rows.push_back(measure(QStringLiteral("dialog: 목록전체추가 click → selectedRows"), [&] {
            dialog->btn_all_add->click();
            // The request and the rows are the worker's: wait for its report.
            if (!QTest::qWaitFor([&] { return !dialog->job; }, 600000))
                return QStringLiteral("no report within 600 s");
            return QStringLiteral("%1 pairs, %2 valid, %3 considered").arg(handed).arg(valid).arg(considered);
        }));
        dialog.reset();

        // The steps on their own.
        auto session = make_session();
        std::optional<plat::http::Response> response;
        rows.push_back(measure(QStringLiteral("  request (http_post_taranfer)"), [&] {
            response =
                http_post_taranfer(*session, cfg::HOME_URL() + "/flatformconn/diary.php", wholeList(usercode),
                                   std::nullopt, AddressBookDialog::kWholeListMaxBytes);
            return response ? QStringLiteral("%1 bytes").arg(response->body.size())
                            : QStringLiteral("no answer");
        }));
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
            QTemporaryDir dir;
            rows.push_back(measure(QStringLiteral("  AddressRow list → workbook"), [&] {
                const QString path = dir.filePath(QStringLiteral("book.xlsx"));
                core::sheet::writeAddressBook(path, page.rows, page.total);
                return QStringLiteral("%1 bytes").arg(QFileInfo(path).size());
            }));
        }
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
