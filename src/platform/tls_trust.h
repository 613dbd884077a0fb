// Checks a server certificate chain against one extra certificate authority, for the embedded web
// engine, which otherwise knows only the system's authorities.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// True when `derChain` (leaf first, DER bytes each) verifies up to an authority of `caPemFile` and
// the leaf is valid for `host` (a DNS name or an IP address). `error` says why not.
bool chainsToAuthority(const std::vector<std::string> &derChain, const std::filesystem::path &caPemFile,
                       const std::string &host, std::string *error);

} // namespace plat
