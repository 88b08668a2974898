#pragma once
// One table of callable operations, shared by the window's bridge and by
// emberfold-ctl. A call is checked (known name, argument count, JSON types)
// before anything runs; a bad call is refused with an error text.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app/result.hpp"

namespace ef {

enum class ArgType {
    String,          // a JSON string
    NullableString,  // a JSON string or null
    StringArray,     // an array whose every element is a string
    Object,          // a JSON object
    Boolean,
};

class OperationTable {
public:
    using Json = nlohmann::json;
    using Handler = std::function<Result<Json>(const Json& args)>;

    void add(std::string name, std::vector<ArgType> params, Handler handler);
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;

    // `args` must be a JSON array. Refuses unknown names and wrong argument
    // lists without running the handler.
    Result<Json> call(std::string_view name, const Json& args) const;

private:
    struct Entry {
        std::vector<ArgType> params;
        Handler handler;
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

class HostOperations;
class ShellContext;

// Registers the fifteen host operations as "main.App.<Name>".
void registerHostOperations(OperationTable& table, HostOperations& app);
// Registers "runtime.Environment", "runtime.BrowserOpenURL" and "runtime.Log".
void registerRuntimeOperations(OperationTable& table, ShellContext& shell);

}  // namespace ef
