#pragma once

#include <optional>
#include <string>

namespace zm_paths {

// The portable kind of a system error, as far as callers need to tell kinds apart.
enum class ErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    DirectoryNotEmpty,
    StorageFull,
    ResourceBusy,
    Interrupted,
    IsADirectory,
    InvalidInput,
    TimedOut,
    Other,
};

// A failed system call or a failure of the same nature: its kind, the system
// error number when there is one, and otherwise a plain description.
class SysError {
  public:
    // From an errno value; the kind follows from the number.
    static SysError from_errno(int number);
    // From the calling thread's current errno.
    static SysError last();
    // A failure that carries no system number, only a kind and a description.
    static SysError of_kind(ErrorKind kind, std::string description);

    ErrorKind kind() const { return kind_; }
    std::optional<int> os_error() const { return os_error_; }

    // "No such file or directory (os error 2)" for numbered errors, else the description.
    std::string text() const;

  private:
    SysError(ErrorKind kind, std::optional<int> os_error, std::string description);

    ErrorKind kind_;
    std::optional<int> os_error_;
    std::string description_;
};

ErrorKind kind_of_errno(int number);

}  // namespace zm_paths
