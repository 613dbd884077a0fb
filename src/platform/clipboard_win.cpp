// The Windows clipboard's Unicode text, read on any thread (the clipboard is opened without a window).
#include "clipboard.h"
#include "win_util.h"

#include <chrono>
#include <cstring>

namespace plat::clipboard {

namespace {

TextRead answer(TextRead::Status status, std::string error = {})
{
    TextRead r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

struct Opened
{
    ~Opened() { ::CloseClipboard(); }
};

struct Locked
{
    explicit Locked(HANDLE h)
        : handle(h)
        , data(::GlobalLock(h))
    {}
    ~Locked()
    {
        if (data)
            ::GlobalUnlock(handle);
    }
    HANDLE handle;
    void *data;
};

} // namespace

TextRead readText(const char *, const std::atomic_bool *cancelled)
{
    // Another program may have the clipboard open for a moment: try again until the wait is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!::OpenClipboard(nullptr)) {
        if (cancelled && cancelled->load())
            return answer(TextRead::Status::Cancelled);
        if (std::chrono::steady_clock::now() >= deadline)
            return answer(TextRead::Status::Failed, "the clipboard stayed open in another program");
        ::Sleep(20);
    }
    Opened opened;
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT))
        return answer(TextRead::Status::NoText);
    // The holder may render the text only now (delayed rendering), which is why this runs off the
    // interface thread.
    const HANDLE handle = ::GetClipboardData(CF_UNICODETEXT);
    if (!handle)
        return answer(TextRead::Status::NoText);
    const Locked locked(handle);
    if (!locked.data)
        return answer(TextRead::Status::Failed, "the clipboard's text could not be locked");
    const auto *text = static_cast<const wchar_t *>(locked.data);
    const std::size_t units = ::GlobalSize(handle) / sizeof(wchar_t);
    // Up to the first NUL, CR LF made LF, as the toolkit's own reader gives it.
    std::wstring out;
    out.reserve(units);
    for (std::size_t i = 0; i < units && text[i] != L'\0'; ++i) {
        if (text[i] == L'\r' && i + 1 < units && text[i + 1] == L'\n')
            continue;
        out.push_back(text[i]);
    }
    TextRead read;
    read.status = TextRead::Status::Text;
    read.encoding = Encoding::Utf16;
    read.bytes.resize(out.size() * sizeof(wchar_t));
    if (!out.empty())
        std::memcpy(read.bytes.data(), out.data(), read.bytes.size());
    return read;
}

} // namespace plat::clipboard
