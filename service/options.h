// Command line of plumora-service: start options, fault injection and the admin commands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace svc {

struct Fault
{
    std::string kind; // status, notjson, nokey, delay, stall, redirect, nocookie, code, msg
    std::string arg;
};

struct Options
{
    std::string dataDir;
    std::string host = "127.0.0.1";
    int port = 8443;
    std::string latestVer = "2.1.7.3";
    std::string downloadUrl; // empty: the service's own installer address
    long long installerSize = -1;
    bool installerNoLength = false;
    long long imageMaxBytes = 1024 * 1024;
    // sendsms.php: the upload as sent, the record once inflated, and the recipients of one job.
    long long sendMaxUpload = 128LL << 20;
    long long sendMaxInflated = 512LL << 20;
    long long sendMaxRecipients = 1000000;
    int stallSeconds = 300;
    bool recordRequests = false;
    bool stopWithParent = false;                      // tests: a crashed test leaves no service behind
    std::map<std::string, std::vector<Fault>> faults; // by exact path
    bool help = false;
    bool admin = false;
    std::vector<std::string> adminArgs;
};

bool parseOptions(int argc, char **argv, Options &out, std::string &error);
bool parseFault(const std::string &faultText, std::string &path, Fault &fault, std::string &error);
std::string defaultDataDir();
std::string helpText();

} // namespace svc
