// emberfold-ctl login / logout / whoami / launch / news / version: the
// session, game launch, news and launcher version services without a window.
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/ctl/ctl.hpp"
#include "tools/ctl/ctl_context.hpp"

namespace ef::ctl {
namespace {

// Takes "--site URL" and refuses any other argument beyond `count`.
bool open(std::vector<std::string>& args, std::size_t count, ContextOptions options = {}) {
    // The site is taken before the count is checked, so "--site URL" never counts as an argument.
    options.site = takeSiteOption(args);
    // On a wrong count nothing is configured and no context is built; the caller prints usage and
    // returns 2.
    if (args.size() != count) return false;
    configure(std::move(options));
    return true;
}

ContextOptions atStart() {
    ContextOptions options;
    // Replaces the Skip/Never services options every other command uses with a value-initialised
    // ServicesOptions, so the stored token's startup check and the caching of defaults are not
    // switched off.
    options.services = {};
    return options;
}

ContextOptions withoutSecrets() {
    ContextOptions options;
    // The context then holds the token in a MemoryCredentialStore instead of the secret service.
    options.secrets = false;
    return options;
}

int usage(const char* text) {
    std::cerr << "usage: emberfold-ctl " << text << "\n";
    return 2;
}

// One line from standard input, without echo when it is a terminal.
std::string readPassword() {
    // Echo is switched off only for a terminal; piped input is read as it comes.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << "password: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Clearing ECHO hides the typed password; the saved settings are put back after the line
        // is read.
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // A line ending in "\r\n" would otherwise keep the "\r" inside the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

int login(std::vector<std::string> args) {
    if (!open(args, 1)) return usage("login [--site URL] NICKNAME   (password on standard input)");
    const std::string password = readPassword();
    // args[0] is the nickname: open() has already checked that exactly one argument is left.
    auto signedIn = context().authorization().signIn(args[0], password);
    if (!signedIn) {
        std::cerr << signedIn.error() << "\n";
        finish(1);
    }
    // A successful call can still carry no token; that is reported as a failed sign-in with exit
    // code 1.
    if (!*signedIn) {
        std::cerr << "the site answered without a token; not signed in\n";
        finish(1);
    }
    std::cout << "signed in as " << args[0] << "\n";
    finish(0);
}

int logout(std::vector<std::string> args) {
    if (!open(args, 0)) return usage("logout [--site URL]");
    context().authorization().logout();
    std::cout << "signed out\n";
    finish(0);
}

int whoami(std::vector<std::string> args) {
    if (!open(args, 0)) return usage("whoami [--site URL]");
    auto& auth = context().authorization();
    const auto nickname = auth.nickname();
    const nlohmann::json out{
        {"nickname", nickname ? nlohmann::json(*nickname) : nlohmann::json(nullptr)},
        {"authorized", auth.authorized()}};
    std::cout << out.dump() << "\n";
    finish(0);
}

bool running(pid_t pid) {
    // A process that has ended has no stat file, and running() is then false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name in parentheses can hold spaces or ")", so the last ")" is searched; the
    // state letter sits two places after it, and "Z" (a zombie) counts as ended.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

int launch(std::vector<std::string> args) {
    // As at the launcher's start: the stored token is checked, the defaults cached.
    if (!open(args, 0, atStart())) return usage("launch [--site URL]");
    auto& c = context();
    // The stored token's check has to finish before launching, so the launch sees its outcome.
    c.authorization().waitForStartupCheck();
    const auto pid = c.launch().launch();
    if (!pid) {
        std::cerr << pid.error() << "\n";
        finish(1);
    }
    // Flushed at once so a caller reading the pid does not wait for the two-second pause below.
    std::cout << *pid << "\n" << std::flush;
    // Give the game's first output a moment to reach the log; the game runs on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every 50 ms for at most 2 s and stops early when the game exits; a game that quits
    // after 300 ms ends the loop after about six polls.
    while (std::chrono::steady_clock::now() < until && running(static_cast<pid_t>(*pid)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The defaults caching begun at start is waited for, since finish() would otherwise cut it
    // off.
    c.launch().waitForDefaults();
    finish(0);
}

std::string isoInstant(std::int64_t ms) {
    // Rounds towards negative infinity so the millisecond part stays 0 to 999: ms = -1 gives
    // seconds = -1 and 999 ms, 1969-12-31T23:59:59.999Z; ms = 1500 gives 1 second and 500 ms.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[96];
    // ms - seconds * 1000 is the leftover millisecond count, printed as three digits.
    std::snprintf(out, sizeof out, "%s.%03dZ", date, static_cast<int>(ms - seconds * 1000));
    return out;
}

int news(std::vector<std::string> args) {
    if (!open(args, 0, withoutSecrets())) return usage("news [--site URL]");
    auto posts = context().services->makeNewsService().getAll();
    if (!posts) {
        std::cerr << posts.error() << "\n";
        finish(1);
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& post : *posts) {
        nlohmann::json item = toJson(post);
        // createdAt is in milliseconds; a post without it gets "instant": null.
        item["instant"] = post.createdAt ? nlohmann::json(isoInstant(*post.createdAt)) : nlohmann::json(nullptr);
        out.push_back(std::move(item));
    }
    std::cout << out.dump(2) << "\n";
    finish(0);
}

int version(std::vector<std::string> args) {
    if (!open(args, 0, withoutSecrets())) return usage("version [--site URL]");
    std::cout << (context().services->launcherUpdater.checkLauncherVersion() ? "true" : "false") << "\n";
    finish(0);
}

EF_CTL_COMMAND("login", "login [--site URL] NICKNAME   sign in; the password is read from standard input",
               login);
EF_CTL_COMMAND("logout", "logout [--site URL]   sign out (the nickname stays)", logout);
EF_CTL_COMMAND("whoami", "whoami [--site URL]   the nickname and whether a token is held", whoami);
EF_CTL_COMMAND("launch", "launch [--site URL]   start the game and print its process id", launch);
EF_CTL_COMMAND("news", "news [--site URL]   the news posts as JSON with their instants", news);
EF_CTL_COMMAND("version", "version [--site URL]   true when the site publishes another launcher version",
               version);

}  // namespace
}  // namespace ef::ctl
