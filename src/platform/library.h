// Loading a system library into the process.
#pragma once

#include <string>

namespace plat {

// Windows: LoadLibraryW of the named system DLL. Elsewhere there is nothing to load and this
// succeeds. On failure `error` receives the system's text.
bool loadSystemLibrary(const std::string &name, std::string *error);

} // namespace plat
