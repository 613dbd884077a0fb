/*
 * Writes timestamped lines to stderr and, once logOpen has opened one, to an append-mode file; one
 * mutex guards the file pointer and keeps whole lines together.
 */
#include "log.h"

#include "util.h"

#include <cstdio>
#include <mutex>

namespace svc {

namespace {
std::mutex g_logMutex;
std::FILE *g_logFile = nullptr;
} // namespace

void logOpen(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFile)
        std::fclose(g_logFile);
    g_logFile = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void logLine(LogLevel level, const std::string &text)
{
    // Indexed by the LogLevel value, so the order must match the enum in log.h.
    static const char *const names[] = {"DEBUG", "INFO", "WARNING", "ERROR"};
    const std::string line =
        formatTime(nowSeconds()) + " [" + names[static_cast<int>(level)] + "] " + text + "\n";
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (g_logFile) {
        std::fputs(line.c_str(), g_logFile);
        std::fflush(g_logFile);
    }
}

} // namespace svc
