// The memory a benchmark reports beside its wall time: this process's resident size and its peak
// (Linux /proc).
#pragma once

#include <fstream>
#include <string>

namespace bench {

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB; -1 when it cannot be read.
inline double statusMB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return double(std::stoll(line.substr(key.size()))) / 1024.0;
    }
    return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
inline void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Resident and peak resident memory in MiB; 0 for what cannot be read.
struct Memory
{
    double rss = 0, peak = 0;
};

inline Memory memoryNow()
{
    Memory m;
    if (const double rss = statusMB("VmRSS"); rss >= 0)
        m.rss = rss;
    if (const double peak = statusMB("VmHWM"); peak >= 0)
        m.peak = peak;
    return m;
}

} // namespace bench
