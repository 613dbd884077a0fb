// The clipboard's text read on the calling thread, off the interface thread's own connection.
#pragma once

#include <atomic>
#include <string>

namespace plat::clipboard {

// How the bytes of a read are to be decoded; each as the toolkit's own reader decodes that format.
enum class Encoding
{
    Utf8,
    Latin1,
    Utf16 // native byte order, two bytes a unit
};

struct TextRead
{
    enum class Status
    {
        Text,         // `bytes` hold the text (possibly empty)
        NoText,       // nobody holds the clipboard, or what it holds is not text
        Failed,       // the holder did not answer in time, went away, or the transfer broke off
        Cancelled,    // `cancelled` was set while the read ran
        NotAvailable, // no clipboard this reader can reach (no X display): read it another way
    };
    Status status = Status::NotAvailable;
    Encoding encoding = Encoding::Utf8;
    std::string bytes;
    std::string error; // a few words on a failure, for the log
};

// Each wait for the holder of the clipboard gives up after this long without an answer; a transfer
// in pieces may take longer as long as its pieces keep coming.
constexpr int kWaitMs = 5000;

// Reads the text of the clipboard (on X the CLIPBOARD selection) on the calling thread, which may
// be any thread. On X it opens a connection of its own to `display` (null: $DISPLAY) and asks for
// the text formats in the order the toolkit's own reader takes them; on Windows it takes the
// system's Unicode text. `cancelled`, when given, is looked at every few tens of milliseconds.
// Line ends come as the toolkit's reader gives them (on Windows CR LF becomes LF); a trailing NUL
// is dropped.
TextRead readText(const char *display = nullptr, const std::atomic_bool *cancelled = nullptr);

} // namespace plat::clipboard
