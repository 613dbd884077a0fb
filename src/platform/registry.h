// Reading string values from the Windows registry. Other systems have none.
#pragma once

#include <optional>
#include <string>

namespace plat {

enum class RegistryHive { CurrentUser, ClassesRoot, LocalMachine };

struct RegistryRead
{
    std::optional<std::string> value; // UTF-8; set when the read succeeded
    std::string error;                // why it failed; empty when the system has no registry
};

// `valueName` empty reads the key's default value.
RegistryRead readRegistryString(RegistryHive hive, const std::string &subKey, const std::string &valueName);
bool hasRegistry();

} // namespace plat
