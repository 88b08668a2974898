#pragma once
// The host object: the fifteen host operations on the real file system,
// network and operating system. It keeps no state but the shell's context,
// written once by startup().
#include <atomic>

#include "host/app/host_operations.hpp"
#include "host/app/shell_context.hpp"

namespace ef {

class App : public HostOperations {
public:
    App() = default;

    // Called once by the shell when it creates the window.
    void startup(ShellContext* ctx) { ctx_.store(ctx); }
    ShellContext* ctx() const { return ctx_.load(); }

    Status CreateDirectoryIfNotExists(const std::string& path) override;
    Status DownloadFile(const std::string& url, const std::string& path) override;
    void Exit() override;
    Result<std::string> GetFileSha256(const std::string& path) override;
    Result<std::vector<std::string>> GetFiles(const std::string& folder) override;
    Result<std::map<std::string, std::string>> GetFilesSha256(
        const std::vector<std::string>& paths) override;
    Result<std::string> GetHomePath() override;
    Result<std::uint64_t> GetMaxMemory() override;
    bool IsDirectoryExists(const std::string& path) override;
    Status OpenFolder(const std::string& path) override;
    Status Remove(const std::string& path) override;
    Status RemoveDir(const std::string& path) override;
    Result<std::int64_t> RunProcess(const std::string& executable,
                                    const std::string& workingDirectory,
                                    const std::vector<std::string>& arguments) override;
    Result<std::string> SelectFileDialog(const std::string& currentPath) override;
    Result<std::string> SelectFolderDialog(const std::string& defaultDirectory) override;

private:
    std::atomic<ShellContext*> ctx_{nullptr};
};

}  // namespace ef
