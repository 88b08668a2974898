// Stands in for the Java runtime in the demo client. It writes
// launch-record.json into its working directory with its arguments and
// working directory, prints a little output and stays alive for a while, as
// a game would. A session token never reaches the record.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view kTokenPrefix = "-DauthToken=";

double secondsToStay() {
    const char* text = std::getenv("EF_FAKE_JAVA_SECONDS");
    if (!text || !*text) return 5;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= 0) || value > 3600) return 5;
    return value;
}

bool writeRecord(const nlohmann::ordered_json& record) {
    // Written aside and renamed, so a reader never sees half a record.
    const std::string temp = "launch-record.json.tmp-" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << record.dump(2) << "\n";
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), "launch-record.json") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    bool token = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.starts_with(kTokenPrefix)) {
            token = true;
            arg = std::string(kTokenPrefix) + "<present>";
        }
        args.push_back(arg);
    }
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    nlohmann::ordered_json record = {
        {"args", args},
        {"cwd", ec ? std::string() : cwd.generic_string()},
        {"authToken", token},
    };
    if (!writeRecord(record)) {
        std::cerr << "fake-java: cannot write launch-record.json in " << cwd.string() << std::endl;
        return 1;
    }
    std::cout << "Emberfold demo client: started with " << (argc - 1) << " arguments" << std::endl;
    std::cout << "Emberfold demo client: " << (token ? "online session" : "offline") << std::endl;
    std::cerr << "Emberfold demo client: this stands in for Java; no game window will open" << std::endl;
    std::this_thread::sleep_for(std::chrono::duration<double>(secondsToStay()));
    return 0;
}
