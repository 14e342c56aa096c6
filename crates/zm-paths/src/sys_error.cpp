/*
 * Represents a system failure by a kind, an optional errno number and a description. An error made
 * from a number derives its kind from it and takes its text from the system; one made from a kind
 * has no number and shows the description it was given.
 */
#include "zm_paths/sys_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace zm_paths {

SysError::SysError(ErrorKind kind, std::optional<int> os_error, std::string description)
    : kind_(kind), os_error_(os_error), description_(std::move(description)) {}

SysError SysError::from_errno(int number) {
    return SysError(kind_of_errno(number), number, {});
}

// Call this directly after the failed call, before another library call can change errno.
SysError SysError::last() {
    return from_errno(errno);
}

SysError SysError::of_kind(ErrorKind kind, std::string description) {
    return SysError(kind, std::nullopt, std::move(description));
}

std::string SysError::text() const {
    if (os_error_) {
        // system_category().message is the thread-safe strerror.
        return fmt::format("{} (os error {})", std::system_category().message(*os_error_),
                           *os_error_);
    }
    return description_;
}

ErrorKind kind_of_errno(int number) {
    switch (number) {
        case ENOENT:
            return ErrorKind::NotFound;
        // Both numbers share one kind; a caller that must tell them apart needs os_error().
        case EPERM:
        case EACCES:
            return ErrorKind::PermissionDenied;
        case EEXIST:
            return ErrorKind::AlreadyExists;
        case ENOTEMPTY:
            return ErrorKind::DirectoryNotEmpty;
        case ENOSPC:
            return ErrorKind::StorageFull;
        case EBUSY:
            return ErrorKind::ResourceBusy;
        case EINTR:
            return ErrorKind::Interrupted;
        case EISDIR:
            return ErrorKind::IsADirectory;
        case EINVAL:
            return ErrorKind::InvalidInput;
        case ETIMEDOUT:
            return ErrorKind::TimedOut;
        default:
            // The number itself is still stored in the error, so text() can describe it.
            return ErrorKind::Other;
    }
}

}  // namespace zm_paths
