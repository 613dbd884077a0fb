// Reading string values from the Windows registry. Other systems have none.
#pragma once

#include <optional>
#include <string>

namespace plat {

enum class RegistryHive
{
    CurrentUser,
    ClassesRoot,
    LocalMachine
};

struct RegistryRead
{
    std::optional<std::string> value; // UTF-8; set when the read succeeded
    std::string error;                // why it failed; empty when the system has no registry
    long code = 0;                    // the system's error code (2: no such key or value); 0 otherwise
};

// `valueName` empty reads the key's default value. Only string values (REG_SZ, and REG_EXPAND_SZ with
// its environment variables expanded) are read; a value of any other type is a failure.
RegistryRead readRegistryString(RegistryHive hive, const std::string &subKey, const std::string &valueName);
bool hasRegistry();

} // namespace plat
