#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zm_fuzz {

// A fresh directory for one run, removed with everything in it at the end of
// the run. Created under $ZM_FUZZ_TMP, else the system's temporary directory
// (scripts/fuzz points it at a RAM disk: the targets write and flush files).
class ScratchDir {
  public:
    ScratchDir() {
        std::filesystem::path parent;
        if (const char* dir = std::getenv("ZM_FUZZ_TMP"); dir != nullptr && *dir != '\0') {
            parent = dir;
        } else {
            parent = std::filesystem::temp_directory_path();
        }
        std::string pattern = (parent / "zm-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zm_fuzz
