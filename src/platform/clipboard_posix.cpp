// The X clipboard read over a connection of our own: ConvertSelection to a small unmapped window,
// with transfers in pieces (INCR) taken as they come.
#include "clipboard.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace plat::clipboard {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the caller's cancel flag.
constexpr int kCancelPollMs = 40;
// A property is read in pieces of this many 32-bit units (16 MB).
constexpr uint32_t kReadUnits = 4u * 1024 * 1024;
// At most this much is set aside ahead on the holder's word of how long a transfer in pieces is.
constexpr uint32_t kMostReserved = 256u * 1024 * 1024;

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

enum class Got
{
    Ok,
    Refused,
    Failed,
    Cancelled
};

class XReader
{
public:
    XReader(xcb_connection_t *c, xcb_window_t window, const std::atomic_bool *cancelled)
        : m_c(c)
        , m_window(window)
        , m_cancelled(cancelled)
    {}

    xcb_atom_t selection = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    std::string error;

    // Asks the holder for `target` and reads what it gives into `out`.
    Got convert(xcb_atom_t target, std::string &out, xcb_atom_t &type)
    {
        out.clear();
        xcb_convert_selection(m_c, m_window, selection, target, property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        xcb_atom_t answered = XCB_NONE;
        Got got = waitFor([&](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            if (n->requestor != m_window || n->selection != selection || n->target != target)
                return false;
            answered = n->property;
            return true;
        });
        if (got != Got::Ok)
            return got;
        if (answered == XCB_NONE)
            return Got::Refused;
        if (!readProperty(out, type))
            return Got::Failed;
        if (type != incr)
            return Got::Ok;

        // In pieces: each piece is a new value of the property, which we delete to ask for the
        // next; an empty piece ends it. The INCR property itself was deleted by reading it, and
        // its value is a lower bound of the whole size, taken as room to read into.
        uint32_t hint = 0;
        if (out.size() == sizeof hint)
            std::memcpy(&hint, out.data(), sizeof hint);
        out.clear();
        out.reserve(std::min<uint32_t>(hint, kMostReserved));
        for (;;) {
            got = waitFor([&](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *n = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return n->window == m_window && n->atom == property && n->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (got != Got::Ok)
                return got;
            const std::size_t before = out.size();
            xcb_atom_t pieceType = XCB_NONE;
            if (!readProperty(out, pieceType))
                return Got::Failed;
            if (out.size() == before)
                return Got::Ok;
            type = pieceType;
        }
    }

private:
    // The whole property appended to `out`, and deleted (which, in a transfer in pieces, asks for
    // the next one).
    bool readProperty(std::string &out, xcb_atom_t &type)
    {
        uint32_t offset = 0;
        for (;;) {
            xcb_generic_error_t *err = nullptr;
            std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(
                m_c,
                xcb_get_property(m_c, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadUnits),
                &err));
            if (err || !reply) {
                std::free(err);
                error = "the clipboard's property could not be read";
                return false;
            }
            type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            if (length > 0)
                out.append(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(length));
            // The server deletes the property with the read that leaves nothing after it.
            if (reply->bytes_after == 0)
                return true;
            if (length <= 0)
                break;
            // Offsets count 32-bit units whatever the property's format.
            offset += static_cast<uint32_t>(length) / 4;
        }
        xcb_delete_property(m_c, m_window, property);
        xcb_flush(m_c);
        return true;
    }

    template<typename Match>
    Got waitFor(Match match)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            while (Event e{xcb_poll_for_event(m_c)}) {
                if (match(e.get()))
                    return Got::Ok;
            }
            if (xcb_connection_has_error(m_c)) {
                error = "the connection to the X server broke off";
                return Got::Failed;
            }
            if (m_cancelled && m_cancelled->load())
                return Got::Cancelled;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                error = "the clipboard's holder did not answer in time";
                return Got::Failed;
            }
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kCancelPollMs)));
        }
    }

    xcb_connection_t *m_c;
    xcb_window_t m_window;
    const std::atomic_bool *m_cancelled;
};

TextRead answer(TextRead::Status status, std::string error = {})
{
    TextRead r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

TextRead fromGot(Got got, const std::string &error)
{
    switch (got) {
    case Got::Refused:
        return answer(TextRead::Status::NoText);
    case Got::Cancelled:
        return answer(TextRead::Status::Cancelled);
    default:
        return answer(TextRead::Status::Failed, error);
    }
}

} // namespace

TextRead readText(const char *display, const std::atomic_bool *cancelled)
{
    const char *name = display ? display : std::getenv("DISPLAY");
    if (!name || !*name)
        return answer(TextRead::Status::NotAvailable, "no X display");
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(
        xcb_connect(name, &screenNumber), xcb_disconnect);
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return answer(TextRead::Status::NotAvailable, "the X display could not be reached");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return answer(TextRead::Status::NotAvailable, "the X display has no screen");
    const xcb_screen_t *screen = screens.data;

    // The names the reader needs, asked for together.
    static const char *const names[] = {
        "CLIPBOARD",  "TARGETS",          "INCR", "UTF8_STRING", "TEXT", "text/plain;charset=utf-8",
        "text/plain", "PLUMORA_CLIPBOARD"};
    constexpr std::size_t count = sizeof names / sizeof names[0];
    xcb_intern_atom_cookie_t cookies[count];
    for (std::size_t i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[count] = {};
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
            xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    if (std::find(std::begin(atoms), std::end(atoms), XCB_ATOM_NONE) != std::end(atoms))
        return answer(TextRead::Status::Failed, "the X server did not name the clipboard's atoms");
    const xcb_atom_t clipboardAtom = atoms[0], targetsAtom = atoms[1], incrAtom = atoms[2],
                     utf8Atom = atoms[3], textAtom = atoms[4], plainUtf8Atom = atoms[5], plainAtom = atoms[6],
                     propertyAtom = atoms[7];

    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboardAtom), nullptr));
    if (!owner)
        return answer(TextRead::Status::Failed, "the X server did not name the clipboard's holder");
    if (owner->owner == XCB_NONE)
        return answer(TextRead::Status::NoText);

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);

    XReader reader(c, window, cancelled);
    reader.selection = clipboardAtom;
    reader.property = propertyAtom;
    reader.incr = incrAtom;

    // What the holder offers, and of that the text format the toolkit would take: the explicit
    // UTF-8 plain text first, then UTF8_STRING, STRING, TEXT and plain text as such.
    std::string offered;
    xcb_atom_t type = XCB_NONE;
    Got got = reader.convert(targetsAtom, offered, type);
    if (got != Got::Ok)
        return fromGot(got, reader.error);
    std::vector<xcb_atom_t> targets(offered.size() / sizeof(xcb_atom_t));
    if (!targets.empty())
        std::memcpy(targets.data(), offered.data(), targets.size() * sizeof(xcb_atom_t));
    const auto offers = [&](xcb_atom_t a) {
        return std::find(targets.begin(), targets.end(), a) != targets.end();
    };
    struct Choice
    {
        xcb_atom_t atom;
        Encoding encoding;
    };
    const Choice order[] = {{plainUtf8Atom, Encoding::Utf8},
                            {utf8Atom, Encoding::Utf8},
                            {XCB_ATOM_STRING, Encoding::Latin1},
                            {textAtom, Encoding::Latin1},
                            {plainAtom, Encoding::Utf8}};
    const auto chosen =
        std::find_if(std::begin(order), std::end(order), [&](const Choice &ch) { return offers(ch.atom); });
    if (chosen == std::end(order))
        return answer(TextRead::Status::NoText);

    TextRead read;
    got = reader.convert(chosen->atom, read.bytes, type);
    xcb_destroy_window(c, window);
    xcb_flush(c);
    if (got != Got::Ok)
        return fromGot(got, reader.error);
    if (!read.bytes.empty() && read.bytes.back() == '\0')
        read.bytes.pop_back();
    read.status = TextRead::Status::Text;
    read.encoding = chosen->encoding;
    return read;
}

} // namespace plat::clipboard
