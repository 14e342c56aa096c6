#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "zm_paths/sys_error.h"

namespace zm_paths {

// errno-style code of a system error: "ENOENT", "EACCES", ... or "EIO" for the rest.
std::string errno_code(const SysError& error);

// A failed file-system operation, displayed as "{code}: {description}, {op} '{path}'".
class FsError {
  public:
    FsError(const char* op, const std::filesystem::path& path, SysError source);
    // From a standard-library error, whose value is an errno here.
    FsError(const char* op, const std::filesystem::path& path, const std::error_code& code);

    const std::filesystem::path& path() const { return path_; }
    const char* op() const { return op_; }
    const SysError& source() const { return source_; }

    std::string display() const;

  private:
    std::filesystem::path path_;
    const char* op_;
    SysError source_;
};

// No home directory could be determined.
struct HomeDirError {
    std::string display() const;
};

}  // namespace zm_paths
