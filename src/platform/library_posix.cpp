// Windows system libraries have no counterpart here.
#include "library.h"

namespace plat {

bool loadSystemLibrary(const std::string &, std::string *)
{
    return true;
}

} // namespace plat
