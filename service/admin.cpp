/*
 * Opens or creates the data folder and runs one maintenance command on it from the command line.
 * The arguments are parsed into a lookup of options first, then the folder is opened without its
 * log file, and only then is the command picked by name. Bad usage found while dispatching goes to
 * stderr with exit code 2, whereas failures inside the helpers, such as an account that does not
 * exist, mostly leave as exceptions for the caller. Results go to stdout, mostly as JSON, and a
 * command that succeeds returns 0.
 */
#include "admin.h"

#include "book.h"
#include "log.h"
#include "service.h"
#include "util.h"

#include <cstdio>
#include <iostream>
#include <map>

namespace svc {

// Works for a new folder and an existing one alike: the folder must exist before the log, the
// certificates and the database are put into it, and demo data is made only for an empty store.
// Failures to create the folder or to write the login file are thrown.
DataFolder openDataFolder(const std::string &dirArg, bool withLogFile)
{
    // The folder will hold the database and a demo password in plain text, so it is created for
    // its owner alone.
    if (!makeDirs(dirArg, 0700))
        throw std::runtime_error("cannot create the data folder " + dirArg);
    DataFolder f;
    // The paths below build on the absolute form, so they still point to the same place if the
    // process changes its working directory.
    f.dir = absolutePath(dirArg);
    if (withLogFile)
        logOpen(f.dir + "/service.log");
    f.pki = ensurePki(f.dir);
    f.store = std::make_unique<Store>(f.dir + "/service.db");
    const std::string demoFile = f.dir + "/demo-login.txt";
    f.demoId = kDemoId;
    // A restart finds the store filled and skips this, so existing data is kept. The password
    // returned here is written to the file at once because later starts get it from there.
    if (f.store->isEmpty()) {
        const std::string password = seedDemoData(*f.store, f.demoId);
        if (!writeFileAtomic(demoFile, f.demoId + " " + password + "\n", 0600))
            throw std::runtime_error("cannot write " + demoFile);
        logInfo("made the demo data (account " + f.demoId + ")");
    }
    std::string line;
    // Read back even straight after seeding, so first and later starts take the same path. Without
    // the file, demoId stays kDemoId and the password stays empty.
    if (readFile(demoFile, line)) {
        // The first blank splits the line: "demo abc" and a newline give the id "demo" and the
        // password "abc", with trim dropping the newline. A blank inside the password survives,
        // one inside the id would not.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            f.demoId = line.substr(0, blank);
            f.demoPassword = trim(line.substr(blank + 1));
        }
    }
    return f;
}

namespace {

// Options keyed by their full name, dashes included. A repeated option keeps all its values in the
// order given, which is how several --sender values reach add-account.
struct Args
{
    std::map<std::string, std::vector<std::string>> values;
    bool has(const std::string &k) const { return values.count(k) > 0; }
    // The last value wins: "--id a --id b" yields "b". An absent option yields the fallback.
    std::string get(const std::string &k, const std::string &fallback = {}) const
    {
        const auto it = values.find(k);
        return it == values.end() || it->second.empty() ? fallback : it->second.back();
    }
};

// Reads options from index `from`, so the caller can skip the command word. It knows one table for
// all commands: an option that a command does not read is accepted and ignored. After a failure
// `out` may already hold the options before the bad one.
bool parseArgs(const std::vector<std::string> &in, size_t from, Args &out, std::string &error)
{
    // True means that the option takes the next argument as its value, false that its mere
    // presence counts.
    static const std::map<std::string, bool> takesValue = {
        {"--id", true},       {"--password", true}, {"--company", true},   {"--money", true},
        {"--pay-sms", true},  {"--pay-lms", true},  {"--pay-mms", true},   {"--view-sms", true},
        {"--view-lms", true}, {"--view-mms", true}, {"--use-split", true}, {"--sender", true},
        {"--phone", true},    {"--default", false}, {"--path", true},      {"--last", true},
        {"--limit", true},    {"--summary", false},
        {"--count", true},    {"--seed", true},     {"--file", true}};
    for (size_t i = from; i < in.size(); ++i) {
        const auto it = takesValue.find(in[i]);
        if (it == takesValue.end()) {
            error = "unknown admin option " + in[i];
            return false;
        }
        if (!it->second) {
            out.values[in[i]].push_back("1");
            continue;
        }
        if (i + 1 >= in.size()) {
            error = in[i] + " needs a value";
            return false;
        }
        // The next argument is taken as it stands, even with leading dashes, so a password may
        // begin with "--".
        out.values[in[i]].push_back(in[i + 1]);
        ++i;
    }
    return true;
}

// An absent option counts as success and leaves `out` alone, so the caller's default stands. Only
// an option that is present but unreadable fails and sets `error`.
bool money(const Args &a, const char *key, long long &out, std::string &error)
{
    if (!a.has(key))
        return true;
    if (!parseMoney(a.get(key), out)) {
        error = std::string(key) + " wants an amount such as 1000 or 9.9";
        return false;
    }
    return true;
}

// Same contract as money(), except that a wrong value has already been copied to `out` when this
// returns false.
bool flag(const Args &a, const char *key, std::string &out, std::string &error)
{
    if (!a.has(key))
        return true;
    out = a.get(key);
    if (out != "Y" && out != "N") {
        error = std::string(key) + " wants Y or N";
        return false;
    }
    return true;
}

// Throws instead of returning an empty result, so callers can use the account without a check. A
// missing --id is looked up as an empty id.
Account needAccount(Store &store, const Args &a)
{
    const auto account = store.accountByUserid(a.get("--id"));
    if (!account)
        throw std::runtime_error("no account " + a.get("--id"));
    return *account;
}

// Writes the account's jobs as one JSON array, a job and a message at a time: a job of a million
// messages never stands in memory as one document. The bytes are those of dumping the whole array.
// `limit` (or -1) caps the messages of each job; a summary leaves out the payload and the messages.
void writeJobs(Store &store, long long accountId, long long limit, bool summary, std::FILE *file)
{
    std::string out;
    // Holds output back until 1 MiB has gathered, unless forced. A short write throws, so a
    // truncated dump does not pass for a full one.
    const auto flush = [&](bool always) {
        if (out.size() < (1u << 20) && !always)
            return;
        if (std::fwrite(out.data(), 1, out.size(), file) != out.size())
            throw std::runtime_error("cannot write the jobs");
        out.clear();
    };
    Db &db = store.db();
    // Held for the whole dump, so the jobs and their messages come from one state. Other threads
    // that want this mutex wait until the dump is done.
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Stmt jobs(
        db,
        "SELECT id, created_at, msgtype, sendernum, title, content, reserved_at, split_minutes, "
        "split_count, allowphone, denyoption, adddiary, images, total, sent, fail, samenumber, notnumber, "
        "denyphone, price, cost, payload, payload_keys FROM jobs WHERE account_id = ?1 ORDER BY id");
    jobs.bind(1, accountId);
    // Prepared once and rerun for each job.
    Stmt msgs(db,
              "SELECT seq, phone, name, content, scheduled_at, result FROM job_messages WHERE job_id = ?1 "
              "ORDER BY seq LIMIT ?2");
    out += '[';
    bool firstJob = true;
    while (jobs.step()) {
        Json job{{"jobcode", std::to_string(jobs.integer(0))},
                 {"created_at", formatTime(jobs.integer(1))},
                 {"msgtype", jobs.integer(2)},
                 {"sendernum", jobs.text(3)},
                 {"msgtitle", jobs.text(4)},
                 {"msgcontent", jobs.text(5)},
                 {"reserved_at", jobs.isNull(6) ? Json(nullptr) : Json(formatTime(jobs.integer(6)))},
                 {"splitmin", jobs.isNull(7) ? Json(nullptr) : Json(jobs.integer(7))},
                 {"splitman", jobs.isNull(8) ? Json(nullptr) : Json(jobs.integer(8))},
                 {"allowphone", jobs.text(9)},
                 {"denyoption", jobs.text(10)},
                 {"adddiary", jobs.text(11)},
                 {"images", Json::parse(jobs.text(12), nullptr, false)},
                 {"total", jobs.integer(13)},
                 {"sent", jobs.integer(14)},
                 {"fail", jobs.integer(15)},
                 {"samenumber", jobs.integer(16)},
                 {"notnumber", jobs.integer(17)},
                 {"denyphone", jobs.integer(18)},
                 {"price", moneyText(jobs.integer(19))},
                 {"cost", moneyText(jobs.integer(20))}};
        if (!summary)
            job["payload"] = jobs.text(21);
        job["payload_keys"] = Json::parse(jobs.text(22), nullptr, false);
        if (!firstJob)
            out += ',';
        firstJob = false;
        out += dumpJson(job);
        // A summary's object is already complete, so it skips the message part.
        if (summary) {
            flush(false);
            continue;
        }
        // For example {"a":1} becomes {"a":1,"messages":[ and is closed again after the loop. The
        // comma is right because the job object is never empty.
        out.pop_back(); // the messages go in before the object's closing brace
        out += ",\"messages\":[";
        // SQLite takes new bindings only after a reset. A limit of -1 means no limit, and 0 gives
        // an empty messages array.
        msgs.reset();
        msgs.bind(1, jobs.integer(0)).bind(2, limit);
        bool firstMessage = true;
        // Starts afresh with each job, as the message object does; -1 stands for no time formatted
        // yet.
        long long shownAt = -1;
        // One object refilled per message: the keys stay in place, only the values change.
        Json message{{"seq", 0},      {"phone", ""},        {"name", ""},
                     {"content", ""}, {"scheduled_at", ""}, {"result", ""}};
        // These references hold only while no key is added to or removed from `message`.
        Json &seq = message["seq"], &phone = message["phone"], &name = message["name"],
             &content = message["content"], &at = message["scheduled_at"], &result = message["result"];
        while (msgs.step()) {
            // Messages of a batch share their time: it is formatted once.
            if (msgs.integer(4) != shownAt) {
                shownAt = msgs.integer(4);
                at = formatTime(shownAt);
            }
            seq = msgs.integer(0);
            phone = msgs.text(1);
            name = msgs.text(2);
            content = msgs.text(3);
            result = msgs.text(5);
            if (!firstMessage)
                out += ',';
            firstMessage = false;
            out += dumpJson(message);
            flush(false);
        }
        out += "]}";
    }
    out += "]\n";
    flush(true);
    // fwrite may only have filled the stdio buffer, so a full disk can first show here.
    if (std::fflush(file) != 0)
        throw std::runtime_error("cannot write the jobs");
}

// Returns the recorded requests, oldest first, optionally for one path and cut to the last N. Zero
// in `last` means the option was not given, as a given value must be at least 1.
Json requestsJson(Store &store, const Args &a)
{
    long long last = 0;
    if (a.has("--last") && (!parseInt(a.get("--last"), last) || last < 1))
        throw std::runtime_error("--last wants a positive number");
    Db &db = store.db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    // The newest first inside the query, then turned back into arrival order.
    Stmt s(db, a.has("--path")
                   ? "SELECT record FROM recorded_requests WHERE path = ?1 ORDER BY id DESC LIMIT ?2"
                   : "SELECT record FROM recorded_requests WHERE ?1 = ?1 ORDER BY id DESC LIMIT ?2");
    // Both queries use ?1, the one without a path as a condition that is true for every row, so
    // one line of bindings serves both.
    s.bind(1, a.get("--path")).bind(2, last > 0 ? last : -1);
    std::vector<Json> rows;
    while (s.step())
        rows.push_back(Json::parse(s.text(0), nullptr, false));
    Json out = Json::array();
    // With --last 3 the query yields ids 9, 8, 7 and this turns them into 7, 8, 9.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        out.push_back(*it);
    return out;
}

} // namespace

int runAdmin(const Options &options)
{
    const std::vector<std::string> &args = options.adminArgs;
    if (args.empty()) {
        std::cerr << "admin wants a command (see --help)\n";
        return 2;
    }
    const std::string command = args[0];
    Args a;
    std::string error;
    // Checked before the folder is opened, so a misspelt option cannot create a folder. An unknown
    // command is noticed only at the end, after the opening.
    if (!parseArgs(args, 1, a, error)) {
        std::cerr << "plumora-service admin: " << error << "\n";
        return 2;
    }
    DataFolder folder = openDataFolder(options.dataDir, false);
    Store &store = *folder.store;
    auto fail = [](const std::string &e) {
        std::cerr << "plumora-service admin: " << e << "\n";
        return 2;
    };

    if (command == "add-account") {
        NewAccount n;
        // The id is trimmed because login() trims it too: one stored with outer blanks could not
        // be matched. The password is left as typed on both sides.
        n.userid = trim(a.get("--id"));
        n.password = a.get("--password");
        if (n.userid.empty() || n.password.empty())
            return fail("add-account wants --id and --password");
        if (store.accountByUserid(n.userid))
            return fail("an account " + n.userid + " exists already");
        n.company = a.get("--company", n.userid);
        // The chain stops at the first bad option, so `error` describes that one, and no account
        // is created unless all pass.
        if (!money(a, "--money", n.money, error) || !money(a, "--pay-sms", n.paySms, error) ||
            !money(a, "--pay-lms", n.payLms, error) || !money(a, "--pay-mms", n.payMms, error) ||
            !flag(a, "--view-sms", n.viewSms, error) || !flag(a, "--view-lms", n.viewLms, error) ||
            !flag(a, "--view-mms", n.viewMms, error) || !flag(a, "--use-split", n.useSplit, error))
            return fail(error);
        if (a.has("--sender"))
            n.senders = a.values.at("--sender");
        std::cout << store.createAccount(n).usercode << std::endl;
        return 0;
    }
    if (command == "set-money") {
        long long m = 0;
        if (!a.has("--money") || !parseMoney(a.get("--money"), m))
            return fail("set-money wants --money N");
        store.setMoney(needAccount(store, a).id, m);
        return 0;
    }
    if (command == "add-sender") {
        if (a.get("--phone").empty())
            return fail("add-sender wants --phone");
        store.addSender(needAccount(store, a).id, a.get("--phone"), a.has("--default"));
        return 0;
    }
    if (command == "add-reject") {
        // Stored as sendsms.php compares it: the bare mobile number ("+82 10-..." becomes "010...").
        const std::string digits = normaliseMobile(a.get("--phone"));
        if (digits.empty())
            return fail("add-reject wants --phone with a mobile number");
        store.addReject(needAccount(store, a).id, digits);
        return 0;
    }
    if (command == "show-account") {
        const Account acc = needAccount(store, a);
        std::cout << dumpJson(Json{{"myinfo", Store::myinfo(acc)}, {"dealerinfo", Store::dealerinfo(acc)}})
                  << std::endl;
        return 0;
    }
    if (command == "show-jobs") {
        // -1 means all messages and cannot be typed in, while --limit 0 lists the jobs with empty
        // message arrays.
        long long limit = -1;
        if (a.has("--limit") && (!parseInt(a.get("--limit"), limit) || limit < 0))
            return fail("--limit wants a number from 0");
        const long long id = needAccount(store, a).id;
        // writeJobs uses C stdio, so anything waiting in cout must go out first to keep the order.
        std::cout.flush();
        writeJobs(store, id, limit, a.has("--summary"), stdout);
        return 0;
    }
    if (command == "requests") {
        std::cout << dumpJson(requestsJson(store, a)) << std::endl;
        return 0;
    }
    if (command == "seed-book") {
        long long count = 1000000, seed = 1;
        if (a.has("--count") && (!parseInt(a.get("--count"), count) || count < 0 || count > 100000000))
            return fail("seed-book wants --count between 0 and 100000000");
        // The upper bound is the largest uint32_t, so the cast below loses nothing.
        if (a.has("--seed") && (!parseInt(a.get("--seed"), seed) || seed < 0 || seed > 0xFFFFFFFFLL))
            return fail("seed-book wants --seed between 0 and 4294967295");
        const SeededBook book =
            seedAddressBook(store, needAccount(store, a).id, count, static_cast<uint32_t>(seed));
        std::cout << dumpJson(Json{{"contacts", book.contacts},
                                   {"main_groups", book.mainGroups},
                                   {"sub_groups", book.subGroups}})
                  << std::endl;
        return 0;
    }
    if (command == "add-book") {
        std::string text;
        if (a.get("--file").empty() || !readFile(a.get("--file"), text))
            return fail("add-book wants --file with a readable JSON file");
        // Parsing without exceptions marks bad text as discarded, which the next check turns into
        // a usage error.
        const Json book = Json::parse(text, nullptr, false);
        if (book.is_discarded())
            return fail("add-book: " + a.get("--file") + " is not JSON");
        SeededBook added;
        // This also catches needAccount's exception, so an unknown account here ends with exit
        // code 2.
        try {
            added = addBook(store, needAccount(store, a).id, book);
        } catch (const std::exception &e) {
            return fail(std::string("add-book: ") + e.what());
        }
        std::cout << dumpJson(Json{{"contacts", added.contacts},
                                   {"main_groups", added.mainGroups},
                                   {"sub_groups", added.subGroups}})
                  << std::endl;
        return 0;
    }
    if (command == "demo") {
        std::cout << folder.demoId << " " << folder.demoPassword << std::endl;
        return 0;
    }
    return fail("unknown admin command " + command);
}

} // namespace svc
