/*
 * Builds the one-line text of a failed file operation, such as "ENOENT: no such file or directory,
 * open '/x/a.json'". The system error is first reduced to a short code, and that code then picks
 * the wording.
 */
#include "zm_paths/fs_error.h"

#include <fmt/format.h>

#include "zm_paths/text.h"

namespace zm_paths {

std::string errno_code(const SysError& error) {
    // The number is asked first because the kind is coarser: EPERM and EACCES share the kind
    // PermissionDenied but must give different codes.
    if (auto number = error.os_error()) {
        // These numbers are the same on every Unix the launcher runs on.
        switch (*number) {
            case 1:
                return "EPERM";
            case 2:
                return "ENOENT";
            case 13:
                return "EACCES";
            case 16:
                return "EBUSY";
            case 17:
                return "EEXIST";
            case 28:
                return "ENOSPC";
            default:
                // ENOTEMPTY has different numbers on Linux and macOS, so it is recognised by its
                // kind.
                return error.kind() == ErrorKind::DirectoryNotEmpty ? "ENOTEMPTY" : "EIO";
        }
    }
    // Without a number EPERM cannot be told apart, so a permission error reads EACCES here.
    switch (error.kind()) {
        case ErrorKind::NotFound:
            return "ENOENT";
        case ErrorKind::PermissionDenied:
            return "EACCES";
        case ErrorKind::AlreadyExists:
            return "EEXIST";
        case ErrorKind::DirectoryNotEmpty:
            return "ENOTEMPTY";
        case ErrorKind::StorageFull:
            return "ENOSPC";
        case ErrorKind::ResourceBusy:
            return "EBUSY";
        default:
            return "EIO";
    }
}

namespace {

std::string describe(const std::string& code, const SysError& source) {
    if (code == "EPERM") return "operation not permitted";
    if (code == "ENOENT") return "no such file or directory";
    if (code == "EACCES") return "permission denied";
    if (code == "EEXIST") return "file already exists";
    if (code == "EBUSY") return "resource busy or locked";
    if (code == "ENOSPC") return "no space left on device";
    if (code == "ENOTEMPTY") return "directory not empty";
    // Reached for EIO, which hides the real cause; the source's own text carries it instead.
    return source.text();
}

}  // namespace

FsError::FsError(const char* op, const std::filesystem::path& path, SysError source)
    : path_(path), op_(op), source_(std::move(source)) {}

// Only the value is used and it is read as an errno number, so the code's category must be one
// that holds errno numbers.
FsError::FsError(const char* op, const std::filesystem::path& path, const std::error_code& code)
    : FsError(op, path, SysError::from_errno(code.value())) {}

std::string FsError::display() const {
    const std::string code = errno_code(source_);
    return fmt::format("{}: {}, {} '{}'", code, describe(code, source_), op_, path_display(path_));
}

std::string HomeDirError::display() const {
    return "Не удалось определить каталог пользователя";
}

}  // namespace zm_paths
