// Cost of the editor's byte budget on a pasted megabyte: the EUC-KR measure and the trim on their
// own, and the whole change in the real editor panel (the paste, the trim, the text put back).
// Prints one JSON object. Runs headless; the panel's service requests go to a closed port.
#include "config/kor.h"
#include "core/text/euckr.h"
#include "lib/prompts.h"
#include "ui/messagepanel_left.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTcpServer>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Closes every notice at once, counting them.
class Notices final : public prompts::Answerer
{
public:
    int shown = 0;
    int answer(QDialog &) override
    {
        ++shown;
        return QDialog::Accepted;
    }
    QString answerFile(const prompts::FileRequest &) override { return {}; }
};

// About `bytes` EUC-KR bytes of Korean text with ASCII between, in lines.
QString pastedText(qint64 bytes)
{
    const QString line = QStringLiteral("안녕하세요 고객님, 12월 행사 안내드립니다. Plumora 010-1234-5678\n");
    const qint64 perLine = *core::euckr::byteCount(line);
    return line.repeated(static_cast<int>(bytes / perLine + 1));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        QTcpServer probe; // a port nobody listens on: the sender list fails at once
        probe.listen(QHostAddress::LocalHost);
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(probe.serverPort()));
    }
    QApplication app(argc, argv);
    Notices notices;
    prompts::setAnswerer(&notices);
    const int repeat = 5;

    const QString text = pastedText(1000000);
    const qint64 textBytes = *core::euckr::byteCount(text);

    double measure = 1e9, trim = 1e9, paste = 1e9, editorInsert = 1e9;
    for (int i = 0; i < repeat; ++i) {
        auto start = Clock::now();
        const auto count = core::euckr::byteCount(text);
        measure = std::min(measure, since(start));
        start = Clock::now();
        const auto cut = core::euckr::trimToBudget(text, 2000);
        trim = std::min(trim, since(start));
        if (!count || !cut)
            return 1;
    }
    for (int i = 0; i < repeat; ++i) {
        // The Qt editor alone, for scale: what the insertion of the text costs without any budget.
        QPlainTextEdit bare;
        auto start = Clock::now();
        bare.insertPlainText(text);
        editorInsert = std::min(editorInsert, since(start));
    }
    int noticesPerPaste = 0;
    qint64 kept = 0;
    for (int i = 0; i < repeat; ++i) {
        MessagePanelLeft panel(QStringLiteral("lms"));
        notices.shown = 0;
        const auto start = Clock::now();
        panel.content_edit->insertPlainText(text);
        QCoreApplication::processEvents();
        paste = std::min(paste, since(start));
        noticesPerPaste = notices.shown;
        kept = *core::euckr::byteCount(panel.content_edit->toPlainText());
    }
    prompts::setAnswerer(nullptr);

    std::printf(
        "{\"text_bytes\": %lld, \"text_chars\": %d, \"measure_s\": %.6f, \"trim_s\": %.6f, "
        "\"qt_insert_s\": %.6f, \"panel_paste_s\": %.6f, \"notices_per_paste\": %d, \"kept_bytes\": %lld}\n",
        static_cast<long long>(textBytes), text.size(), measure, trim, editorInsert, paste, noticesPerPaste,
        static_cast<long long>(kept));
    return noticesPerPaste == 1 && kept <= 2000 ? 0 : 1;
}
