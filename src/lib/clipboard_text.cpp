#include "lib/clipboard_text.h"

#include "platform/clipboard.h"
#include "platform/memory.h"

#include <climits>
#include <exception>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>
#include <QThreadPool>

namespace clipboard_text {

namespace {

Reader &testReader()
{
    static Reader reader;
    return reader;
}

// From this many units on, what the read freed goes back to the system once it is handed over:
// the transfer's pieces and its bytes were a worker's, whose heap keeps what it freed.
constexpr int kReleaseUnits = 2 * 1024 * 1024;

Answer platformRead(const std::atomic_bool &cancelled)
{
    return decode(plat::clipboard::readText(nullptr, &cancelled));
}

// Carries the worker's "done" to the interface thread; lives there and is deleted there.
class Relay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Relay)

public:
    Relay() = default;

signals:
    void done();
};

} // namespace

bool readsOnWorker()
{
    if (testReader())
        return true;
#ifdef Q_OS_WIN
    const bool hasReader = QGuiApplication::platformName() == QLatin1String("windows");
#else
    const bool hasReader = QGuiApplication::platformName() == QLatin1String("xcb");
#endif
    return hasReader && !QGuiApplication::clipboard()->ownsClipboard();
}

void setReaderForTests(Reader reader)
{
    testReader() = std::move(reader);
}

Answer decode(plat::clipboard::TextRead &&read)
{
    using Status = plat::clipboard::TextRead::Status;
    Answer answer;
    switch (read.status) {
    case Status::Text:
        answer.kind = Answer::Kind::Text;
        break;
    case Status::NoText:
        answer.kind = Answer::Kind::NoText;
        return answer;
    case Status::Failed:
        answer.kind = Answer::Kind::Failed;
        answer.error = QString::fromStdString(read.error);
        return answer;
    case Status::Cancelled:
        answer.kind = Answer::Kind::Cancelled;
        return answer;
    case Status::NotAvailable:
        answer.kind = Answer::Kind::NotAvailable;
        return answer;
    }
    // The bytes go as soon as they are text.
    const std::string bytes = std::move(read.bytes);
    const int size = int(qMin<std::size_t>(bytes.size(), std::size_t(INT_MAX)));
    switch (read.encoding) {
    case plat::clipboard::Encoding::Utf8:
        answer.text = QString::fromUtf8(bytes.data(), size);
        break;
    case plat::clipboard::Encoding::Latin1:
        answer.text = QString::fromLatin1(bytes.data(), size);
        break;
    case plat::clipboard::Encoding::Utf16:
        answer.text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.data()), size / 2);
        break;
    }
    return answer;
}

std::shared_ptr<std::atomic_bool> start(QObject *context, std::function<void(Answer &)> prepare,
                                        std::function<void(const Answer &)> done)
{
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto answer = std::make_shared<Answer>();
    auto *relay = new Relay;
    QObject::connect(
        relay, &Relay::done, context,
        [answer, done = std::move(done)] {
            done(*answer);
            // What is left of it is the receiver's now; the relay may outlive this a while.
            *answer = Answer();
        },
        Qt::QueuedConnection);
    // The relay goes only once the worker is past its signal: its deletion is posted after the
    // answer's delivery, on the same thread.
    const std::shared_ptr<Relay> owned(relay, [](Relay *r) { r->deleteLater(); });
    const Reader reader = testReader() ? testReader() : Reader(platformRead);
    QThreadPool::globalInstance()->start([reader, prepare = std::move(prepare), cancelled, answer, owned] {
        try {
            *answer = reader(*cancelled);
            if (prepare && answer->kind == Answer::Kind::Text)
                prepare(*answer);
        } catch (const std::exception &e) {
            answer->kind = Answer::Kind::Failed;
            answer->error = QString::fromUtf8(e.what());
        }
        const bool large = answer->text.size() >= kReleaseUnits;
        emit owned->done();
        if (large)
            plat::releaseFreedMemory();
    });
    return cancelled;
}

} // namespace clipboard_text

#include "clipboard_text.moc"
