/*
 * Turns the command line into an Options value in one pass from left to right. parseOptions fills
 * in the default data folder first and then lets options overwrite their fields, so the last use
 * of a single-valued option wins, while --fault entries go through parseFault and pile up per
 * path. Both parsers report failure by returning false with a message in error, and the output may
 * be partly filled by then. The word admin ends the pass and hands over the remaining arguments
 * unparsed.
 */
#include "options.h"

#include "util.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace svc {

// A variable that is set but empty counts as unset. With neither of them the result is a relative
// path, so the folder then depends on the working directory.
std::string defaultDataDir()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/plumora-service";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/plumora-service";
    return "plumora-service-data";
}

// Splits one --fault text and checks the argument as far as its kind allows: /a.php:status=503
// gives path /a.php, kind status and arg 503. path and fault are already written when a later
// check fails, so a caller must drop them on false.
bool parseFault(const std::string &faultText, std::string &path, Fault &fault, std::string &error)
{
    // PATH:KIND[=ARG]; the path never holds ':' but a redirect target does, so split at the first.
    const size_t colon = faultText.find(':');
    if (colon == std::string::npos || colon == 0 || faultText[0] != '/') {
        error = "--fault wants PATH:KIND[=ARG], got " + faultText;
        return false;
    }
    path = faultText.substr(0, colon);
    const std::string rest = faultText.substr(colon + 1);
    // Only the first '=' separates kind and argument, so redirect=/x?a=b keeps /x?a=b whole.
    // Without any '=', eq is npos and the substr below takes all of rest as the kind.
    const size_t eq = rest.find('=');
    fault.kind = rest.substr(0, eq);
    fault.arg = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
    // The flag says whether =ARG is required. False does not forbid one: stall takes optional
    // seconds.
    static const std::map<std::string, bool> kinds = {
        {"status", true}, {"notjson", false}, {"nokey", true},     {"delay", true},
        {"stall", false}, {"redirect", true}, {"nocookie", false}, {"code", true},
        {"msg", true},    {"set", true},      {"drop", false}};
    const auto it = kinds.find(fault.kind);
    if (it == kinds.end()) {
        error = "unknown fault kind " + fault.kind;
        return false;
    }
    // Looks for the '=' and not for a value after it, so msg= is accepted and sets an empty text.
    if (it->second && eq == std::string::npos) {
        error = "fault " + fault.kind + " needs =ARG";
        return false;
    }
    long long n = 0;
    // n only proves that the text is a number in range; the Fault keeps the argument as text. A
    // bare stall skips the test because its argument may be empty.
    if ((fault.kind == "status" && (!parseInt(fault.arg, n) || n < 100 || n > 599)) ||
        (fault.kind == "delay" && (!parseInt(fault.arg, n) || n < 0)) ||
        (fault.kind == "stall" && !fault.arg.empty() && (!parseInt(fault.arg, n) || n < 0))) {
        error = "bad number in --fault " + faultText;
        return false;
    }
    if (fault.kind == "set") {
        // The key ends at the first ':', so the JSON value may hold colons of its own: a:{"b":1}
        // gives key a and value {"b":1}. accept() checks the syntax without throwing on bad input.
        const size_t keyEnd = fault.arg.find(':');
        if (keyEnd == std::string::npos || keyEnd == 0 ||
            !nlohmann::json::accept(fault.arg.substr(keyEnd + 1))) {
            error = "--fault set wants KEY:JSON, got " + fault.arg;
            return false;
        }
    }
    return true;
}

bool parseOptions(int argc, char **argv, Options &out, std::string &error)
{
    out.dataDir = defaultDataDir();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it as an option. Whatever follows is taken, even a word that begins with two dashes.
        auto value = [&](std::string &v) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        auto number = [&](long long &n) {
            std::string v;
            if (!value(v))
                return false;
            if (!parseInt(v, n)) {
                error = a + " needs a whole number";
                return false;
            }
            return true;
        };
        std::string v;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            // Only sets a flag. Parsing goes on, so a bad option after --help still ends in an
            // error and no help text.
            out.help = true;
        } else if (a == "--data") {
            if (!value(out.dataDir))
                return false;
        } else if (a == "--listen") {
            if (!value(v))
                return false;
            // Split at the last colon, because an IPv6 host has colons of its own.
            const size_t colon = v.rfind(':');
            long long port = 0;
            if (colon == std::string::npos || !parseInt(v.substr(colon + 1), port) || port < 0 ||
                port > 65535) {
                error = "--listen wants HOST:PORT";
                return false;
            }
            out.host = v.substr(0, colon);
            if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
                out.host = out.host.substr(1, out.host.size() - 2); // [::1]:PORT
            out.port = static_cast<int>(port);
        } else if (a == "--latest-ver") {
            if (!value(out.latestVer))
                return false;
        } else if (a == "--download-url") {
            if (!value(out.downloadUrl))
                return false;
        } else if (a == "--installer-size") {
            if (!number(n))
                return false;
            // A negative installerSize is what runServer takes as no installer to make, so it
            // cannot be asked for here. 0 is accepted and stands for an empty file, and the upper
            // end, 2147483648, is itself allowed.
            if (n < 0 || n > (1LL << 31)) {
                error = "--installer-size out of range";
                return false;
            }
            out.installerSize = n;
        } else if (a == "--installer-no-length") {
            out.installerNoLength = true;
        } else if (a == "--image-max-bytes") {
            if (!number(out.imageMaxBytes))
                return false;
        } else if (a == "--send-max-upload" || a == "--send-max-inflated" || a == "--send-max-recipients") {
            if (!number(n))
                return false;
            // The record is stored as one SQLite text, which may not pass about a billion bytes.
            const long long most = a == "--send-max-recipients" ? 100000000LL : 768LL << 20;
            // For the two byte limits most is 805306368 (768 MiB), which stays below the limit on
            // one text; the recipient count may go up to 100000000. The conditional expression
            // below is an lvalue that picks the field n is stored in.
            if (n < 1 || n > most) {
                error = a + " wants a number from 1 to " + std::to_string(most);
                return false;
            }
            (a == "--send-max-upload"     ? out.sendMaxUpload
             : a == "--send-max-inflated" ? out.sendMaxInflated
                                          : out.sendMaxRecipients) = n;
        } else if (a == "--stall-seconds") {
            if (!number(n))
                return false;
            out.stallSeconds = static_cast<int>(n);
        } else if (a == "--stop-with-parent") {
            out.stopWithParent = true;
        } else if (a == "--record-requests") {
            out.recordRequests = true;
        } else if (a == "--fault") {
            if (!value(v))
                return false;
            std::string path;
            Fault fault;
            if (!parseFault(v, path, fault, error))
                return false;
            // Faults for the same path are all kept, in command-line order.
            out.faults[path].push_back(fault);
        } else if (a == "admin") {
            out.admin = true;
            // Start options such as --data must stand before the word admin, since everything
            // after it belongs to the admin command. With nothing after it both pointers are equal
            // and the list is empty.
            out.adminArgs.assign(argv + i + 1, argv + argc);
            break;
        } else {
            error = "unknown option " + a + " (see --help)";
            return false;
        }
    }
    return true;
}

// Nothing here is computed from Options. Defaults such as 134217728, which is 128LL << 20 in
// options.h, are plain text and must be changed together with their field.
std::string helpText()
{
    return R"(plumora-service: the stand-in messaging service for Plumora PC (HTTPS on loopback).

Start:
  plumora-service [--data DIR] [--listen HOST:PORT] [options]
    --data DIR              data folder (default $XDG_DATA_HOME/plumora-service); made on the first
                            start with a private CA, a server certificate and a database with demo data
    --listen HOST:PORT      address to listen on (default 127.0.0.1:8443; port 0 picks a free one)
  Once listening it prints, one per line:  ca: PATH   demo: ID PASSWORD   origin: https://127.0.0.1:PORT

Version check and installer:
    --latest-ver VER        latest_ver of version.php (default 2.1.7.3, the program's own version)
    --download-url URL      download_url of version.php (default: the service's own installer address)
    --installer-size N      make DIR/installer.exe of N bytes (served at /download/plumora_setup.exe)
    --installer-no-length   serve the installer chunked, without Content-Length

Limits and test aids:
    --image-max-bytes N     largest image imgfile.php accepts (default 1048576)
    --send-max-upload N     largest sendsms.php upload in bytes (default 134217728; beyond, HTTP 413)
    --send-max-inflated N   largest send record once inflated, in bytes (default 536870912)
    --send-max-recipients N most recipients of one send job (default 1000000)
    --stall-seconds N       how long a stalled answer stays silent (default 300)
    --stop-with-parent      stop when the process that started the service ends (tests)
    --record-requests       keep every request (headers, fields, parts; passwords included) in the
                            database for `admin requests`; for tests only
    --fault PATH:KIND[=ARG] repeatable; PATH is an exact path such as /flatformconn/member.php
        status=CODE   answer with that HTTP status and a JSON body; the endpoint does not run
        notjson       answer with an HTML body; the endpoint does not run
        nokey=KEY     the normal answer without the top-level key KEY
        code=VALUE    the normal answer with `code` set to the JSON text VALUE (code=200 gives "200");
                      code=num:N sets the number N
        msg=TEXT      the normal answer with `msg` set to TEXT
        set=KEY:JSON  the normal answer with the top-level key KEY set to the JSON value
        delay=MS      wait MS milliseconds before answering
        stall[=SEC]   send the headers and the start of the body, then nothing (for --stall-seconds)
        redirect=URL  answer 302 with Location URL; the endpoint does not run
        nocookie      login.php: the normal answer without setting PHPSESSID

Admin commands (on the data folder, while the service runs or not):
  plumora-service --data DIR admin add-account --id ID --password PW [--company TEXT] [--money N]
        [--pay-sms N --pay-lms N --pay-mms N] [--view-sms Y|N] [--view-lms Y|N] [--view-mms Y|N]
        [--use-split Y|N] [--sender PHONE]...      prints the new account's usercode
  ... admin set-money --id ID --money N
  ... admin add-sender --id ID --phone PHONE [--default]
  ... admin add-reject --id ID --phone PHONE
  ... admin show-account --id ID                  prints myinfo and dealerinfo as JSON
  ... admin show-jobs --id ID [--limit N] [--summary]
                                                  prints the stored send jobs as JSON, streamed;
                                                  --limit: the first N messages of each job;
                                                  --summary: no payload and no messages
  ... admin requests [--path PATH] [--last N]     prints recorded requests as JSON (--record-requests)
  ... admin seed-book --id ID [--count N] [--seed S]  adds a book of N contacts (default 1000000)
        in new groups and sub groups, some empty; prints the counts as JSON
  ... admin add-book --id ID --file BOOK.json     adds the groups and contacts of a JSON file
  ... admin demo                                  prints the demo login: ID PASSWORD
)";
}

} // namespace svc
