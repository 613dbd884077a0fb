// The clipboard's text read on a worker, so that a paste held by another program does not hold the
// window while it arrives.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QString>

class QObject;

namespace plat::clipboard {
struct TextRead;
}

namespace clipboard_text {

struct Answer
{
    enum class Kind
    {
        Text,         // `text`, as the toolkit's clipboard would give it
        NoText,       // nothing to paste
        Failed,       // the holder did not give it; `error` says why
        Cancelled,    // the reader was asked to stop
        NotAvailable, // read it the toolkit's own way
    };
    Kind kind = Kind::NotAvailable;
    QString text;
    QString error;
};

using Reader = std::function<Answer(const std::atomic_bool &cancelled)>;

// True when a paste should read on a worker: this platform has a reader (the X clipboard under
// xcb, Windows' own) and the program does not hold the clipboard itself, whose text Qt hands over
// at once.
bool readsOnWorker();

// A reader in place of the platform's, for tests; an empty one restores the platform's.
void setReaderForTests(Reader reader);

// What a platform read means as text, decoded as Qt decodes that format.
Answer decode(plat::clipboard::TextRead &&read);

// Reads on a thread of the pool, runs `prepare` (when given) there on what was read, and calls
// `done` on `context`'s thread with the answer, unless `context` is gone by then. Setting the
// returned flag asks the read to stop; its answer is then still delivered (as Cancelled, or
// whatever it had by then).
std::shared_ptr<std::atomic_bool> start(QObject *context, std::function<void(Answer &)> prepare,
                                        std::function<void(const Answer &)> done);

} // namespace clipboard_text
