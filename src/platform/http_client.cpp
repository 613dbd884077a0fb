// HTTP client sessions on libcurl. Each session owns a share handle that holds its cookie jar (and
// its DNS and TLS session caches); every request runs on an easy handle borrowed from the session's
// small pool, so two threads can send through one session at once without sharing a handle.
#include "platform/http_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <curl/curl.h>
#include <exception>
#include <fstream>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <system_error>

namespace plat::http {

namespace {

constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;
constexpr std::size_t kMaxPooledHandles = 4;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoreCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string text)
{
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter
{
    void operator()(curl_mime *mime) const { curl_mime_free(mime); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// What the callbacks of one transfer share with the code that runs it.
struct Transfer
{
    std::size_t maxBodyBytes = 0; // of a body kept in memory; streamed bodies go to onChunk
    std::string body;
    std::size_t announced = 0; // the answer's Content-Length, when it gives one
    Headers headers;
    std::size_t headerBytes = 0;
    long status = 0;

    const Session::ChunkCallback *onChunk = nullptr;
    const Session::HeadersCallback *onHeaders = nullptr;
    bool headersReported = false;

    std::optional<std::chrono::seconds> idle;
    const std::atomic<bool> *stop = nullptr;
    bool connected = false;
    const std::function<void(std::uint64_t, std::uint64_t)> *onUpload = nullptr;
    curl_off_t lastProgress = -1;
    std::chrono::steady_clock::time_point lastChange = std::chrono::steady_clock::now();

    // Why the transfer was cut short from inside a callback, if it was.
    enum class Abort
    {
        None,
        TooLarge,
        Stopped,
        Idle,
        File,
        Exception
    } abort = Abort::None;
    std::exception_ptr exception;
    std::string fileError;

    bool reportHeaders()
    {
        if (headersReported)
            return true;
        headersReported = true;
        if (onHeaders && *onHeaders && !(*onHeaders)(status, headers)) {
            abort = Abort::Stopped;
            return false;
        }
        return true;
    }
};

size_t writeCallback(char *data, size_t size, size_t count, void *userdata)
{
    auto *t = static_cast<Transfer *>(userdata);
    const size_t n = size * count;
    try {
        if (t->onChunk) {
            if (!t->reportHeaders())
                return 0;
            if (n > 0 && *t->onChunk && !(*t->onChunk)(data, n)) {
                t->abort = Transfer::Abort::Stopped;
                return 0;
            }
            return n;
        }
        if (t->body.size() + n > t->maxBodyBytes) {
            t->abort = Transfer::Abort::TooLarge;
            return 0;
        }
        // A long answer grown by doubling would hold up to twice its size and copy itself over
        // and over: take the room it announces at once.
        if (t->body.empty() && t->announced > n && t->announced <= t->maxBodyBytes)
            t->body.reserve(t->announced);
        t->body.append(data, n);
        return n;
    } catch (...) {
        t->exception = std::current_exception();
        t->abort = Transfer::Abort::Exception;
        return 0;
    }
}

size_t headerCallback(char *data, size_t size, size_t count, void *userdata)
{
    auto *t = static_cast<Transfer *>(userdata);
    const size_t n = size * count;
    try {
        t->headerBytes += n;
        if (t->headerBytes > kMaxHeaderBytes) {
            t->abort = Transfer::Abort::TooLarge;
            return 0;
        }
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new answer begins (an interim 1xx or a followed redirect): keep only the last one's.
            t->headers.clear();
            t->announced = 0;
            const auto space = line.find(' ');
            t->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        } else if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
            t->headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
            if (equalsIgnoreCase(t->headers.back().first, "Content-Length"))
                t->announced = std::size_t(std::strtoull(t->headers.back().second.c_str(), nullptr, 10));
        }
        return n;
    } catch (...) {
        t->exception = std::current_exception();
        t->abort = Transfer::Abort::Exception;
        return 0;
    }
}

int xferInfoCallback(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow)
{
    (void)dltotal;
    auto *t = static_cast<Transfer *>(userdata);
    if (t->stop && t->stop->load()) {
        t->abort = Transfer::Abort::Stopped;
        return 1;
    }
    if (t->onUpload && *t->onUpload && ultotal > 0)
        (*t->onUpload)(std::uint64_t(ulnow), std::uint64_t(ultotal));
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t progress = dlnow + ulnow;
    if (progress != t->lastProgress) {
        t->lastProgress = progress;
        t->lastChange = now;
        return 0;
    }
    if (t->idle && t->connected && now - t->lastChange >= *t->idle) {
        t->abort = Transfer::Abort::Idle;
        return 1;
    }
    return 0;
}

#if LIBCURL_VERSION_NUM >= 0x075000
int prereqCallback(void *userdata, char *, char *, int, int)
{
    // The idle clock starts once the connection (TLS included) stands; before that the connect
    // time-out is in charge.
    auto *t = static_cast<Transfer *>(userdata);
    t->connected = true;
    t->lastChange = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}
#endif

// The file of a multipart upload, read by libcurl through these callbacks. Opened by us, so that a
// file that cannot be opened fails before anything is sent and is closed whatever happens.
struct UploadFile
{
    std::ifstream stream;
    Transfer *transfer = nullptr;
};

size_t fileRead(char *buffer, size_t size, size_t count, void *arg)
{
    auto *f = static_cast<UploadFile *>(arg);
    f->stream.read(buffer, static_cast<std::streamsize>(size * count));
    if (f->stream.bad()) {
        f->transfer->abort = Transfer::Abort::File;
        f->transfer->fileError = "reading the file to upload failed";
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(f->stream.gcount());
}

int fileSeek(void *arg, curl_off_t offset, int origin)
{
    auto *f = static_cast<UploadFile *>(arg);
    f->stream.clear();
    const auto dir = origin == SEEK_CUR ? std::ios::cur : origin == SEEK_END ? std::ios::end : std::ios::beg;
    f->stream.seekg(static_cast<std::streamoff>(offset), dir);
    return f->stream.fail() ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

Error::Kind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return Error::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return Error::Kind::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return Error::Kind::Tls;
    case CURLE_FILESIZE_EXCEEDED:
        return Error::Kind::TooLarge;
    case CURLE_TOO_MANY_REDIRECTS:
        return Error::Kind::Redirect;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
        return Error::Kind::Protocol;
    case CURLE_READ_ERROR:
        return Error::Kind::File;
    default:
        return Error::Kind::Other;
    }
}

#ifndef _WIN32
// The system's authorities, read once per process from where libcurl itself would read them; every
// session's trust store is made of these (and its extra authority) without reading them again.
// Loading the bundle costs some tens of milliseconds, which a request made on the interface thread
// would otherwise pay at every new connection.
std::mutex g_systemMutex;
X509_STORE *g_system = nullptr;

X509_STORE *systemAuthorities(std::string *capath)
{
    static std::string path;
    std::lock_guard<std::mutex> guard(g_systemMutex);
    if (!g_system) {
        g_system = X509_STORE_new();
        if (!g_system)
            throw Error(Error::Kind::Other, "cannot create a certificate store");
        const char *cainfo = nullptr, *dir = nullptr;
        if (CURL *h = curl_easy_init()) {
#if LIBCURL_VERSION_NUM >= 0x075400
            curl_easy_getinfo(h, CURLINFO_CAINFO, &cainfo);
            curl_easy_getinfo(h, CURLINFO_CAPATH, &dir);
#endif
            if (cainfo)
                X509_STORE_load_file(g_system, cainfo);
            if (dir)
                path = dir;
            curl_easy_cleanup(h);
        }
        if (!cainfo && !dir)
            X509_STORE_set_default_paths(g_system);
        ERR_clear_error();
    }
    *capath = path;
    return g_system;
}
#endif

} // namespace

std::optional<std::string> Response::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (equalsIgnoreCase(key, name))
            return value;
    return std::nullopt;
}

struct Session::Impl
{
    CURLSH *share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    bool wantsExtraCa = false;
    std::vector<X509 *> extraCas;
    std::string extraCaError; // why the extra authority is unusable; requests then fail closed
#ifndef _WIN32
    X509_STORE *trust = nullptr; // the system's authorities and the extra one, for every connection
#endif

    std::mutex poolMutex;
    std::vector<CURL *> pool;

    ~Impl()
    {
        for (CURL *handle : pool)
            curl_easy_cleanup(handle);
        if (share)
            curl_share_cleanup(share);
        for (X509 *cert : extraCas)
            X509_free(cert);
#ifndef _WIN32
        if (trust)
            X509_STORE_free(trust);
#endif
    }

#ifndef _WIN32
    // The session's store: the certificates of the system's, shared, not read again.
    void buildTrust()
    {
        std::string capath;
        X509_STORE *system = systemAuthorities(&capath);
        trust = X509_STORE_new();
        if (!trust)
            throw Error(Error::Kind::Other, "cannot create a certificate store");
        {
            std::lock_guard<std::mutex> guard(g_systemMutex);
            STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(system);
            for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
                if (X509 *cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
                    X509_STORE_add_cert(trust, cert);
        }
        if (!capath.empty())
            X509_STORE_load_path(trust, capath.c_str()); // looked up by hash when needed
        for (X509 *cert : extraCas)
            X509_STORE_add_cert(trust, cert);
        ERR_clear_error();
    }

    // Every connection verifies against the session's store instead of one loaded for it.
    static CURLcode installTrust(CURL *, void *sslCtx, void *userptr)
    {
        auto *self = static_cast<Impl *>(userptr);
        if (!self->trust)
            return CURLE_SSL_CERTPROBLEM;
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(sslCtx), self->trust);
        return CURLE_OK;
    }
#endif

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *userptr)
    {
        static_cast<Impl *>(userptr)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *userptr)
    {
        static_cast<Impl *>(userptr)->locks.at(static_cast<std::size_t>(data)).unlock();
    }

    void loadExtraCa(const std::filesystem::path &file)
    {
        wantsExtraCa = true;
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            extraCaError = "the extra certificate authority file cannot be read";
            return;
        }
        const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (!bio) {
            extraCaError = "out of memory reading the extra certificate authority";
            return;
        }
        while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
            extraCas.push_back(cert);
        BIO_free(bio);
        ERR_clear_error(); // the loop ends on a "no start line" error by design
        if (extraCas.empty())
            extraCaError = "the extra certificate authority file holds no certificate";
    }

    // Adds the extra authority to the store libcurl filled from the system's trust store, so that
    // both are trusted (CURLOPT_CAINFO would replace the system's).
    static CURLcode sslContext(CURL *, void *sslCtx, void *userptr)
    {
        auto *self = static_cast<Impl *>(userptr);
        X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslCtx));
        if (!store)
            return CURLE_SSL_CERTPROBLEM;
        for (X509 *cert : self->extraCas)
            X509_STORE_add_cert(store, cert); // an authority already present is not a failure
        ERR_clear_error();
        return CURLE_OK;
    }

    CURL *acquire()
    {
        {
            std::lock_guard<std::mutex> guard(poolMutex);
            if (!pool.empty()) {
                CURL *handle = pool.back();
                pool.pop_back();
                return handle;
            }
        }
        CURL *handle = curl_easy_init();
        if (!handle)
            throw Error(Error::Kind::Other, "cannot create an HTTP request handle");
        return handle;
    }

    // Pooled handles keep their connections but no option of the last request (which pointed at
    // its body, buffers and callbacks).
    void release(CURL *handle)
    {
        // libcurl 7.88 forgets, without freeing, the cookie file list on reset; clearing it first
        // leaves the jar itself alone, as it lives in the share.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char *>(nullptr));
        curl_easy_reset(handle);
        std::lock_guard<std::mutex> guard(poolMutex);
        if (pool.size() < kMaxPooledHandles)
            pool.push_back(handle);
        else
            curl_easy_cleanup(handle);
    }

    // A handle set up with everything every request of this session has in common.
    void configure(CURL *h, const RequestOptions &options, Transfer &t, char *errorBuffer)
    {
        curl_easy_setopt(h, CURLOPT_SHARE, share);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // the cookie engine, on the share's jar
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#else
        // Nothing for libcurl to load: the store is put in place for each connection.
        curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char *>(nullptr));
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::installTrust);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
#endif
#ifdef _WIN32
        if (wantsExtraCa) {
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::sslContext);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
#if LIBCURL_VERSION_NUM >= 0x075700
            // A cached store would be handed to later connections in place of the one the
            // callback filled; load it afresh each time instead.
            curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
        }
#endif
        curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
        if (options.freshConnection) {
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        }

        if (options.maxRedirects > 0) {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
        } else {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        }

        // libcurl's default connect limit is 300 s; "none" means as long as the attempt lasts, so
        // take the largest limit it accepts.
        const long connectSeconds =
            options.timeouts.connect
                ? static_cast<long>(std::max<std::chrono::seconds::rep>(
                      1,
                      std::min<std::chrono::seconds::rep>(options.timeouts.connect->count(), INT_MAX / 1000)))
                : static_cast<long>(INT_MAX / 1000);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectSeconds);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);

        t.idle = options.timeouts.idle;
        t.stop = options.stop;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &xferInfoCallback);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        t.onUpload = &options.onUploadProgress;
#if LIBCURL_VERSION_NUM >= 0x075000
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &prereqCallback);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
#else
        t.connected = true;
#endif

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeCallback);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &headerCallback);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        if (!t.onChunk)
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBodyBytes));
    }

    // Runs one request; `setup` adds what is particular to it (method, body, headers).
    template<typename Setup>
    Response perform(const std::string &url, const RequestOptions &options, Transfer &t, Setup &&setup)
    {
        if (!extraCaError.empty())
            throw Error(Error::Kind::Tls, extraCaError);

        CURL *h = acquire();
        struct Releaser
        {
            Impl *impl;
            CURL *handle;
            ~Releaser() { impl->release(handle); }
        } releaser{this, h};

        char errorBuffer[CURL_ERROR_SIZE] = {};
        configure(h, options, t, errorBuffer);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());

        // Only User-Agent is ours: no "Expect: 100-continue" before bodies and no "Accept: */*".
        Slist headers(curl_slist_append(nullptr, "Expect:"));
        curl_slist_append(headers.get(), "Accept:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

        setup(h);
        const CURLcode code = curl_easy_perform(h);
        const bool sent = wholeRequestSent(h);

        if (t.exception)
            std::rethrow_exception(t.exception);
        switch (t.abort) {
        case Transfer::Abort::TooLarge:
            throw Error(Error::Kind::TooLarge, "the answer is larger than the limit", sent);
        case Transfer::Abort::Stopped:
            throw Error(Error::Kind::Stopped, "the transfer was stopped", sent);
        case Transfer::Abort::Idle:
            throw Error(Error::Kind::Timeout,
                        "no data for " + std::to_string(t.idle ? t.idle->count() : 0) + " seconds", sent);
        case Transfer::Abort::File:
            throw Error(Error::Kind::File, t.fileError);
        case Transfer::Abort::None:
        case Transfer::Abort::Exception:
            break;
        }
        if (code != CURLE_OK) {
            Error::Kind kind = kindOf(code);
            long redirects = 0;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
            if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0)
                kind = Error::Kind::Redirect;
            const std::string detail = errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
            throw Error(kind, trim(detail), sent);
        }

        if (t.onChunk && !t.reportHeaders())
            throw Error(Error::Kind::Stopped, "the transfer was stopped");

        Response response;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        response.headers = std::move(t.headers);
        response.body = std::move(t.body);
        return response;
    }

    // Whether the body's last byte went to the peer. A request without body (a GET) counts once
    // its headers are out, which libcurl does not tell apart; such requests never ask.
    static bool wholeRequestSent(CURL *h)
    {
        curl_off_t sent = 0, total = -1;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
        return total > 0 && sent >= total;
    }

    // A throwaway handle on the share, for reading its cookie jar.
    std::vector<std::pair<std::string, std::string>> cookies()
    {
        std::vector<std::pair<std::string, std::string>> result;
        CURL *h = acquire();
        curl_easy_setopt(h, CURLOPT_SHARE, share);
        curl_slist *list = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
            for (curl_slist *item = list; item; item = item->next) {
                // Netscape format: domain, subdomains, path, secure, expiry, name, value.
                const std::string line = item->data;
                std::vector<std::string> fields;
                std::size_t start = 0;
                for (int i = 0; i < 6; ++i) {
                    const auto tab = line.find('\t', start);
                    if (tab == std::string::npos)
                        break;
                    fields.push_back(line.substr(start, tab - start));
                    start = tab + 1;
                }
                if (fields.size() == 6)
                    result.emplace_back(fields[5], line.substr(start));
            }
            curl_slist_free_all(list);
        }
        release(h);
        return result;
    }
};

Session::Session(SessionConfig config)
    : m_impl(std::make_unique<Impl>())
{
    initCurlOnce();
    m_impl->share = curl_share_init();
    if (!m_impl->share)
        throw Error(Error::Kind::Other, "cannot create an HTTP session");
    curl_share_setopt(m_impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(m_impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(m_impl->share, CURLSHOPT_USERDATA, m_impl.get());
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (!config.extraCaFile.empty())
        m_impl->loadExtraCa(config.extraCaFile);
#ifndef _WIN32
    m_impl->buildTrust();
#endif
}

Session::~Session() = default;

namespace {

std::string urlEncode(CURL *h, const std::string &text)
{
    char *escaped = curl_easy_escape(h, text.data(), static_cast<int>(text.size()));
    if (!escaped)
        throw Error(Error::Kind::Other, "cannot encode a form field");
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

void addPlainParts(curl_mime *mime, const FormFields &fields)
{
    for (const FormField &field : fields) {
        if (!field.value)
            continue;
        curl_mimepart *part = curl_mime_addpart(mime);
        if (!part || curl_mime_name(part, field.name.c_str()) != CURLE_OK ||
            curl_mime_data(part, field.value->data(), field.value->size()) != CURLE_OK)
            throw Error(Error::Kind::Other, "cannot build a multipart body");
    }
}

} // namespace

namespace {

void setFormBody(CURL *h, const FormFields &fields)
{
    std::string body;
    for (const FormField &field : fields) {
        if (!field.value)
            continue;
        if (!body.empty())
            body += '&';
        body += urlEncode(h, field.name) + '=' + urlEncode(h, *field.value);
    }
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
}

} // namespace

Response Session::postForm(const std::string &url, const FormFields &fields, const RequestOptions &options)
{
    Transfer t;
    t.maxBodyBytes = options.maxBodyBytes;
    return m_impl->perform(url, options, t, [&](CURL *h) { setFormBody(h, fields); });
}

Response Session::postFormStream(const std::string &url, const FormFields &fields,
                                 const ChunkCallback &onChunk, const RequestOptions &options,
                                 const HeadersCallback &onHeaders)
{
    Transfer t;
    t.onChunk = &onChunk;
    t.onHeaders = &onHeaders;
    return m_impl->perform(url, options, t, [&](CURL *h) { setFormBody(h, fields); });
}

Response Session::postMultipart(const std::string &url, const FormFields &fields, const FilePart &file,
                                const RequestOptions &options)
{
    Transfer t;
    t.maxBodyBytes = options.maxBodyBytes;

    UploadFile upload;
    upload.transfer = &t;
    upload.stream.open(file.path, std::ios::binary);
    if (!upload.stream) {
        const int reason = errno;
        throw Error(Error::Kind::File,
                    "cannot open the file to upload (" + std::generic_category().message(reason) + ")");
    }
    upload.stream.seekg(0, std::ios::end);
    const auto size = static_cast<curl_off_t>(upload.stream.tellg());
    upload.stream.seekg(0, std::ios::beg);
    if (size < 0 || !upload.stream)
        throw Error(Error::Kind::File, "cannot read the size of the file to upload");

    Mime mime;
    return m_impl->perform(url, options, t, [&](CURL *h) {
        mime.reset(curl_mime_init(h));
        if (!mime)
            throw Error(Error::Kind::Other, "cannot build a multipart body");
        addPlainParts(mime.get(), fields);
        curl_mimepart *part = curl_mime_addpart(mime.get());
        if (!part || curl_mime_name(part, file.fieldName.c_str()) != CURLE_OK ||
            curl_mime_filename(part, file.fileName.c_str()) != CURLE_OK ||
            curl_mime_type(part, file.contentType.c_str()) != CURLE_OK ||
            curl_mime_data_cb(part, size, &fileRead, &fileSeek, nullptr, &upload) != CURLE_OK)
            throw Error(Error::Kind::Other, "cannot build a multipart body");
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    });
    // `upload` closes the file on every way out, `mime` is freed after the handle let go of it.
}

Response Session::getStream(const std::string &url, const ChunkCallback &onChunk,
                            const RequestOptions &options, const HeadersCallback &onHeaders)
{
    Transfer t;
    t.onChunk = &onChunk;
    t.onHeaders = &onHeaders;
    return m_impl->perform(url, options, t, [](CURL *h) { curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); });
}

std::optional<std::string> Session::cookieValue(const std::string &name) const
{
    for (const auto &[key, value] : m_impl->cookies())
        if (key == name)
            return value;
    return std::nullopt;
}

std::vector<std::string> Session::cookieNames() const
{
    std::vector<std::string> names;
    for (const auto &cookie : m_impl->cookies())
        if (std::find(names.begin(), names.end(), cookie.first) == names.end())
            names.push_back(cookie.first);
    return names;
}

} // namespace plat::http
