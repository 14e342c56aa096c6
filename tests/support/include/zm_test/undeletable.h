#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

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
            set_immutable(dir_, false);
        } else {
            ::chmod(dir_.c_str(), 0755);
        }
    }

    static std::unique_ptr<Undeletable> protect(const std::filesystem::path& dir) {
        std::unique_ptr<Undeletable> guard(new Undeletable(dir));
        if (::geteuid() != 0) {
            return ::chmod(dir.c_str(), 0555) == 0 ? std::move(guard) : nullptr;
        }
        if (!set_immutable(dir, true)) return nullptr;
        guard->immutable_ = true;
        return guard;
    }

  private:
    explicit Undeletable(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // The system's immutable flag on the folder itself.
    static bool set_immutable(const std::filesystem::path& dir, bool on) {
#ifdef __linux__
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (set) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return set;
#else
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return false;
        const auto flags = on ? (st.st_flags | SF_IMMUTABLE) : (st.st_flags & ~SF_IMMUTABLE);
        return ::chflags(dir.c_str(), flags) == 0;
#endif
    }

    std::filesystem::path dir_;
    bool immutable_ = false;
};

inline std::unique_ptr<Undeletable> make_undeletable(const std::filesystem::path& dir) {
    return Undeletable::protect(dir);
}

}  // namespace zm_test
