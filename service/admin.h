// Opening a data folder (first start included) and the admin commands that shape it for tests.
#pragma once

#include "options.h"
#include "pki.h"
#include "store.h"

#include <memory>
#include <string>

namespace svc {

struct DataFolder
{
    std::string dir;
    std::unique_ptr<Store> store;
    PkiPaths pki;
    std::string demoId, demoPassword;
};

// Creates the folder with its authority, certificates, database and demo data when it is new.
DataFolder openDataFolder(const std::string &dir, bool withLogFile);

int runAdmin(const Options &options);

} // namespace svc
