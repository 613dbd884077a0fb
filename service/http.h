// Request and answer plumbing on cpp-httplib: bodies read with limits, fault injection, the request
// recorder and the access log.
#pragma once

#include "options.h"
#include "store.h"

#include <functional>
#include <httplib.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace svc {

struct Part
{
    std::string name, filename, contentType, data;
    size_t size = 0; // bytes received, also past the limit
};

struct Incoming
{
    const httplib::Request *req = nullptr;
    std::vector<std::pair<std::string, std::string>> fields; // form fields (or query for GET), in order
    std::vector<Part> parts;                                 // multipart parts with a file name, in order
    std::vector<Part> allParts;                              // every multipart part, in order
    std::string rawBody;                                     // a form body as sent
    bool multipart = false;
    bool tooLarge = false;

    bool has(const std::string &name) const;
    std::string value(const std::string &name) const; // first occurrence, or ""
    const Part *file(const std::string &name) const;
    std::string cookie(const std::string &name) const;
    std::string query(const std::string &name) const;
};

struct Reply
{
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::optional<Json> json; // when set, the body is written from it after the faults
    // Top-level members written after those of `json`, each value JSON text already: long lists
    // that would cost many times their size as a Json tree. `nokey` faults remove them too.
    std::vector<std::pair<std::string, std::string>> rawMembers;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> cookies; // Set-Cookie values
    // Streams the body instead of `body` (the installer download).
    std::function<void(httplib::Response &)> stream;

    void setJson(Json j) { json = std::move(j); }
    void refuse(int code, const std::string &msg)
    {
        json = Json{{"code", code}, {"msg", msg}};
        rawMembers.clear();
    }
    void html(const std::string &page, int httpStatus = 200);
};

std::string dumpJson(const Json &j); // UTF-8 as is; invalid bytes replaced, never throws

using Endpoint = std::function<void(Incoming &, Reply &)>;

class Router
{
public:
    Router(httplib::Server &server, const Options &options, Store &store);

    // A JSON endpoint: POST with a form or multipart body of at most maxBody bytes.
    void post(const std::string &path, Endpoint endpoint, size_t maxBody = 1 << 20, bool refuseGet = true);
    void get(const std::string &path, Endpoint endpoint);
    void getAndPost(const std::string &path, Endpoint endpoint, size_t maxBody = 1 << 20);

private:
    void dispatch(const std::string &path, Incoming &in, httplib::Response &res, const Endpoint &endpoint);
    void record(const std::string &path, const Incoming &in);

    httplib::Server &m_server;
    const Options &m_options;
    Store &m_store;
};

// Per-request note for the access log line (the answer's code, the account), set by endpoints.
void setLogNote(const std::string &note);

// Installs the access logger, the error pages and the pre-routing timer on the server.
void installServerHooks(httplib::Server &server);

} // namespace svc
