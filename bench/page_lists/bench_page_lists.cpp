// The address book and the saved-message box when the service counts the largest total a list may
// have (core::kMaxListTotal), and a page answer far longer than the page: the search or load, the
// page list opened and closed, with wall time and resident memory before, at peak and after each.
//   bench_page_lists [--total N] [--rows R]
#include "common/bench_memory.h"
#include "config/kor.h"
#include "core/text/list_pages.h"
#include "lib/address_book_answer.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/dialog/storage_dialog.h"
#include "lib/editor_panel.h"
#include "support/stand_in_service.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>

namespace {

using bench::Memory;
using bench::memoryNow;
using bench::resetPeak;

void measure(const QString &step, const std::function<QString()> &work)
{
    resetPeak();
    const Memory before = memoryNow();
    QElapsedTimer t;
    t.start();
    const QString note = work();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // Locals of the work are already destroyed here. In the parsing step the page is gone by now,
    // so its cost shows in the peak rather than in this sample.
    const Memory after = memoryNow();
    std::printf("%-46s %8.3f %10.0f %10.0f %10.0f  %s\n", step.toUtf8().constData(), seconds, before.rss,
                after.peak, after.rss, note.toUtf8().constData());
    std::fflush(stdout);
}

// Only the title and the text the box may write into.
class BenchEditor final : public EditorPanel
{
public:
    QWidget *editorWidget() override { return &m_widget; }
    QString editorUsercode() const override { return usercode; }
    KoreanLineEdit *titleEditor() const override { return m_title; }
    KoreanPlainTextEdit *contentEditor() const override { return m_content; }
    QStringList &imageNames() override { return m_names; }
    QStringList &imagePaths() override { return m_paths; }
    SendSummary sendSummary() const override { return {}; }

    QString usercode;

private:
    QWidget m_widget;
    // Both fields need m_widget constructed first, so it must stay declared above them. As its
    // children they are deleted by its destructor and must not be deleted elsewhere.
    KoreanLineEdit *m_title = new KoreanLineEdit(&m_widget);
    KoreanPlainTextEdit *m_content = new KoreanPlainTextEdit(&m_widget);
    // Three empty entries in each list, so indexes 0 to 2 exist from the start.
    QStringList m_names{QString(), QString(), QString()}, m_paths{QString(), QString(), QString()};
};

// The note's open time covers only the popup and one round of events, while the row's wall time
// also includes showing the window and hiding the popup.
QString openAndClose(QComboBox *combo)
{
    combo->window()->show();
    QElapsedTimer t;
    t.start();
    combo->showPopup();
    // Showing a popup leaves layout and paint events queued; running them here counts them in the
    // open time.
    QCoreApplication::processEvents();
    const qint64 open = t.elapsed();
    combo->hidePopup();
    return QStringLiteral("%1 entries, open %2 ms").arg(combo->count()).arg(open);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to precede QApplication, which picks its platform plugin while being constructed. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 total = core::kMaxListTotal;
    int rows = 100000;
    const QStringList args = app.arguments();
    // An option given last with no value is ignored, and a value that is not a number becomes 0.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--total") && i + 1 < args.size())
            total = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();
    }
    const QString diary = QStringLiteral("/flatformconn/diary.php");
    const QString mymsg = QStringLiteral("/flatformconn/mymsg.php");
    StandInService service;
    // With --total 500 the first rule reads /flatformconn/diary.php:set=total:"500", the quotes
    // being part of it.
    if (!service.start({"--fault", diary + QStringLiteral(":set=total:\"%1\"").arg(total), "--fault",
                        mymsg + QStringLiteral(":set=total:\"%1\"").arg(total)})) {
        std::fprintf(stderr, "cannot start the stand-in service: %s\n", qPrintable(service.error()));
        return 1;
    }
    service.exportEnvironment();
    QByteArray out;
    service.admin({"add-account", "--id", "bench", "--password", "pw-bench"}, &out);
    // The line end is trimmed, or it would become part of the usercode.
    const QString usercode = QString::fromUtf8(out).trimmed();
    service.admin({"seed-book", "--id", "bench", "--count", "100"}, &out);

    std::printf("total %lld\n%-46s %8s %10s %10s %10s\n", total, "step", "wall s", "RSS before", "peak",
                "after");
    {
        // Built outside measure(), so the search row leaves out the cost of constructing the
        // dialog.
        AddressBookDialog book(QJsonObject{{"usercode", usercode}});
        measure(QStringLiteral("address book: search"), [&] {
            book.btn_search->click();
            return QStringLiteral("%1 rows, %2 pages").arg(book.table->rowCount()).arg(book.total_pages);
        });
        measure(QStringLiteral("address book: page list opened and closed"),
                [&] { return openAndClose(book.page_combo); });
    }
    {
        BenchEditor editor;
        editor.usercode = usercode;
        // The pointer lets the box be built inside one measured step and still exist for the next.
        // Declared after the editor it points to, it is destroyed first.
        std::unique_ptr<StorageDialog> box;
        measure(QStringLiteral("saved-message box: built, page 1 loaded"), [&] {
            box = std::make_unique<StorageDialog>(&editor);
            return QStringLiteral("%1 pages").arg(box->total_pages);
        });
        measure(QStringLiteral("saved-message box: page list opened and closed"),
                [&] { return openAndClose(box->page_selector); });
    }
    // A page answer of `rows` rows for a page of 15, read as the search reads it.
    std::string body = R"({"code":200,"info":[)";
    // The comma goes before every row but the first, so 0 rows still gives a valid empty array.
    for (int i = 0; i < rows; ++i)
        body += std::string(i ? "," : "") + R"({"parentname":"고객","midname":null,"name":"이름)" +
                std::to_string(i) + R"(","phone":"010-1234-5678","memo1":"메모","memo2":null})";
    body += R"(],"total":15})";
    measure(QStringLiteral("page answer of %1 rows: the page kept").arg(rows), [&] {
        const AddressListPage page = parseAddressList(body, 15);
        return QStringLiteral("%1 rows kept, %2 passed over").arg(page.rows.size()).arg(page.excess);
    });
    std::printf("(memory in MiB; peak is the largest resident size during the step)\n");
    return 0;
}
