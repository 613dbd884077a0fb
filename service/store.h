// The service's data in SQLite: the schema, accounts, sessions and the shared look-ups.
#pragma once

#include "db.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace svc {

using Json = nlohmann::ordered_json;

struct Account
{
    long long id = 0;
    std::string userid, usercode, company, email, hp;
    long long money = 0, paySms = 0, payLms = 0, payMms = 0; // hundredths of a won
    std::string viewSms = "Y", viewLms = "Y", viewMms = "Y", useSplit = "Y";
    std::string dealerCode, dealerName;
    long long createdAt = 0;
};

struct NewAccount
{
    std::string userid, password, company;
    std::string email, hp;
    long long money = 0, paySms = 2000, payLms = 3000, payMms = 6000;
    std::string viewSms = "Y", viewLms = "Y", viewMms = "Y", useSplit = "Y";
    std::vector<std::string> senders; // the first is the default
};

class Store
{
public:
    explicit Store(const std::string &dbPath);

    Db &db() { return m_db; }
    bool isEmpty();       // no account yet: a first start
    std::string secret(); // random key of this data folder, for form tokens

    Account createAccount(const NewAccount &a);
    std::optional<Account> accountByUsercode(const std::string &usercode);
    std::optional<Account> accountByUserid(const std::string &userid);
    std::optional<Account> accountById(long long id);
    std::optional<std::string> passwordRecord(long long accountId);
    void setMoney(long long accountId, long long hundredths);
    void addSender(long long accountId, const std::string &phone, bool makeDefault);
    void addReject(long long accountId, const std::string &digits);

    // Failed-login bookkeeping for accounts: consecutive failures and the lock's end.
    void loginFailures(long long accountId, int &failures, long long &lockedUntil);
    void setLoginFailures(long long accountId, int failures, long long lockedUntil);

    // Sessions are stored by the SHA-256 of their id: the database never holds a usable cookie.
    std::string createSession(long long accountId);
    std::optional<Account> sessionAccount(const std::string &sessionId);

    static Json myinfo(const Account &a);
    static Json dealerinfo(const Account &a);

    void recordRequest(const std::string &path, const std::string &record);

private:
    void createSchema();
    Db m_db;
};

} // namespace svc
