// What every endpoint of the stand-in service shares, and the groups of endpoints it registers.
#pragma once

#include "http.h"
#include "options.h"
#include "store.h"

#include <optional>
#include <string>

namespace svc {

struct Context
{
    Options options;
    Store *store = nullptr;
    std::string dataDir;
    std::string origin; // https://127.0.0.1:PORT, known once the port is bound
    std::string secret; // this data folder's random key for form tokens

    std::string installerPath() const { return dataDir + "/installer.exe"; }
    std::string imageDir() const { return dataDir + "/images"; }
};

// The account named by the form field `usercode`, or a refusal written into the reply.
std::optional<Account> requireAccount(Context &ctx, const Incoming &in, Reply &reply);
// True when the form's `mode` is the expected one; otherwise writes the refusal.
bool requireMode(const Incoming &in, Reply &reply, const char *mode);

// The login check shared by login.php and the browser pages' login form: the slow hash, the growing
// delay after failures and the lock after repeated ones.
struct LoginResult
{
    std::optional<Account> account; // set on success
    int code = 0;
    std::string msg; // the refusal, two lines
};
LoginResult attemptLogin(Context &ctx, const std::string &userid, const std::string &password);
std::string sessionCookie(const std::string &sessionId);

void registerApi(Router &router,
                 Context &ctx); // login, member, sendphone, mymsg, imgfile, group, diary, version
void registerSend(Router &router, Context &ctx);  // sendsms
void registerPages(Router &router, Context &ctx); // notice, /appweb2/ pages, browser pages, downloads

// Demo data of a first start; returns the demo password (made at random).
std::string seedDemoData(Store &store, const std::string &demoId);
constexpr const char *kDemoId = "demo";

// Mobile numbers as the service counts them: 11 digits beginning 010, 011, 016, 017, 018 or 019.
bool isMobileDigits(const std::string &digits);
// The digits of a number as the service stores it (bare), or "" when it is not a mobile number.
std::string normaliseMobile(const std::string &text);

} // namespace svc
