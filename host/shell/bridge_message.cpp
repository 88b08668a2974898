/*
 * Turns the page's JSON text into a checked call, runs it through the operation table, and shapes
 * every reply as {"id","ok","value"|"error"} or {"event","data"}. Errors are caught here so none
 * escape into the window code. bridgeDeliveryScript wraps a reply as a script call on the page's
 * receiver. isAppPageUrl tells whether an address belongs to the host's own page.
 */
#include "host/shell/bridge_message.hpp"

#include "host/app/log.hpp"

namespace ef::shell {

using Json = nlohmann::json;

std::expected<BridgeCall, BridgeParseError> parseBridgeMessage(std::string_view text) {
    // The id is attached only once it has been read, so later refusals can still be answered with
    // an id.
    auto refuse = [](std::string message, std::optional<std::uint64_t> id = std::nullopt) {
        return std::unexpected(BridgeParseError{std::move(message), id});
    };
    // The size is checked before any parsing takes place.
    if (text.size() > kMaxBridgeMessageBytes)
        return refuse("message too large (" + std::to_string(text.size()) + " bytes)");
    // Parsing does not throw: invalid JSON gives a discarded value.
    Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) return refuse("message is not JSON");
    if (!message.is_object()) return refuse("message is not a JSON object");

    auto idIt = message.find("id");
    // Negative or fractional ids such as -1 or 1.5 fail the unsigned check. Those refusals carry
    // no id and are only logged.
    if (idIt == message.end() || !idIt->is_number_unsigned())
        return refuse("message has no numeric id");
    auto id = idIt->get<std::uint64_t>();

    auto opIt = message.find("op");
    if (opIt == message.end() || !opIt->is_string())
        return refuse("call has no operation name", id);
    auto argsIt = message.find("args");
    if (argsIt == message.end() || !argsIt->is_array())
        return refuse(opIt->get<std::string>() + ": arguments must be a JSON array", id);
    // args is moved out of the local document, since the document is not used afterwards.
    return BridgeCall{id, opIt->get<std::string>(), std::move(*argsIt)};
}

Json bridgeFailure(std::uint64_t id, std::string error) {
    return Json{{"id", id}, {"ok", false}, {"error", std::move(error)}};
}

Json bridgeEvent(std::string_view event, Json data) {
    return Json{{"event", event}, {"data", std::move(data)}};
}

Json answerBridgeCall(const OperationTable& table, const BridgeCall& call) {
    // This placeholder is overwritten by both the try branch and the catch branch.
    Result<Json> result = fail("");
    try {
        result = table.call(call.op, call.args);
    } catch (const std::exception& e) {
        // Operations answer errors as values; this only guards the bridge.
        result = fail(call.op + ": " + e.what());
    }
    if (!result) return bridgeFailure(call.id, result.error());
    return Json{{"id", call.id}, {"ok", true}, {"value", std::move(*result)}};
}

// This follows the same path as Bridge::onMessage, but returns the answer instead of posting it to
// the window.
std::optional<Json> answerBridgeMessage(const OperationTable& table, std::string_view text) {
    auto call = parseBridgeMessage(text);
    if (!call) {
        log::write("bridge: refused message: " + call.error().message);
        if (call.error().id) return bridgeFailure(*call.error().id, call.error().message);
        return std::nullopt;
    }
    return answerBridgeCall(table, *call);
}

std::string bridgeDeliveryScript(const Json& message) {
    // Invalid UTF-8 (say, a file name from disk) becomes U+FFFD rather than
    // failing the whole answer.
    std::string json = message.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
    std::string safe;
    safe.reserve(json.size() + 16);
    for (std::size_t i = 0; i < json.size(); ++i) {
        // "</script>" becomes "<\/script>". JSON reads \/ as /, so the value itself is unchanged.
        if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') {
            safe += "<\\/";
            ++i;
        } else {
            safe += json[i];
        }
    }
    // An event may come before the page has set up its side; it is dropped then.
    return "window.__emberfoldBridge && window.__emberfoldBridge.receive(" + safe + ");";
}

bool isAppPageUrl(std::string_view url) {
    return url.starts_with(kAppRoot);
}

}  // namespace ef::shell
