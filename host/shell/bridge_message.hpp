#pragma once
// The page's messages to the host and the host's answers, without any
// window: parsing, checking, and the script that hands an answer to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/app/operation_table.hpp"
#include "host/app/result.hpp"

namespace ef::shell {

// Larger messages are refused unread; the biggest real one (a batch of
// client file paths to hash) stays far below.
inline constexpr std::size_t kMaxBridgeMessageBytes = 8u * 1024u * 1024u;

inline constexpr std::string_view kAppRoot = "app://emberfold/";

struct BridgeCall {
    std::uint64_t id = 0;
    std::string op;
    nlohmann::json args;  // always an array
};

struct BridgeParseError {
    std::string message;
    std::optional<std::uint64_t> id;  // set when the call can still be answered
};

std::expected<BridgeCall, BridgeParseError> parseBridgeMessage(std::string_view text);

// Runs a parsed call through the table (which checks name and arguments
// before the handler runs) and builds the answer.
nlohmann::json answerBridgeCall(const OperationTable& table, const BridgeCall& call);

// Parse, check and run in one: the answer to send, or none when the message
// carried no readable id (then it is only logged).
std::optional<nlohmann::json> answerBridgeMessage(const OperationTable& table,
                                                  std::string_view text);

nlohmann::json bridgeFailure(std::uint64_t id, std::string error);
nlohmann::json bridgeEvent(std::string_view event, nlohmann::json data);

// The script that delivers `message` to the page (nothing happens while the
// page has no receiver yet). The JSON is ASCII only and holds no "</", so
// nothing in a value can end or change the script.
std::string bridgeDeliveryScript(const nlohmann::json& message);

// True only for addresses of the page the host serves itself.
bool isAppPageUrl(std::string_view url);

}  // namespace ef::shell
