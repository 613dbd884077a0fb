// The service's own log: every line to stderr and to DIR/service.log. Callers never pass secrets
// (passwords, session ids, full usercodes): see mask() in util.h.
#pragma once

#include <string>

namespace svc {

enum class LogLevel
{
    Debug,
    Info,
    Warning,
    Error
};

void logOpen(const std::string &path); // empty: stderr only
void logLine(LogLevel level, const std::string &text);
inline void logInfo(const std::string &text)
{
    logLine(LogLevel::Info, text);
}
inline void logWarn(const std::string &text)
{
    logLine(LogLevel::Warning, text);
}
inline void logError(const std::string &text)
{
    logLine(LogLevel::Error, text);
}

} // namespace svc
