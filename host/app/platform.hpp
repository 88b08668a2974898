#pragma once
// What differs between operating systems, behind one small interface. Each
// platform/<name>/ folder implements all of it; the build picks one.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/app/result.hpp"
#include "host/app/shell_context.hpp"

namespace ef::platform {

EnvironmentInfo environment();

Result<std::string> homePath();
Result<std::uint64_t> totalMemory();

// Starts the desktop's default opener for the path and does not wait for it.
Status openWithDesktop(const std::string& path);

// Owner rwx, group and others r-x. Failures are ignored by the caller.
void makeRunnable(const std::string& path);

// Removes one file, link or empty folder; read-only files too.
Status removeEntry(const std::string& path);

// Fails with the system's text when an existing file could not be opened for
// writing; changes nothing.
Status probeWritable(const std::string& path);

// Tells the OS that a file will be read once from start to end.
void adviseSequential(std::FILE* file);

// A pipe's read end owned by one reading task.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read, 0 at the end of the stream, or the failure's text.
    virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

struct StartedProcess {
    std::int64_t pid = 0;
    std::unique_ptr<ByteSource> out;
    std::unique_ptr<ByteSource> err;
};

struct StartError {
    enum class Stage { StdoutPipe, StderrPipe, Start } stage;
    std::string text;  // the system's reason
};

// Starts the executable with the arguments in the working directory, the
// environment inherited, stdin on the null device and both outputs piped.
// The exit status is collected in the background, so no zombie stays.
std::expected<StartedProcess, StartError> startProcess(const std::string& executable,
                                                       const std::string& workingDirectory,
                                                       const std::vector<std::string>& arguments);

}  // namespace ef::platform
