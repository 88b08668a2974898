// emberfold-ctl login / logout / whoami / launch / news / version: the
// session, game launch, news and launcher version services without a window.
// Each command accepts "--site URL" first to talk to another site (a
// development site); the token of such a site is kept under a name of its
// own, so a token is only ever sent to the site that issued it.
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/app/app.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/services.hpp"
#include "launcher/site_http.hpp"
#include "tools/ctl/ctl.hpp"

namespace {

using ef::AuthorizationService;
using ef::LaunchService;

// The launcher's own profile, so the ctl and the window share one state.
constexpr const char* kLauncherExecutable = "emberfold-launcher";

struct Context {
    ef::App app;
    ef::HeadlessShell shell;
    std::unique_ptr<ef::FileStore> store;
    std::unique_ptr<ef::CredentialStore> credentials;
    ef::CurlSiteHttp http;
    ef::LauncherConfig config;
    std::unique_ptr<ef::Services> services;
};

int finish(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Started games and their output readers are not ours to wait for or stop.
    std::_Exit(code);
}

// Takes a leading "--site URL" off `args`.
std::string siteOption(std::vector<std::string>& args) {
    if (args.size() >= 2 && args[0] == "--site") {
        std::string site = args[1];
        args.erase(args.begin(), args.begin() + 2);
        while (!site.empty() && site.back() == '/') site.pop_back();
        return site;
    }
    return {};
}

// `secrets`: whether the command touches the session token at all; the
// others never probe the secret service.
std::unique_ptr<Context> open(const std::string& site, ef::ServicesOptions options,
                              bool secrets = true) {
    auto c = std::make_unique<Context>();
    c->app.startup(&c->shell);
    c->config = site.empty() ? ef::launcherConfig() : ef::makeLauncherConfig(site);
    if (!site.empty() && site != ef::launcherConfig().websiteUrl)
        c->config.userTokenStorageKey += "@" + site;
    auto profile = ef::profileFolder(kLauncherExecutable);
    c->store = std::make_unique<ef::FileStore>(profile / "store.json");
    c->credentials = secrets ? ef::makeCredentialStore()
                             : std::make_unique<ef::MemoryCredentialStore>();
    c->services = std::make_unique<ef::Services>(c->app, c->shell, *c->store, *c->credentials,
                                                 c->http, c->config, options);
    return c;
}

ef::ServicesOptions quiet() {
    return {AuthorizationService::StartupCheck::Skip, LaunchService::CacheDefaults::Never};
}

// One line from standard input, without echo when it is a terminal.
std::string readPassword() {
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << "password: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

int login(std::vector<std::string> args) {
    std::string site = siteOption(args);
    if (args.size() != 1) {
        std::cerr << "usage: emberfold-ctl login [--site URL] NICKNAME   (password on standard input)\n";
        return 2;
    }
    std::string password = readPassword();
    auto c = open(site, quiet());
    auto signedIn = c->services->authorization.signIn(args[0], password);
    if (!signedIn) {
        std::cerr << signedIn.error() << "\n";
        return finish(1);
    }
    if (!*signedIn) {
        std::cerr << "the site answered without a token; not signed in\n";
        return finish(1);
    }
    std::cout << "signed in as " << args[0] << "\n";
    return finish(0);
}

int logout(std::vector<std::string> args) {
    std::string site = siteOption(args);
    if (!args.empty()) {
        std::cerr << "usage: emberfold-ctl logout [--site URL]\n";
        return 2;
    }
    auto c = open(site, quiet());
    c->services->authorization.logout();
    std::cout << "signed out\n";
    return finish(0);
}

int whoami(std::vector<std::string> args) {
    std::string site = siteOption(args);
    if (!args.empty()) {
        std::cerr << "usage: emberfold-ctl whoami [--site URL]\n";
        return 2;
    }
    auto c = open(site, quiet());
    auto nickname = c->services->authorization.nickname();
    nlohmann::json out{{"nickname", nickname ? nlohmann::json(*nickname) : nlohmann::json(nullptr)},
                       {"authorized", c->services->authorization.authorized()}};
    std::cout << out.dump() << "\n";
    return finish(0);
}

bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

int launch(std::vector<std::string> args) {
    std::string site = siteOption(args);
    if (!args.empty()) {
        std::cerr << "usage: emberfold-ctl launch [--site URL]\n";
        return 2;
    }
    // As at the launcher's start: the stored token is checked, the defaults cached.
    auto c = open(site, {});
    c->services->authorization.waitForStartupCheck();
    auto pid = c->services->launch.launch();
    if (!pid) {
        std::cerr << pid.error() << "\n";
        return finish(1);
    }
    std::cout << *pid << "\n" << std::flush;
    // Give the game's first output a moment to reach the log, then leave it running.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until && running(static_cast<pid_t>(*pid)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c->services->launch.waitForDefaults();
    return finish(0);
}

std::string isoInstant(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms - seconds * 1000LL));
    return out;
}

int news(std::vector<std::string> args) {
    std::string site = siteOption(args);
    if (!args.empty()) {
        std::cerr << "usage: emberfold-ctl news [--site URL]\n";
        return 2;
    }
    auto c = open(site, quiet(), false);
    auto posts = c->services->makeNewsService().getAll();
    if (!posts) {
        std::cerr << posts.error() << "\n";
        return finish(1);
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& post : *posts) {
        nlohmann::json item = ef::toJson(post);
        item["instant"] = post.createdAt ? nlohmann::json(isoInstant(*post.createdAt)) : nlohmann::json(nullptr);
        out.push_back(std::move(item));
    }
    std::cout << out.dump(2) << "\n";
    return finish(0);
}

int version(std::vector<std::string> args) {
    std::string site = siteOption(args);
    if (!args.empty()) {
        std::cerr << "usage: emberfold-ctl version [--site URL]\n";
        return 2;
    }
    auto c = open(site, quiet(), false);
    std::cout << (c->services->launcherUpdater.checkLauncherVersion() ? "true" : "false") << "\n";
    return finish(0);
}

EF_CTL_COMMAND("login", "login [--site URL] NICKNAME   sign in; the password is read from standard input",
               login);
EF_CTL_COMMAND("logout", "logout [--site URL]   sign out (the nickname stays)", logout);
EF_CTL_COMMAND("whoami", "whoami [--site URL]   the nickname and whether a token is held", whoami);
EF_CTL_COMMAND("launch", "launch [--site URL]   start the game and print its process id", launch);
EF_CTL_COMMAND("news", "news [--site URL]   the news posts as JSON", news);
EF_CTL_COMMAND("version", "version [--site URL]   true when the site publishes another launcher version",
               version);

}  // namespace
