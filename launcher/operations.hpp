#pragma once
// The launcher services as "launcher.*" operations of the one operation
// table, and their events for the page. The token never leaves C++: the page
// learns only whether one is held.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ef {

class OperationTable;
class Services;

void registerLauncherOperations(OperationTable& table, Services& services);

// Forwards updateStatusChanged, updaterStateChanged, tokenChanged
// ({"authorized": bool}) and settingsUpdated for as long as `services` lives.
void connectLauncherEvents(
    Services& services,
    std::function<void(const std::string& event, const nlohmann::json& data)> emit);

}  // namespace ef
