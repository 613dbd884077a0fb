// Small helpers shared by the stand-in service: randomness, hashing, encodings, text and time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

// Cryptographically random bytes (OpenSSL); throws when the generator fails.
std::string randomBytes(size_t n);
// A random code of n characters from [A-Za-z0-9]: safe in URLs, file names and form fields.
std::string randomCode(size_t n);
// A random code from an alphabet without look-alike characters, for passwords people type.
std::string randomPassword(size_t n);
uint64_t randomNumber(uint64_t below);

std::string toHex(std::string_view bytes);
std::string base64(std::string_view bytes);
std::string sha256(std::string_view data); // raw 32 bytes
std::string hmacSha256(std::string_view key, std::string_view data);
bool constantTimeEquals(std::string_view a, std::string_view b);

// Password records: "pbkdf2_sha256$ITER$SALT_HEX$HASH_HEX".
std::string hashPassword(std::string_view password, int iterations);
bool verifyPassword(std::string_view password, const std::string &record);
constexpr int kPasswordIterations = 210000;

std::string urlDecode(std::string_view s, bool plusIsSpace = true);
std::string urlEncode(std::string_view s);
// Parses an application/x-www-form-urlencoded body, keeping the order and repeats of fields.
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view body);

std::string htmlEscape(std::string_view s);
std::string jsString(std::string_view s); // a JavaScript/JSON string literal, quotes included

bool validUtf8(std::string_view s);
size_t utf8Length(std::string_view s); // code points; invalid bytes count one each
std::string trim(std::string_view s);
std::string digitsOf(std::string_view s); // ASCII digits only
bool isAllDigits(std::string_view s);
bool parseInt(std::string_view s, long long &out); // whole decimal text, optional sign, no blanks
// "de**" style masks for log lines: the first few characters and the length, never the rest.
std::string mask(std::string_view s, size_t keep = 4);

// Money is kept in hundredths of a won; these write it as the service answers it ("125000", "9.9").
std::string moneyText(long long hundredths);
bool parseMoney(std::string_view s, long long &hundredths);

int64_t nowSeconds();
std::string formatTime(int64_t epochSeconds, const char *format = "%Y-%m-%d %H:%M:%S"); // local time
// Local "yyyy-MM-dd", "HH", "mm" to epoch seconds; false when not a real date and time.
bool parseLocalDateTime(const std::string &date, const std::string &hour, const std::string &minute,
                        int64_t &epoch);

// Sleeps up to ms milliseconds, waking early when the service is stopping. False when stopping.
bool interruptibleSleep(int64_t ms);
void requestStop();
bool stopRequested();

bool readFile(const std::string &path, std::string &out);
// Writes through a temporary file and a rename, so readers never see half a file.
bool writeFileAtomic(const std::string &path, std::string_view data, unsigned mode = 0600);
bool makeDirs(const std::string &path, unsigned mode = 0700);
bool fileExists(const std::string &path);
std::string absolutePath(const std::string &path);

} // namespace svc
