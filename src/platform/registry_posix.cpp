// There is no registry here: every read finds nothing, without an error.
#include "registry.h"

namespace plat {

RegistryRead readRegistryString(RegistryHive, const std::string &, const std::string &)
{
    return {};
}

bool hasRegistry()
{
    return false;
}

} // namespace plat
