// Cost of the editor's byte budget on a pasted megabyte: the EUC-KR measure and the trim on their
// own, and the whole change in the real editor panel (the paste, the trim, the text put back);
// and typing key by key into a content of about 2000 bytes in the shown panel, with and without a
// character that cannot be sent (the marker under the byte label on). Prints one JSON object.
// Runs headless; the panel's service requests go to a closed port.
#include "config/kor.h"
#include "core/text/euckr.h"
#include "lib/prompts.h"
#include "lib/unsendable_marker.h"
#include "ui/messagepanel_left.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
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

struct Typing
{
    double median = 0, max = 0;
    bool markerShown = false;
    int typed = 0; // characters the content grew by
};

// Keys typed one at a time in the middle of `content`, each delivered as the window system would
// and followed by the drawing it causes; the time of each key from its press to the repaint.
Typing typeInto(const QString &content, int keys)
{
    MessagePanelLeft panel(QStringLiteral("lms"));
    panel.show();
    panel.content_edit->setPlainText(content);
    QTextCursor c = panel.content_edit->textCursor();
    c.setPosition(content.size() / 2);
    panel.content_edit->setTextCursor(c);
    panel.content_edit->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (int i = 0; i < keys; ++i) {
        const QString letter(QChar(char16_t('a' + i % 26)));
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, letter);
        QCoreApplication::sendEvent(panel.content_edit, &press);
        QCoreApplication::sendEvent(panel.content_edit, &release);
        panel.repaint();
        QCoreApplication::processEvents();
        times.push_back(since(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back(), panel.unsendable_marker->isVisible(),
            panel.content_edit->toPlainText().size() - content.size()};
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
    // About 1900 bytes, so that the keys typed stay within the 2000 and nothing is trimmed.
    const QString line = QStringLiteral("안녕하세요 고객님, 12월 행사 안내드립니다. Plumora 010-1234-5678\n");
    QString typed = line.repeated(int(1900 / *core::euckr::byteCount(line)));
    const Typing plain = typeInto(typed, 80);
    typed.insert(10, QStringLiteral("😀"));
    const Typing marked = typeInto(typed, 80);
    prompts::setAnswerer(nullptr);

    std::printf(
        "{\"text_bytes\": %lld, \"text_chars\": %d, \"measure_s\": %.6f, \"trim_s\": %.6f, "
        "\"qt_insert_s\": %.6f, \"panel_paste_s\": %.6f, \"notices_per_paste\": %d, \"kept_bytes\": %lld, "
        "\"typing_2000_bytes_key_median_s\": %.6f, \"typing_2000_bytes_key_max_s\": %.6f, "
        "\"typing_with_marker_key_median_s\": %.6f, \"typing_with_marker_key_max_s\": %.6f, "
        "\"marker_shown\": %s, \"keys_typed\": %d}\n",
        static_cast<long long>(textBytes), text.size(), measure, trim, editorInsert, paste, noticesPerPaste,
        static_cast<long long>(kept), plain.median, plain.max, marked.median, marked.max,
        marked.markerShown && !plain.markerShown ? "true" : "false", std::min(plain.typed, marked.typed));
    return noticesPerPaste == 1 && kept <= 2000 && marked.markerShown && !plain.markerShown &&
                   plain.typed == 80 && marked.typed == 80
               ? 0
               : 1;
}
