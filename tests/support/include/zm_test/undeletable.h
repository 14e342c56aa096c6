#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace zm_test {

// Keeps the entries of a folder from being removed while it lives: the
// immutable flag for root (whom permissions do not stop), a read-only mode for
// anyone else. Restores the folder on destruction.
class Undeletable {
  public:
    ~Undeletable() {
        if (immutable_) {
            const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                int flags = 0;
                if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                    flags &= ~FS_IMMUTABLE_FL;
                    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                }
                ::close(fd);
            }
        } else {
            ::chmod(dir_.c_str(), 0755);
        }
    }

    static std::unique_ptr<Undeletable> protect(const std::filesystem::path& dir) {
        std::unique_ptr<Undeletable> guard(new Undeletable(dir));
        if (::geteuid() != 0) {
            return ::chmod(dir.c_str(), 0555) == 0 ? std::move(guard) : nullptr;
        }
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        int flags = 0;
        bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (set) {
            flags |= FS_IMMUTABLE_FL;
            set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        if (!set) return nullptr;
        guard->immutable_ = true;
        return guard;
    }

  private:
    explicit Undeletable(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path dir_;
    bool immutable_ = false;
};

inline std::unique_ptr<Undeletable> make_undeletable(const std::filesystem::path& dir) {
    return Undeletable::protect(dir);
}

}  // namespace zm_test
