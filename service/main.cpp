// plumora-service: the stand-in messaging service (HTTPS on loopback) and its admin commands.
#include "admin.h"
#include "log.h"
#include "pki.h"
#include "service.h"
#include "util.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace svc;

namespace {

void makeInstaller(const Context &ctx)
{
    const long long size = ctx.options.installerSize;
    std::string current;
    if (readFile(ctx.installerPath(), current) && static_cast<long long>(current.size()) == size)
        return;
    // A fixed pattern after an executable's two-byte mark: large files stay cheap to make.
    std::string data;
    data.reserve(static_cast<size_t>(size));
    uint32_t x = 2463534242u;
    while (static_cast<long long>(data.size()) < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data.push_back(static_cast<char>(x & 0xFF));
    }
    if (size >= 2) {
        data[0] = 'M';
        data[1] = 'Z';
    }
    if (!writeFileAtomic(ctx.installerPath(), data, 0644))
        throw std::runtime_error("cannot write " + ctx.installerPath());
    logInfo("made an installer of " + std::to_string(size) + " bytes");
}

int runServer(const Options &options)
{
    // Signals are taken by one thread with sigwait; every other thread keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    if (options.stopWithParent) {
        // The kernel sends SIGTERM when the parent goes, which the signal thread below takes like
        // any other stop request; a parent already gone means nobody wants this service.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent || parent == 1)
            return 0;
    }

    DataFolder folder = openDataFolder(options.dataDir, true);
    Context ctx;
    ctx.options = options;
    ctx.store = folder.store.get();
    ctx.dataDir = folder.dir;
    ctx.secret = folder.store->secret();
    if (options.installerSize >= 0)
        makeInstaller(ctx);

    httplib::SSLServer server(folder.pki.serverCert.c_str(), folder.pki.serverKey.c_str());
    if (!server.is_valid()) {
        logError("cannot load the server certificate");
        return 1;
    }
    server.new_task_queue = [] { return new httplib::ThreadPool(48); };
    server.set_read_timeout(30);
    server.set_write_timeout(60);
    server.set_keep_alive_timeout(30);
    server.set_keep_alive_max_count(1000);
    // Above every endpoint's own limit, so that they answer an oversized body with JSON themselves.
    server.set_payload_max_length(
        std::max<size_t>(96u << 20, static_cast<size_t>(options.sendMaxUpload) + (16u << 20)));
    installServerHooks(server);
    Router router(server, ctx.options, *ctx.store);
    registerApi(router, ctx);
    registerSend(router, ctx);
    registerPages(router, ctx);

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
        if (port <= 0) {
            logError("cannot listen on " + options.host);
            return 1;
        }
    } else if (!server.bind_to_port(options.host, port)) {
        logError("cannot listen on " + options.host + ":" + std::to_string(port));
        return 1;
    }
    ctx.origin = "https://127.0.0.1:" + std::to_string(port);

    std::thread signalThread([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        logInfo("stopping on signal " + std::to_string(sig));
        requestStop();
        server.stop();
    });
    signalThread.detach();

    logInfo("listening on " + options.host + ":" + std::to_string(port) + ", data in " + folder.dir);
    std::cout << "ca: " << absolutePath(folder.pki.caCert) << "\n"
              << "demo: " << folder.demoId << " " << folder.demoPassword << "\n"
              << "origin: " << ctx.origin << std::endl;
    const bool ok = server.listen_after_bind();
    logInfo("stopped");
    return ok || stopRequested() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    umask(077); // keys, database and stored images are this user's alone
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::cerr << "plumora-service: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    try {
        if (options.admin)
            return runAdmin(options);
        return runServer(options);
    } catch (const std::exception &e) {
        logError(std::string("plumora-service: ") + e.what());
        return 1;
    }
}
