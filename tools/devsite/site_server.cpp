/*
 * Serves a site folder over HTTP with cpp-httplib: pages, client files, avatars, news and launcher
 * downloads, plus JSON account endpoints answered from the AccountStore. The constructor registers
 * a request logger, a pre-routing hook and every route; bind() followed by run(), or start(),
 * which runs the server on its own thread, serves requests until stop(), which the destructor also
 * calls. Each request first meets the pre-routing hook, which can delay it or answer with a
 * configured status, and paths in breakPaths send only half their body. File routes go through
 * serveBelow, which resolves the path with resolveInside and either sends small JSON whole or
 * streams the file.
 */
#include "tools/devsite/site_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tools/devsite/site_files.hpp"

namespace ef::devsite {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json";  // UTF-8 by definition; a charset would stop compression
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kBinary = "application/octet-stream";
// 8 << 20 is 8,388,608 bytes, the largest JSON file serveBelow reads into memory to send whole.
constexpr std::uintmax_t kWholeLimit = 8u << 20;

const char* kRegisterPage = R"(<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Регистрация · Emberfold</title>
<style>
body { font-family: sans-serif; background: #1e1f26; color: #e8e6e3; margin: 0; }
main { max-width: 640px; margin: 64px auto; padding: 0 24px; line-height: 1.5; }
h1 { color: #ef8354; }
code, pre { background: #2b2d38; padding: 2px 6px; border-radius: 4px; }
pre { padding: 12px; overflow-x: auto; }
</style>
</head>
<body>
<main>
<h1>Регистрация на сервере Emberfold</h1>
<p>Это сайт разработки. Учётные записи здесь создают операторы сервера, самостоятельная регистрация не предусмотрена.</p>
<p>Чтобы получить учётную запись, попросите оператора выполнить команду:</p>
<pre>emberfold-devsite add-user --root ПАПКА_САЙТА НИКНЕЙМ</pre>
<p>Пароль команда читает из первой строки стандартного ввода. После этого войдите в лаунчере со своим никнеймом и паролем.</p>
<p>Никнейм: от 1 до 16 латинских букв, цифр или знаков «_».</p>
</main>
</body>
</html>
)";

const char* kIndexPage = R"(<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Emberfold</title>
</head>
<body>
<h1>Emberfold: сайт разработки</h1>
<ul>
<li><a href="/register">Регистрация</a></li>
<li><a href="/api/news">Новости (JSON)</a></li>
<li><a href="/launcher/version">Версия лаунчера</a></li>
</ul>
</body>
</html>
)";

// localtime_r fills a local tm instead of shared static storage; the 32-byte buffer holds the
// 19-character stamp.
std::string localTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// Control characters in a logged path could forge log lines.
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, json{{"error", message}});
}

// Owns a descriptor for the life of a content provider and closes it when the last copy of the
// shared handle goes away.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

// Streams `file` in pieces; with `broken` the connection drops half way.
bool sendFile(httplib::Response& res, const fs::path& file, const std::string& type, bool broken) {
    auto handle = std::make_shared<OpenFile>();
    handle->fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // An open or fstat failure returns false, which serveBelow turns into a 404.
    if (handle->fd < 0 || fstat(handle->fd, &info) != 0) return false;
    auto size = static_cast<std::size_t>(info.st_size);
    // The full size is still announced, so with broken a 1000-byte file sends 500 bytes and then
    // the provider returns false, cutting the response short of its declared length.
    std::size_t limit = broken ? size / 2 : size;
    res.set_content_provider(size, type, [handle, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        char buffer[1 << 16];
        std::size_t want = std::min({length, sizeof buffer, limit - offset});
        // pread reads at the requested offset without moving a shared file position, so each call
        // stands on its own.
        ssize_t got = pread(handle->fd, buffer, want, static_cast<off_t>(offset));
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(got));
    });
    return true;
}

void sendText(httplib::Response& res, std::string body, const std::string& type, bool broken) {
    if (!broken) {
        res.set_content(std::move(body), type);
        return;
    }
    auto text = std::make_shared<std::string>(std::move(body));
    // As in sendFile, the declared length stays the full size while only the first half is ever
    // written.
    std::size_t limit = text->size() / 2;
    res.set_content_provider(text->size(), type, [text, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        return sink.write(text->data() + offset, std::min(length, limit - offset));
    });
}

std::optional<json> jsonBody(const httplib::Request& req) {
    // Parsing without exceptions yields a discarded value on bad input; arrays and scalars are
    // rejected too, so callers can index fields, where a missing key reads as null and fails
    // is_string.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

}  // namespace

DevSite::DevSite(SiteOptions options)
    : options_(std::move(options)),
      accounts_(options_.root / "accounts.json"),
      server_(std::make_unique<httplib::Server>()) {
    addRoutes();
}

DevSite::~DevSite() { stop(); }

void DevSite::writeLog(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
        return;
    }
    // Only the default stderr path is locked; a custom log function may be called from several
    // server threads at once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << localTimeStamp() << " " << line << std::endl;
}

std::string DevSite::url(const std::string& path) const {
    if (!options_.publicUrl.empty()) return options_.publicUrl + path;
    std::string host = options_.host;
    if (host == "0.0.0.0" || host == "::") host = "127.0.0.1";
    return "http://" + host + ":" + std::to_string(port_) + path;
}

void DevSite::addRoutes() {
    auto& server = *server_;
    const fs::path root = options_.root;

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // Query values may hold a nickname or worse; only their names are
        // logged. (req.params would also hold a form body's fields.)
        std::string path = req.path;
        if (auto query = req.target.find('?'); query != std::string::npos) {
            std::string separator = "?";
            std::size_t start = query + 1;
            // Each field keeps only its name, so "/api/x?nickname=bob&v=2" logs as
            // "/api/x?nickname&v"; running while start <= size lets a trailing empty field end the
            // walk.
            while (start <= req.target.size()) {
                std::size_t end = std::min(req.target.find('&', start), req.target.size());
                std::string field = req.target.substr(start, end - start);
                path += separator + field.substr(0, field.find('='));
                separator = "&";
                start = end + 1;
            }
        }
        writeLog(req.method + " " + printable(path) + " " + std::to_string(res.status));
    });

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // An exact path's delay wins over "*", and the delay comes before the fail check, so a
        // path listed in both waits and then fails.
        auto slow = options_.slowPaths.find(req.path);
        if (slow == options_.slowPaths.end()) slow = options_.slowPaths.find("*");
        if (slow != options_.slowPaths.end()) std::this_thread::sleep_for(std::chrono::milliseconds(slow->second));
        if (auto failing = options_.failPaths.find(req.path); failing != options_.failPaths.end()) {
            res.status = failing->second;
            res.set_content("Сбой, заданный при запуске сайта (--fail)\n", kText);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto broken = [this](const httplib::Request& req) { return options_.breakPaths.contains(req.path); };

    // A file below `base` named by the rest of the request path, or 404.
    auto serveBelow = [broken](const fs::path& base, const std::string& rel, const char* type,
                               const httplib::Request& req, httplib::Response& res) {
        auto file = resolveInside(base, rel);
        // Small JSON (manifests, news) goes out whole, which lets the
        // server compress it for clients that accept gzip.
        std::error_code ec;
        // Whole sending is skipped for non-JSON types, broken paths and files over kWholeLimit; a
        // file_size error sets ec and falls through as well, and so does a failed read.
        if (file && std::string_view(type) == kJson && !broken(req) && fs::file_size(*file, ec) <= kWholeLimit && !ec) {
            if (auto text = readWholeFile(*file)) {
                res.set_content(std::move(*text), type);
                return;
            }
        }
        // A path that resolveInside rejects and a file that cannot be opened both end in the same
        // plain-text 404.
        if (!file || !sendFile(res, *file, type, broken(req))) {
            res.status = 404;
            res.set_content("Не найдено\n", kText);
        }
    };

    server.Get("/", [broken](const httplib::Request& req, httplib::Response& res) {
        sendText(res, kIndexPage, kHtml, broken(req));
    });
    server.Get("/register", [broken](const httplib::Request& req, httplib::Response& res) {
        sendText(res, kRegisterPage, kHtml, broken(req));
    });

    server.Get(R"(/client/(.+))", [root, serveBelow](const httplib::Request& req, httplib::Response& res) {
        std::string rel = req.matches[1];
        // Only a manifest one level down counts as JSON: "linux/manifest.json" has its single
        // slash at the same place from both ends, while "linux/mods/manifest.json" does not and
        // goes out as binary.
        bool isManifest = rel.ends_with("/manifest.json") && rel.find('/') == rel.rfind('/');
        serveBelow(root / "client", rel, isManifest ? kJson : kBinary, req, res);
    });
    server.Get(R"(/avatars/(.+))", [root, serveBelow](const httplib::Request& req, httplib::Response& res) {
        serveBelow(root / "avatars", req.matches[1], "image/png", req, res);
    });
    server.Get("/api/news", [root, serveBelow](const httplib::Request& req, httplib::Response& res) {
        serveBelow(root, "news.json", kJson, req, res);
    });
    server.Get("/launcher/version", [root, serveBelow](const httplib::Request& req, httplib::Response& res) {
        serveBelow(root, "launcher/version", kText, req, res);
    });
    // Two fixed routes are registered; name is captured by value so each handler keeps its own
    // file name.
    for (std::string name : {"ef-launcher", "ef-launcher.exe"}) {
        server.Get("/launcher/" + name, [root, serveBelow, name](const httplib::Request& req, httplib::Response& res) {
            serveBelow(root, "launcher/" + name, kBinary, req, res);
            // The download header is added only when a file was found, so a 404 stays a plain
            // error page.
            if (res.status != 404) res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        });
    }

    server.Post("/api/get-user-token", [this, broken](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req);
        if (!body || !(*body)["nickname"].is_string() || !(*body)["password"].is_string())
            return sendError(res, 400, "Некорректный запрос: нужны никнейм и пароль");
        // signIn reports an internal failure through the Result, which is logged and answered with
        // 500, and wrong credentials through an empty inner value, answered with 401.
        auto token = accounts_.signIn((*body)["nickname"], (*body)["password"]);
        if (!token) {
            writeLog("accounts: " + token.error());
            return sendError(res, 500, "Внутренняя ошибка сервера");
        }
        if (!*token) return sendError(res, 401, "Неверный никнейм или пароль");
        // The token goes out through sendText rather than sendJson so that breakPaths can cut this
        // response in half.
        sendText(res, json{{"token", **token}}.dump(), kJson, broken(req));
    });

    server.Get("/api/get-user-avatar", [this, root](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("nickname")) return sendError(res, 400, "Не указан никнейм");
        std::string nickname = req.get_param_value("nickname");
        if (!accounts_.hasUser(nickname)) return sendError(res, 404, "Игрок не найден");
        // The nickname passed the account check, so it is safe in a file name.
        std::string own = nickname + ".png";
        // resolveInside succeeds only for an existing regular file under avatars; otherwise
        // default.png is named.
        std::string picture = resolveInside(root / "avatars", own) ? own : "default.png";
        sendJson(res, 200, json{{"avatar", url("/avatars/" + picture)}});
    });

    server.Post("/api/check-authorization-by-token", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req);
        if (!body || !(*body)["token"].is_string())
            return sendError(res, 400, "Некорректный запрос: нужен токен");
        const json& nickname = (*body)["nickname"];
        // A missing or non-string nickname counts as an invalid session, 401, whereas a missing
        // token is a malformed request, 400.
        if (!nickname.is_string()) return sendError(res, 401, "Сессия недействительна");
        auto valid = accounts_.checkToken(nickname, (*body)["token"]);
        if (!valid) {
            writeLog("accounts: " + valid.error());
            return sendError(res, 500, "Внутренняя ошибка сервера");
        }
        if (!*valid) return sendError(res, 401, "Сессия недействительна");
        sendJson(res, 200, json::object());
    });
}

Result<int> DevSite::bind() {
    if (options_.port == 0) {
        // With port 0 the server picks any free port and returns it; zero or less means the bind
        // failed.
        port_ = server_->bind_to_any_port(options_.host);
        if (port_ <= 0) return fail("cannot bind to " + options_.host);
    } else {
        if (!server_->bind_to_port(options_.host, options_.port))
            return fail("cannot bind to " + options_.host + ":" + std::to_string(options_.port));
        port_ = options_.port;
    }
    return port_;
}

void DevSite::run() { server_->listen_after_bind(); }

Status DevSite::start() {
    auto bound = bind();
    if (!bound) return fail(bound.error());
    thread_ = std::thread([this] { run(); });
    // listen_after_bind() marks the server running only once it loops.
    for (int waited = 0; !server_->is_running(); ++waited) {
        // Polls every millisecond and gives up after about five seconds.
        if (waited > 5000) return fail("the site did not start listening");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

void DevSite::stop() {
    // Ending the listen loop lets the serving thread return so it can be joined; the destructor
    // depends on this too.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace ef::devsite
