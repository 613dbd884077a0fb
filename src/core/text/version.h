// Version texts of the common dotted form with pre-, post- and development-release markers.
#pragma once

#include <optional>
#include <stdexcept>

#include <QString>

namespace core {

class VersionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// -1, 0 or 1 for a against b. Throws VersionError when either text cannot be read.
int compare_versions(const QString &a, const QString &b);

// The version in its normalised form (e.g. " V2.1.10RC1 " -> "2.1.10rc1"); throws VersionError.
QString normalize_version(const QString &text);

} // namespace core
