/*
 * Tests the bridge between page and host: answerBridgeMessage turns one JSON request into an
 * answer object, bridgeDeliveryScript wraps an outgoing message in a script call, and isAppPageUrl
 * decides which page addresses count as the app's own. The fixture fills an operation table with
 * three handlers that each count their runs, and it captures log output. A request gets an answer
 * carrying its id once a numeric id can be read. Before that point the refusal only appears in the
 * log. Requests that fail any check never reach a handler.
 */
#include "host/shell/bridge_message.hpp"

#include <atomic>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/app/log.hpp"

namespace {

using namespace ef::shell;
using Json = nlohmann::json;
using ef::ArgType;

// Each test gets a fresh table, a run counter that starts at zero, and an empty log buffer.
class BridgeMessages : public testing::Test {
protected:
    void SetUp() override {
        // Log lines are collected here so that refusals with no answer can still be checked.
        // TearDown sets the sink back to null because the lambda captures this fixture.
        ef::log::setSinkForTesting([this](std::string_view line) { logged += line; });
        // Echo takes a string and a string array and returns both inside an object, so a test can
        // see that the arguments arrive unchanged and in order.
        table.add("test.Echo", {ArgType::String, ArgType::StringArray}, [this](const Json& a) {
            ++runs;
            return ef::Result<Json>(Json{{"text", a[0]}, {"list", a[1]}});
        });
        // Fail takes no arguments and returns a failure. That failure must become a plain error
        // text in the answer.
        table.add("test.Fail", {}, [this](const Json&) -> ef::Result<Json> {
            ++runs;
            return ef::fail("нет такого файла");
        });
        // Nothing accepts one nullable string and returns JSON null. This shows that a null value
        // is still a success.
        table.add("test.Nothing", {ArgType::NullableString}, [this](const Json&) {
            ++runs;
            return ef::Result<Json>(Json(nullptr));
        });
    }
    void TearDown() override { ef::log::setSinkForTesting(nullptr); }

    ef::OperationTable table;
    // Every handler increments this counter. Its final value shows how many calls got past the
    // argument checks.
    std::atomic<int> runs{0};
    std::string logged;
};

// Each of the three calls runs its handler once, so runs ends at 3.
TEST_F(BridgeMessages, GoodCallsRunAndAnswerWithTheirId) {
    auto answer = answerBridgeMessage(
        table, R"({"id": 7, "op": "test.Echo", "args": ["a", ["b", "c"]]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"id", 7}, {"ok", true},
                             {"value", {{"text", "a"}, {"list", {"b", "c"}}}}}));

    // A null argument satisfies the NullableString slot, and a null result still gives ok true
    // with value null.
    answer = answerBridgeMessage(table, R"({"id": 8, "op": "test.Nothing", "args": [null]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"id", 8}, {"ok", true}, {"value", nullptr}}));

    // A failure is a plain text, not an object.
    answer = answerBridgeMessage(table, R"({"id": 9, "op": "test.Fail", "args": []})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"id", 9}, {"ok", false}, {"error", "нет такого файла"}}));
    EXPECT_EQ(runs, 3);
}

// The cases split on answeredId. Malformed JSON, a non-object, or a missing, textual or negative
// id leave nothing to answer, so only the log shows the error. Once a numeric id is known, the
// answer carries it with ok false. The "huge" case holds id 15 but is still only logged, because
// its text exceeds kMaxBridgeMessageBytes.
TEST_F(BridgeMessages, BadCallsAreRefusedWithoutRunningTheHandler) {
    struct Case {
        const char* what;
        std::string message;
        std::optional<std::uint64_t> answeredId;  // none: only logged
        const char* errorPart;
    };
    const Case cases[] = {
        {"not json", "{\"id\": 1, \"op\": ", std::nullopt, "not JSON"},
        {"plain text", "hello", std::nullopt, "not JSON"},
        {"not an object", R"([1, "test.Echo", []])", std::nullopt, "not a JSON object"},
        {"no id", R"({"op": "test.Echo", "args": ["a", []]})", std::nullopt, "no numeric id"},
        {"text id", R"({"id": "1", "op": "test.Echo", "args": ["a", []]})", std::nullopt,
         "no numeric id"},
        {"negative id", R"({"id": -1, "op": "test.Nothing", "args": [null]})", std::nullopt,
         "no numeric id"},
        {"no op", R"({"id": 2, "args": []})", 2, "no operation name"},
        {"op not text", R"({"id": 3, "op": 5, "args": []})", 3, "no operation name"},
        {"no args", R"({"id": 4, "op": "test.Nothing"})", 4, "arguments must be a JSON array"},
        {"args not array", R"({"id": 5, "op": "test.Nothing", "args": {"0": null}})", 5,
         "arguments must be a JSON array"},
        {"unknown op", R"({"id": 6, "op": "main.App.Shutdown", "args": []})", 6,
         "unknown operation"},
        {"too few", R"({"id": 10, "op": "test.Echo", "args": ["a"]})", 10, "expected 2"},
        {"too many", R"({"id": 11, "op": "test.Nothing", "args": [null, null]})", 11,
         "expected 1"},
        {"number for text", R"({"id": 12, "op": "test.Echo", "args": [1, []]})", 12,
         "argument 1 must be a string"},
        {"list with a number", R"({"id": 13, "op": "test.Echo", "args": ["a", ["b", 2]]})", 13,
         "argument 2 must be an array of strings"},
        {"object for list", R"({"id": 14, "op": "test.Echo", "args": ["a", {}]})", 14,
         "argument 2 must be an array of strings"},
        {"huge", R"({"id": 15, "op": "test.Echo", "args": [")" +
                     std::string(kMaxBridgeMessageBytes, 'x') + R"(", []]})",
         std::nullopt, "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log per case keeps an earlier case's text from satisfying this case's
        // search.
        logged.clear();
        auto answer = answerBridgeMessage(table, c.message);
        if (c.answeredId) {
            ASSERT_TRUE(answer);
            EXPECT_EQ((*answer)["id"], *c.answeredId);
            EXPECT_EQ((*answer)["ok"], false);
            // The error is matched by substring, so the real message may say more. For example,
            // "expected 2" only has to appear somewhere in the text.
            EXPECT_NE((*answer)["error"].get<std::string>().find(c.errorPart), std::string::npos)
                << *answer;
        } else {
            EXPECT_FALSE(answer);
            EXPECT_NE(logged.find(c.errorPart), std::string::npos) << logged;
        }
    }
    // Zero runs proves that arity and type checks reject a call first. For example, "too few"
    // sends one argument where Echo declares two.
    EXPECT_EQ(runs, 0);
}

// The delivery script must hold no "</", so message text cannot close the enclosing script
// element. It must hold only ASCII bytes, so separators and other non-ASCII text appear only in
// escaped form.
TEST_F(BridgeMessages, DeliveryScriptCannotBeBrokenOutOf) {
    const std::string text = "</script><script>alert(1)</script>\u2028\u2029\");x(\\";
    // The value ends with a valid multibyte sequence and a lone byte that is not valid UTF-8. Per
    // the check below, that lone byte comes back as the replacement character's bytes.
    Json message{{"id", 1}, {"ok", true}, {"value", text + "caf\xc3\xa9 \xff"}};
    std::string script = bridgeDeliveryScript(message);
    const std::string prefix = "window.__emberfoldBridge && window.__emberfoldBridge.receive(";
    ASSERT_TRUE(script.starts_with(prefix));
    ASSERT_TRUE(script.ends_with(");"));
    EXPECT_EQ(script.find("</"), std::string::npos);
    for (unsigned char c : script) EXPECT_LT(c, 0x80) << "non-ASCII byte in the script";

    // What the page receives is the same message (invalid UTF-8 replaced).
    std::string json = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    Json back = Json::parse(json);
    EXPECT_EQ(back["value"], text + "caf\xc3\xa9 \xef\xbf\xbd");

    // bridgeEvent builds an object with data and event. The keys appear sorted in the compact
    // dump, as nlohmann::json orders object keys.
    EXPECT_EQ(bridgeDeliveryScript(bridgeEvent("updateStatusChanged", 37)),
              prefix + R"({"data":37,"event":"updateStatusChanged"});)");
}

// The host must match exactly and be followed by a slash. A longer host, an extra letter, other
// schemes, an empty string and a bare host with no slash are all rejected.
TEST(BridgeOrigin, OnlyTheLaunchersOwnPages) {
    EXPECT_TRUE(isAppPageUrl("app://emberfold/index.html"));
    EXPECT_TRUE(isAppPageUrl("app://emberfold/news"));
    for (const char* url : {"app://emberfold.evil/", "app://emberfoldx/index.html", "about:blank",
                            "https://emberfold/", "http://127.0.0.1:8765/", "", "app://emberfold"})
        EXPECT_FALSE(isAppPageUrl(url)) << url;
}

}  // namespace
