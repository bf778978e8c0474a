// A fuzz target's own temporary folder: made once per process in $TMPDIR (/tmp without it) and
// removed with everything in it when the process ends, so that a run leaves nothing behind.
//
//     static const fuzz::ScratchFolder scratch("fuzz_dbf");
//     std::string path = scratch.path() + "/t.dbf";
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class ScratchFolder {
public:
    explicit ScratchFolder(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "_XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fuzz
