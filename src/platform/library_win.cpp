// Loading a system library on Windows.
#include "library.h"
#include "win_util.h"

namespace plat {

bool loadSystemLibrary(const std::string &name, std::string *error)
{
    // Kept loaded for the life of the process: nothing ever frees it.
    if (::LoadLibraryW(win::widen(name).c_str()))
        return true;
    if (error)
        *error = name + ": " + win::errorText(::GetLastError());
    return false;
}

} // namespace plat
