/*
 * Command-line entry of the development site. "add-user" as the first argument reads a password
 * from standard input and stores the account through AccountStore; any other command line is
 * parsed into SiteOptions, a DevSite is started, the port is optionally written to a file, and the
 * main thread then waits for SIGINT or SIGTERM before stopping the site.
 */
#include <signal.h>

#include <charconv>
#include <iostream>

#include "tools/devsite/site_files.hpp"
#include "tools/devsite/site_server.hpp"

namespace ef::devsite {

namespace {

constexpr const char* kUsage = R"(usage:
  emberfold-devsite --root DIR [options]     serve the site folder DIR
  emberfold-devsite add-user --root DIR NICKNAME
                                             create an account (or set a new password);
                                             the password is the first line of standard input

options:
  --host HOST          address to listen on (default 127.0.0.1, loopback only)
  --port PORT          port (default 8765; 0 takes a free one)
  --port-file FILE     once listening, write the port to FILE
  --public-url URL     base of the avatar addresses (default http://HOST:PORT)

test hooks (repeatable, all off by default; PATH is a request path such as
/client/linux/mods/a.jar):
  --break PATH         send half of PATH's body, then drop the connection
  --fail PATH=STATUS   answer PATH with STATUS (e.g. 500) and a short text
  --slow PATH=MS       wait MS milliseconds before answering PATH; PATH * means every request

site folder:
  client/<platform>/manifest.json and the client files, news.json,
  launcher/version, launcher/ef-launcher, launcher/ef-launcher.exe,
  avatars/<nickname>.png, avatars/default.png, accounts.json
)";

// The whole text must parse and lie within low..high: "80" passes for a port, "80x" and "70000" do
// not.
std::optional<int> parseInt(const std::string& text, int low, int high) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// PATH=NUMBER for --fail and --slow.
bool parseHook(const std::string& text, int low, int high, std::map<std::string, int>& into) {
    // The last "=" splits, so a path may itself contain "=": "/a=b=500" is path "/a=b" with 500.
    auto eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string path = text.substr(0, eq);
    // Only "*" or an absolute request path is accepted; eq == 0 has already refused an empty path.
    if (path != "*" && path[0] != '/') return false;
    auto value = parseInt(text.substr(eq + 1), low, high);
    if (!value) return false;
    // A repeated path replaces its earlier number.
    into[path] = *value;
    return true;
}

int addUser(const std::vector<std::string>& args) {
    std::filesystem::path root;
    std::string nickname;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Options may come in any order; a second nickname, anything starting with "-", or
        // "--root" without a value prints usage.
        if (args[i] == "--root" && i + 1 < args.size()) root = args[++i];
        else if (nickname.empty() && !args[i].starts_with("-")) nickname = args[i];
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (root.empty() || nickname.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        std::cerr << "emberfold-devsite: not a folder: " << root.string() << "\n";
        return 1;
    }
    std::string password;
    // Only input that ends before any character is refused here; an empty first line is read and
    // then refused by AccountStore as an empty password.
    if (!std::getline(std::cin, password) && password.empty()) {
        std::cerr << "emberfold-devsite: no password on standard input\n";
        return 1;
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    AccountStore accounts(root / "accounts.json");
    if (auto added = accounts.addUser(nickname, password); !added) {
        std::cerr << "emberfold-devsite: " << added.error() << "\n";
        return 1;
    }
    std::cerr << "emberfold-devsite: account " << nickname << " saved in " << (root / "accounts.json").string()
              << "\n";
    return 0;
}

}  // namespace

int devsiteMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // add-user is recognised only as the first argument.
    if (!args.empty() && args[0] == "add-user") return addUser({args.begin() + 1, args.end()});

    SiteOptions options;
    std::filesystem::path portFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Every option except --help takes a value, so a last argument with nothing after it is an
        // error.
        if (i + 1 >= args.size()) {
            std::cerr << "emberfold-devsite: " << arg << " needs a value\n" << kUsage;
            return 2;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (arg == "--root") options.root = value;
        else if (arg == "--host") options.host = value;
        else if (arg == "--port") {
            auto port = parseInt(value, 0, 65535);
            ok = port.has_value();
            if (ok) options.port = *port;
        } else if (arg == "--port-file") portFile = value;
        else if (arg == "--public-url") {
            options.publicUrl = value;
            while (options.publicUrl.ends_with("/")) options.publicUrl.pop_back();
        } else if (arg == "--break") {
            ok = value.starts_with("/");
            if (ok) options.breakPaths.insert(value);
        } else if (arg == "--fail") ok = parseHook(value, 100, 599, options.failPaths);
        else if (arg == "--slow") ok = parseHook(value, 0, 600000, options.slowPaths);
        else {
            std::cerr << "emberfold-devsite: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
        if (!ok) {
            std::cerr << "emberfold-devsite: bad value for " << arg << ": " << value << "\n";
            return 2;
        }
    }
    std::error_code ec;
    if (options.root.empty() || !std::filesystem::is_directory(options.root, ec)) {
        std::cerr << "emberfold-devsite: --root must name the site folder\n" << kUsage;
        return 2;
    }
    // Only these three loopback spellings skip the warning; the site starts anyway on any other
    // host.
    if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1")
        std::cerr << "emberfold-devsite: warning: listening on " << options.host
                  << ", beyond this machine; this site is for development only\n";

    // Signals are taken by this thread with sigwait, so the server stops cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the site starts because threads created afterwards inherit the mask, so
    // SIGINT and SIGTERM reach only sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    DevSite site(options);
    if (auto started = site.start(); !started) {
        std::cerr << "emberfold-devsite: " << started.error() << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        // site.port() is the port actually bound, which differs from --port 0; the file is written
        // only after start() succeeds.
        if (auto written = writeFileAtomic(portFile, std::to_string(site.port()) + "\n"); !written) {
            std::cerr << "emberfold-devsite: " << written.error() << "\n";
            return 1;
        }
    }
    std::cerr << "emberfold-devsite: serving " << options.root.string() << " at http://" << options.host << ":"
              << site.port() << std::endl;
    int signal = 0;
    // The main thread blocks here until one of the blocked signals arrives.
    sigwait(&stopSignals, &signal);
    std::cerr << "emberfold-devsite: stopping" << std::endl;
    site.stop();
    return 0;
}

}  // namespace ef::devsite
