/*
 * Builds and dispatches the table of named operations. Add stores each name with its expected
 * argument types, and call checks a JSON array against those types before it runs the handler. Two
 * registration functions fill the table with host and runtime operations. Their handlers turn the
 * host's Result or Status into a JSON reply, which is null for operations that return nothing. The
 * registered lambdas hold references to the host object and the shell, so both must outlive the
 * table.
 */
#include "host/app/operation_table.hpp"

#include "host/app/host_operations.hpp"
#include "host/app/log.hpp"
#include "host/app/shell_context.hpp"

namespace ef {
namespace {

using Json = nlohmann::json;

// Checks one argument against its declared type. For StringArray each element is inspected, so
// ["a", 1] fails while an empty array passes.
bool matches(ArgType type, const Json& value) {
    switch (type) {
        case ArgType::String: return value.is_string();
        case ArgType::NullableString: return value.is_string() || value.is_null();
        case ArgType::Object: return value.is_object();
        case ArgType::Boolean: return value.is_boolean();
        case ArgType::StringArray:
            if (!value.is_array()) return false;
            for (const auto& item : value)
                if (!item.is_string()) return false;
            return true;
    }
    return false;
}

const char* describe(ArgType type) {
    switch (type) {
        case ArgType::String: return "a string";
        case ArgType::NullableString: return "a string or null";
        case ArgType::Object: return "an object";
        case ArgType::Boolean: return "a boolean";
        case ArgType::StringArray: return "an array of strings";
    }
    return "?";
}

// Turns a Status into the JSON reply: an error passes through, and success becomes JSON null.
Result<Json> none(const Status& status) {
    if (!status) return fail(status.error());
    return Json(nullptr);
}

// Wraps a successful value through nlohmann's conversion of T; an error passes through unchanged.
template <class T>
Result<Json> value(const Result<T>& result) {
    if (!result) return fail(result.error());
    return Json(*result);
}

}  // namespace

void OperationTable::add(std::string name, std::vector<ArgType> params, Handler handler) {
    // Assigning by name replaces any existing entry, so registering the same name twice keeps the
    // later parameters and handler.
    entries_[std::move(name)] = Entry{std::move(params), std::move(handler)};
}

bool OperationTable::contains(std::string_view name) const {
    return entries_.find(name) != entries_.end();
}

// Names come out in the map's sorted order, not in registration order.
std::vector<std::string> OperationTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : entries_) out.push_back(name);
    return out;
}

// Checks run in this order: name, array shape, count, then each type by position. The first
// failure is returned and the handler never runs. For example, a two-string operation called with
// ["x"] fails with "expected 2 argument(s), got 1".
Result<Json> OperationTable::call(std::string_view name, const Json& args) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) return fail("unknown operation: " + std::string(name));
    const auto& params = it->second.params;
    if (!args.is_array()) return fail(std::string(name) + ": arguments must be a JSON array");
    if (args.size() != params.size())
        return fail(std::string(name) + ": expected " + std::to_string(params.size()) +
                    " argument(s), got " + std::to_string(args.size()));
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Argument numbers in the message start at 1, so args[0] is reported as "argument 1".
        if (!matches(params[i], args[i]))
            return fail(std::string(name) + ": argument " + std::to_string(i + 1) + " must be " +
                        describe(params[i]));
    }
    // Handlers can index and convert args without further checks because every count and type has
    // already matched.
    return it->second.handler(args);
}

void registerHostOperations(OperationTable& t, HostOperations& app) {
    using A = ArgType;
    // This is reached only after call has confirmed that the slot holds a string, so the
    // conversion does not meet another JSON type.
    auto str = [](const Json& j) { return j.get<std::string>(); };
    t.add("main.App.CreateDirectoryIfNotExists", {A::String},
          [&app, str](const Json& a) { return none(app.CreateDirectoryIfNotExists(str(a[0]))); });
    t.add("main.App.DownloadFile", {A::String, A::String},
          [&app, str](const Json& a) { return none(app.DownloadFile(str(a[0]), str(a[1]))); });
    t.add("main.App.Exit", {}, [&app](const Json&) -> Result<Json> {
        app.Exit();
        return Json(nullptr);
    });
    t.add("main.App.GetFileSha256", {A::String},
          [&app, str](const Json& a) { return value(app.GetFileSha256(str(a[0]))); });
    t.add("main.App.GetFiles", {A::String},
          [&app, str](const Json& a) { return value(app.GetFiles(str(a[0]))); });
    // The path-to-digest result is rebuilt as a JSON object keyed by path, with each digest stored
    // as returned.
    t.add("main.App.GetFilesSha256", {A::StringArray}, [&app](const Json& a) -> Result<Json> {
        auto result = app.GetFilesSha256(a[0].get<std::vector<std::string>>());
        if (!result) return fail(result.error());
        Json out = Json::object();
        for (const auto& [path, digest] : *result) out[path] = digest;
        return out;
    });
    t.add("main.App.GetHomePath", {}, [&app](const Json&) { return value(app.GetHomePath()); });
    t.add("main.App.GetMaxMemory", {}, [&app](const Json&) { return value(app.GetMaxMemory()); });
    // The answer is wrapped straight into JSON, with no error branch.
    t.add("main.App.IsDirectoryExists", {A::String}, [&app, str](const Json& a) -> Result<Json> {
        return Json(app.IsDirectoryExists(str(a[0])));
    });
    t.add("main.App.OpenFolder", {A::String},
          [&app, str](const Json& a) { return none(app.OpenFolder(str(a[0]))); });
    t.add("main.App.Remove", {A::String},
          [&app, str](const Json& a) { return none(app.Remove(str(a[0]))); });
    t.add("main.App.RemoveDir", {A::String},
          [&app, str](const Json& a) { return none(app.RemoveDir(str(a[0]))); });
    t.add("main.App.RunProcess", {A::String, A::String, A::StringArray},
          [&app, str](const Json& a) {
              return value(app.RunProcess(str(a[0]), str(a[1]),
                                          a[2].get<std::vector<std::string>>()));
          });
    t.add("main.App.SelectFileDialog", {A::String},
          [&app, str](const Json& a) { return value(app.SelectFileDialog(str(a[0]))); });
    t.add("main.App.SelectFolderDialog", {A::String},
          [&app, str](const Json& a) { return value(app.SelectFolderDialog(str(a[0]))); });
}

void registerRuntimeOperations(OperationTable& t, ShellContext& shell) {
    // Replies with a three-field object of build type, platform and architecture taken from the
    // shell.
    t.add("runtime.Environment", {}, [&shell](const Json&) -> Result<Json> {
        auto env = shell.Environment();
        return Json{{"buildType", env.buildType}, {"platform", env.platform}, {"arch", env.arch}};
    });
    t.add("runtime.BrowserOpenURL", {ArgType::String}, [&shell](const Json& a) -> Result<Json> {
        shell.BrowserOpenURL(a[0].get<std::string>());
        return Json(nullptr);
    });
    // The page's diagnostic log: failure messages only, never secrets.
    t.add("runtime.Log", {ArgType::String}, [](const Json& a) -> Result<Json> {
        // The page's text goes into the process log as one timestamped line.
        log::write(a[0].get<std::string>());
        return Json(nullptr);
    });
}

}  // namespace ef
