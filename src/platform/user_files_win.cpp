// On Windows the program's folders live under %LOCALAPPDATA%, whose access list already keeps
// other users out; what is made there inherits it.
#include "user_files.h"

#include <system_error>

namespace plat {

bool makeUserOnlyDirectory(const std::filesystem::path &dir, std::string *error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (error)
        *error = ec ? ec.message() : std::string("not a folder");
    return false;
}

bool makeUserOnlyFile(const std::filesystem::path &, std::string *)
{
    return true;
}

} // namespace plat
