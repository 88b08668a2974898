#pragma once
// The development site: serves a site folder the way the project's web site
// does (client manifests and files, the account service, news, the launcher
// version and downloads, the registration page).
//
// Site folder layout:
//   client/<platform>/manifest.json, client/<platform>/<files>
//   news.json                    GET /api/news
//   launcher/version             GET /launcher/version
//   launcher/ef-launcher[.exe]   GET /launcher/ef-launcher[.exe]
//   avatars/<nickname>.png, avatars/default.png
//   accounts.json                the account service's state
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "host/app/result.hpp"
#include "tools/devsite/accounts.hpp"

namespace httplib {
class Server;
}

namespace ef::devsite {

struct SiteOptions {
    std::filesystem::path root;
    std::string host = "127.0.0.1";
    int port = 8765;  // 0 takes any free port
    // Base of the avatar addresses; empty means http://<host>:<port>.
    std::string publicUrl;

    // Test hooks, keyed by request path ("/client/linux/mods/a.jar"); all off by default.
    std::set<std::string> breakPaths;     // send half the body, then drop the connection
    std::map<std::string, int> failPaths; // answer with this status instead
    std::map<std::string, int> slowPaths; // wait this many milliseconds first; "*" for every path

    // One line per request; stderr with a time stamp when empty.
    std::function<void(const std::string&)> log;
};

class DevSite {
public:
    explicit DevSite(SiteOptions options);
    ~DevSite();
    DevSite(const DevSite&) = delete;
    DevSite& operator=(const DevSite&) = delete;

    // Binds the socket; gives the port actually bound.
    Result<int> bind();
    // Serves until stop(); call bind() first.
    void run();
    // bind() and run() on a thread of its own.
    Status start();
    void stop();

    int port() const { return port_; }
    std::string url(const std::string& path = "") const;

private:
    void addRoutes();
    void writeLog(const std::string& line) const;

    SiteOptions options_;
    AccountStore accounts_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// `emberfold-devsite` as a whole: serving, and the add-user command. Returns
// the exit code.
int devsiteMain(int argc, char** argv);

}  // namespace ef::devsite
