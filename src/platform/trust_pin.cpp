// The publisher pin of installer signatures: plain text rules, the same on every system.
#include "trust.h"

#include <cctype>

namespace plat {

namespace {

std::string trimmed(const std::string &text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The pin as a thumbprint in upper case, or empty when it is not one.
std::string thumbprint(const std::string &pin)
{
    std::string hex;
    for (const char c : pin) {
        if (c == ' ' || c == ':' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex.size() == 64 ? hex : std::string();
}

} // namespace

bool signerMatchesPin(const TrustResult &result, const std::string &pin)
{
    if (result.verdict != TrustVerdict::Trusted)
        return false;
    const std::string wanted = trimmed(pin);
    if (wanted.empty())
        return false;
    if (const std::string hex = thumbprint(wanted); !hex.empty())
        return result.signerSha256.size() == 64 && hex == result.signerSha256;
    return !result.signerSubject.empty() && wanted == result.signerSubject;
}

} // namespace plat
