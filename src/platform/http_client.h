// HTTP client sessions over libcurl: one cookie jar per session, TLS always verified, https only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plat::http {

// A form field; a field without value is left out of the body, an empty text is sent empty.
struct FormField
{
    std::string name;
    std::optional<std::string> value;
};
using FormFields = std::vector<FormField>;

// The file part of a multipart body, sent after the plain fields.
struct FilePart
{
    std::string fieldName; // e.g. "msgfile"
    std::filesystem::path path;
    std::string fileName;    // the file name the part announces
    std::string contentType; // e.g. "application/json"
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Timeouts
{
    std::optional<std::chrono::seconds> connect; // nullopt: wait as long as the connection attempt lasts
    std::optional<std::chrono::seconds> idle;    // give up after this long without data; nullopt: never
                                                 // (counted from the established connection, to about 1 s)

    static Timeouts none() { return {}; }
    static Timeouts standard() { return {std::chrono::seconds(30), std::chrono::seconds(120)}; }
    static Timeouts transfer() { return {std::chrono::seconds(600), std::chrono::seconds(600)}; }
};

struct RequestOptions
{
    Timeouts timeouts = Timeouts::standard();
    // Service requests follow none: a 3xx answer comes back as it is. Past the limit, or towards
    // anything but https, a followed redirect fails with Error::Kind::Redirect.
    int maxRedirects = 0;
    std::size_t maxBodyBytes = 64u * 1024u * 1024u; // larger answers are failures (TooLarge); getStream
                                                    // keeps no body and leaves bounding it to its callback
    std::string userAgent = "Plumora PC";
    // Hears the bytes of the request body sent so far and their total while it is sent, on the
    // thread that makes the request; often, so the listener paces itself.
    std::function<void(std::uint64_t sent, std::uint64_t total)> onUploadProgress;
    // On a connection of its own. libcurl sends a request again, unasked, when a connection it
    // reused ends without a byte of answer; for a request the peer may already have acted on (a
    // send job) that repeat would be a second job.
    bool freshConnection = false;
    // When it turns true (from any thread) the request ends within about a second with
    // Error::Kind::Stopped. Must outlive the request.
    const std::atomic<bool> *stop = nullptr;
};

struct Response
{
    long status = 0;
    Headers headers; // of the final answer, names as sent
    std::string body;

    // Case-insensitive lookup of the first header of that name.
    std::optional<std::string> header(const std::string &name) const;
};

class Error : public std::runtime_error
{
public:
    enum class Kind
    {
        Connect,
        Tls,
        Timeout,
        TooLarge,
        Redirect,
        Protocol,
        File,
        Stopped,
        Other
    };
    Error(Kind kind, const std::string &message, bool requestSent = false)
        : std::runtime_error(message)
        , m_kind(kind)
        , m_requestSent(requestSent)
    {}
    Kind kind() const { return m_kind; }
    // True when the whole request, body included, had left before the failure: the peer may have
    // acted on it although no (complete) answer came back. False when it failed before its last
    // byte was sent (no connection, refused, the file unreadable).
    bool requestSent() const { return m_requestSent; }

private:
    Kind m_kind;
    bool m_requestSent = false;
};

struct SessionConfig
{
    std::filesystem::path extraCaFile; // a PEM authority trusted besides the system's; empty: none
};

// Usable from several threads at once; every request verifies the peer's certificate and host name.
// Besides User-Agent a request carries only what HTTP itself needs: Host, the Content-Type and
// Content-Length of a body, and Cookie when the jar holds cookies for the host.
class Session
{
public:
    explicit Session(SessionConfig config = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // application/x-www-form-urlencoded, UTF-8, fields in the given order.
    Response postForm(const std::string &url, const FormFields &fields, const RequestOptions &options = {});

    // multipart/form-data: the fields as plain parts in order, then the file part.
    Response postMultipart(const std::string &url, const FormFields &fields, const FilePart &file,
                           const RequestOptions &options = {});

    using ChunkCallback = std::function<bool(const char *data, std::size_t size)>;
    using HeadersCallback = std::function<bool(long status, const Headers &headers)>;

    // postForm with the body handed over in chunks as it arrives, as getStream does.
    Response postFormStream(const std::string &url, const FormFields &fields, const ChunkCallback &onChunk,
                            const RequestOptions &options = {}, const HeadersCallback &onHeaders = {});

    // A GET whose body is handed over in chunks as it arrives. `onHeaders` sees the status and the
    // headers before the first chunk; either callback returning false stops the transfer, which then
    // ends with Error::Kind::Stopped. The returned Response has an empty body.
    Response getStream(const std::string &url, const ChunkCallback &onChunk,
                       const RequestOptions &options = {}, const HeadersCallback &onHeaders = {});

    // The cookies this session holds. Values are for the web engine only: never log them.
    std::optional<std::string> cookieValue(const std::string &name) const;
    std::vector<std::string> cookieNames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat::http
