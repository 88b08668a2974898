#pragma once
// The host operation set: the fifteen operations the page and the launcher
// services may ask of the native side. Each is a plain blocking call that is
// safe to run from any thread at once.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/app/result.hpp"

namespace ef {

class HostOperations {
public:
    virtual ~HostOperations() = default;

    virtual Status CreateDirectoryIfNotExists(const std::string& path) = 0;
    virtual Status DownloadFile(const std::string& url, const std::string& path) = 0;
    virtual void Exit() = 0;
    virtual Result<std::string> GetFileSha256(const std::string& path) = 0;
    virtual Result<std::vector<std::string>> GetFiles(const std::string& folder) = 0;
    virtual Result<std::map<std::string, std::string>> GetFilesSha256(
        const std::vector<std::string>& paths) = 0;
    virtual Result<std::string> GetHomePath() = 0;
    virtual Result<std::uint64_t> GetMaxMemory() = 0;
    virtual bool IsDirectoryExists(const std::string& path) = 0;
    virtual Status OpenFolder(const std::string& path) = 0;
    virtual Status Remove(const std::string& path) = 0;
    virtual Status RemoveDir(const std::string& path) = 0;
    virtual Result<std::int64_t> RunProcess(const std::string& executable,
                                            const std::string& workingDirectory,
                                            const std::vector<std::string>& arguments) = 0;
    virtual Result<std::string> SelectFileDialog(const std::string& currentPath) = 0;
    virtual Result<std::string> SelectFolderDialog(const std::string& defaultDirectory) = 0;
};

}  // namespace ef
