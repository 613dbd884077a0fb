#include "http.h"

#include "log.h"
#include "util.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace svc {

namespace {

thread_local std::chrono::steady_clock::time_point t_started;
thread_local std::string t_note;

const char *const kFaultPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server encountered an internal error.</p></body></html>";

const char *reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

std::string statusPage(int status)
{
    const std::string text = std::to_string(status) + " " + reasonPhrase(status);
    return "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" + text +
           "</title></head><body><h1 id=\"error-status\">" + text + "</h1></body></html>";
}

Json partJson(const Part &p)
{
    Json j{{"name", p.name}, {"filename", p.filename}, {"content_type", p.contentType}, {"size", p.size}};
    if (validUtf8(p.data) && p.filename.empty())
        j["data"] = p.data;
    else
        j["data_base64"] = base64(p.data);
    return j;
}

// The object of `json` with the raw members spliced in before its closing brace, sent piece by
// piece so that a long list is never copied into one body.
void sendWithRawMembers(httplib::Response &res, Reply &reply)
{
    auto pieces = std::make_shared<std::vector<std::string>>();
    std::string head = dumpJson(*reply.json);
    head.pop_back(); // the closing brace
    bool first = head.size() == 1;
    for (auto &member : reply.rawMembers) {
        head += first ? "" : ",";
        first = false;
        head += dumpJson(Json(member.first)) + ":";
        pieces->push_back(std::move(head));
        pieces->push_back(std::move(member.second));
        head.clear();
    }
    pieces->push_back(head + "}");
    reply.rawMembers.clear();
    size_t length = 0;
    for (const std::string &p : *pieces)
        length += p.size();
    res.set_content_provider(length, reply.contentType.c_str(),
                             [pieces](size_t offset, size_t, httplib::DataSink &sink) {
                                 // Writes the rest of the piece that holds `offset`.
                                 for (const std::string &p : *pieces) {
                                     if (offset < p.size())
                                         return sink.write(p.data() + offset, p.size() - offset);
                                     offset -= p.size();
                                 }
                                 return false;
                             });
}

} // namespace

bool Incoming::has(const std::string &name) const
{
    for (const auto &f : fields)
        if (f.first == name)
            return true;
    return false;
}

std::string Incoming::value(const std::string &name) const
{
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

const Part *Incoming::file(const std::string &name) const
{
    for (const auto &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::string Incoming::cookie(const std::string &name) const
{
    const size_t count = req->get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string header = req->get_header_value("Cookie", i);
        size_t pos = 0;
        while (pos < header.size()) {
            size_t end = header.find(';', pos);
            if (end == std::string::npos)
                end = header.size();
            const std::string item = trim(std::string_view(header).substr(pos, end - pos));
            const size_t eq = item.find('=');
            if (eq != std::string::npos && item.substr(0, eq) == name)
                return item.substr(eq + 1);
            pos = end + 1;
        }
    }
    return {};
}

std::string Incoming::query(const std::string &name) const
{
    return req->has_param(name.c_str()) ? req->get_param_value(name.c_str()) : std::string();
}

void Reply::html(const std::string &page, int httpStatus)
{
    status = httpStatus;
    contentType = "text/html; charset=utf-8";
    body = page;
    json.reset();
    rawMembers.clear();
}

std::string dumpJson(const Json &j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void setLogNote(const std::string &note)
{
    if (!t_note.empty())
        t_note += ' ';
    t_note += note;
}

void installServerHooks(httplib::Server &server)
{
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        t_started = std::chrono::steady_clock::now();
        t_note.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(statusPage(res.status), "text/html; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t_started)
                            .count();
        // The path only: queries of the service pages carry the usercode.
        logInfo(req.method + " " + req.path + " " + std::to_string(res.status) + " (" + std::to_string(ms) +
                " ms)" + (t_note.empty() ? "" : " " + t_note));
        t_note.clear();
    });
}

Router::Router(httplib::Server &server, const Options &options, Store &store)
    : m_server(server)
    , m_options(options)
    , m_store(store)
{}

void Router::post(const std::string &path, Endpoint endpoint, size_t maxBody, bool refuseGet)
{
    m_server.Post(path, [this, path, endpoint, maxBody](const httplib::Request &req, httplib::Response &res,
                                                        const httplib::ContentReader &reader) {
        Incoming in;
        in.req = &req;
        size_t total = 0;
        if (req.is_multipart_form_data()) {
            in.multipart = true;
            reader(
                [&](const httplib::MultipartFormData &header) {
                    Part p;
                    p.name = header.name;
                    p.filename = header.filename;
                    p.contentType = header.content_type;
                    in.allParts.push_back(std::move(p));
                    return true;
                },
                [&](const char *data, size_t n) {
                    Part &p = in.allParts.back();
                    p.size += n;
                    total += n;
                    // Past the limit the rest is read and dropped, so the answer can still explain.
                    if (total > maxBody)
                        in.tooLarge = true;
                    else
                        p.data.append(data, n);
                    return true;
                });
            for (const Part &p : in.allParts) {
                if (p.filename.empty())
                    in.fields.emplace_back(p.name, p.data);
                else
                    in.parts.push_back(p);
            }
        } else {
            reader([&](const char *data, size_t n) {
                total += n;
                if (total > maxBody)
                    in.tooLarge = true;
                else
                    in.rawBody.append(data, n);
                return true;
            });
            const std::string type = req.get_header_value("Content-Type");
            if (!in.tooLarge && (type.empty() || type.find("application/x-www-form-urlencoded") == 0))
                in.fields = parseForm(in.rawBody);
        }
        dispatch(path, in, res, endpoint);
    });
    if (!refuseGet)
        return;
    m_server.Get(path, [this, path](const httplib::Request &req, httplib::Response &res) {
        Incoming in;
        in.req = &req;
        dispatch(path, in, res, [](Incoming &, Reply &r) {
            r.status = 405;
            r.refuse(405, "잘못된 요청 방식입니다.");
        });
    });
}

void Router::get(const std::string &path, Endpoint endpoint)
{
    m_server.Get(path, [this, path, endpoint](const httplib::Request &req, httplib::Response &res) {
        Incoming in;
        in.req = &req;
        for (const auto &p : req.params)
            in.fields.emplace_back(p.first, p.second);
        dispatch(path, in, res, endpoint);
    });
}

void Router::getAndPost(const std::string &path, Endpoint endpoint, size_t maxBody)
{
    post(path, endpoint, maxBody, false);
    get(path, endpoint);
}

void Router::record(const std::string &path, const Incoming &in)
{
    Json headers = Json::array();
    for (const auto &h : in.req->headers) {
        // The library files the connection's addresses among the headers; the client never sent them.
        if (h.first == "LOCAL_ADDR" || h.first == "LOCAL_PORT" || h.first == "REMOTE_ADDR" ||
            h.first == "REMOTE_PORT")
            continue;
        headers.push_back(Json::array({h.first, h.second}));
    }
    Json fields = Json::array();
    for (const auto &f : in.fields)
        fields.push_back(Json::array({f.first, f.second}));
    Json parts = Json::array();
    for (const Part &p : in.allParts)
        parts.push_back(partJson(p));
    const std::string target = in.req->target;
    const size_t q = target.find('?');
    Json rec{{"method", in.req->method},
             {"path", in.req->path},
             {"query", q == std::string::npos ? std::string() : target.substr(q + 1)},
             {"headers", headers},
             {"content_type", in.req->get_header_value("Content-Type")},
             {"multipart", in.multipart},
             {"too_large", in.tooLarge},
             {"fields", fields},
             {"parts", parts}};
    if (validUtf8(in.rawBody))
        rec["raw_body"] = in.rawBody;
    else
        rec["raw_body_base64"] = base64(in.rawBody);
    try {
        m_store.recordRequest(path, dumpJson(rec));
    } catch (const std::exception &e) {
        logError("cannot record a request of " + path + ": " + e.what());
    }
}

namespace {

// Ends the connection a request came on without a byte of answer, as a line that fails after the
// request arrived would: the socket whose two ends are the request's addresses is shut down, so
// the server's own write of the answer fails and it closes the connection.
bool dropConnection(const httplib::Request &req)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool dropped = false;
    while (const dirent *entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2)
            continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerSize = sizeof(peer), localSize = sizeof(local);
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0)
            continue;
        const auto port = [](const sockaddr_storage &a) {
            if (a.ss_family == AF_INET)
                return int(ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port));
            if (a.ss_family == AF_INET6)
                return int(ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port));
            return -1;
        };
        if (port(peer) == req.remote_port && port(local) == req.local_port) {
            ::shutdown(fd, SHUT_RDWR);
            dropped = true;
        }
    }
    ::closedir(dir);
    return dropped;
}

} // namespace

void Router::dispatch(const std::string &path, Incoming &in, httplib::Response &res, const Endpoint &endpoint)
{
    if (m_options.recordRequests)
        record(path, in);

    std::vector<Fault> faults;
    if (const auto it = m_options.faults.find(path); it != m_options.faults.end())
        faults = it->second;
    const Fault *status = nullptr, *notJson = nullptr;
    for (const Fault &f : faults) {
        if (f.kind == "delay") {
            setLogNote("fault=delay");
            interruptibleSleep(std::stoll(f.arg));
        } else if (f.kind == "status") {
            status = &f;
        } else if (f.kind == "notjson") {
            notJson = &f;
        }
    }
    for (const Fault &f : faults) {
        if (f.kind == "redirect") {
            setLogNote("fault=redirect");
            res.status = 302;
            res.set_header("Location", f.arg);
            res.set_content("", "text/plain");
            return;
        }
        if (f.kind == "stall") {
            setLogNote("fault=stall");
            std::string body = "{\"code\": 200, \"msg\": \"";
            body.append(256, 'x');
            body += "\"}";
            const long long seconds = f.arg.empty() ? m_options.stallSeconds : std::stoll(f.arg);
            res.status = 200;
            res.set_content_provider(body.size(), "application/json; charset=utf-8",
                                     [body, seconds](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0) {
                                             sink.write(body.data(), 16);
                                             return true;
                                         }
                                         interruptibleSleep(seconds * 1000);
                                         return false; // drops the connection with the body unfinished
                                     });
            return;
        }
    }

    Reply reply;
    if (status || notJson) {
        const int code = status ? std::stoi(status->arg) : 200;
        setLogNote(std::string("fault=") + (status ? "status" : "") + (status && notJson ? "+" : "") +
                   (notJson ? "notjson" : ""));
        if (notJson)
            reply.html(kFaultPage, code);
        else {
            reply.status = code;
            reply.refuse(code, "일시적인 서버 오류입니다.\n잠시 후 다시 시도해 주세요.");
        }
    } else if (in.tooLarge) {
        reply.status = 413;
        reply.refuse(413, "요청이 너무 큽니다.");
    } else {
        try {
            endpoint(in, reply);
        } catch (const std::exception &e) {
            logError(path + " failed: " + e.what());
            reply = Reply();
            reply.status = 500;
            reply.refuse(500, "서버 오류가 발생했습니다.");
        }
        for (const Fault &f : faults) {
            if (f.kind == "drop") {
                // The endpoint has done its work (a send job is stored); the answer never leaves.
                setLogNote("fault=drop");
                if (!in.req || !dropConnection(*in.req))
                    logError("fault drop: the connection of " + path + " was not found");
                res.status = 200;
                res.set_content("", "text/plain");
                return;
            }
            if (f.kind == "nocookie") {
                setLogNote("fault=nocookie");
                reply.cookies.clear();
            } else if (reply.json && reply.json->is_object()) {
                if (f.kind == "nokey") {
                    setLogNote("fault=nokey");
                    reply.json->erase(f.arg);
                    reply.rawMembers.erase(std::remove_if(reply.rawMembers.begin(), reply.rawMembers.end(),
                                                          [&](const auto &m) { return m.first == f.arg; }),
                                           reply.rawMembers.end());
                } else if (f.kind == "code") {
                    setLogNote("fault=code");
                    long long n = 0;
                    if (f.arg.rfind("num:", 0) == 0 && parseInt(f.arg.substr(4), n))
                        (*reply.json)["code"] = n;
                    else
                        (*reply.json)["code"] = f.arg;
                } else if (f.kind == "msg") {
                    (*reply.json)["msg"] = f.arg;
                } else if (f.kind == "set") {
                    setLogNote("fault=set");
                    const size_t keyEnd = f.arg.find(':');
                    const std::string key = f.arg.substr(0, keyEnd);
                    (*reply.json)[key] = Json::parse(f.arg.substr(keyEnd + 1));
                    // A member written raw (the address list's info) gives way to the set value.
                    reply.rawMembers.erase(std::remove_if(reply.rawMembers.begin(), reply.rawMembers.end(),
                                                          [&](const auto &m) { return m.first == key; }),
                                           reply.rawMembers.end());
                }
            }
        }
    }

    if (reply.json && reply.json->is_object() && reply.json->contains("code"))
        setLogNote("code=" + dumpJson((*reply.json)["code"]));
    res.status = reply.status;
    for (const auto &h : reply.headers)
        res.set_header(h.first.c_str(), h.second);
    for (const auto &c : reply.cookies)
        res.set_header("Set-Cookie", c);
    if (reply.stream) {
        reply.stream(res);
        return;
    }
    if (reply.json && reply.json->is_object() && !reply.rawMembers.empty()) {
        sendWithRawMembers(res, reply);
        return;
    }
    if (reply.json)
        reply.body = dumpJson(*reply.json);
    res.set_content(reply.body, reply.contentType.c_str());
}

} // namespace svc
