// The keychain where the platform has none: one file per item, named after its
// service, in a directory only the user may enter.
#ifndef __APPLE__

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zm_auth/safe_storage.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"

namespace zm_auth::safe_storage {

namespace {

// Stores an item's data as the plain content of its file. Account names are ignored, so a service
// has one item whatever the account.
class FileSecretStore : public SecretStore {
  public:
    explicit FileSecretStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

    Lookup find(const std::string& service) override {
        auto bytes = zm_paths::read_bytes(item_path(service));
        if (!bytes) {
            std::error_code ec;
            // A file that exists but cannot be read, or whose existence cannot be determined,
            // counts as an I/O error. Reported as missing, it would make keychain_password create
            // a new password.
            const bool missing = !std::filesystem::exists(item_path(service), ec) && !ec;
            return Lookup{missing ? kStatusItemNotFound : kStatusIo, std::nullopt};
        }
        return Lookup{kStatusSuccess, std::move(*bytes)};
    }

    int add(const std::string& service, const std::string&, const std::string& data) override {
        if (!ensure_dir()) return kStatusIo;
        std::error_code ec;
        // The existing file stays untouched; keychain_password reacts to this status by calling
        // update.
        if (std::filesystem::exists(item_path(service), ec)) return kStatusDuplicateItem;
        return write(service, data);
    }

    int update(const std::string& service, const std::string&, const std::string& data) override {
        if (!ensure_dir()) return kStatusIo;
        return write(service, data);
    }

    std::string status_message(int status) override {
        switch (status) {
            case kStatusSuccess:
                return "No error.";
            case kStatusItemNotFound:
                return "The specified item could not be found in the keychain.";
            case kStatusDuplicateItem:
                return "The specified item already exists in the keychain.";
            case kStatusIo:
                return "I/O error.";
            default:
                // For an unknown status the empty text makes message_of fall back to the number.
                return {};
        }
    }

  private:
    std::filesystem::path item_path(const std::string& service) const {
        std::string name;
        // A slash or NUL would break the single path component, so "a/b" is stored as "a_b".
        for (char c : service) name += (c == '/' || c == '\0') ? '_' : c;
        return dir_ / name;
    }

    bool ensure_dir() const {
        std::error_code ec;
        // An existing directory is no error here, so the chmod below also tightens one made
        // earlier with wider permissions.
        std::filesystem::create_directories(dir_, ec);
        if (ec) return false;
        // Whatever made it, nobody else may look in.
        return ::chmod(dir_.c_str(), 0700) == 0;
    }

    int write(const std::string& service, const std::string& data) const {
        // The mode lets only the owner read and write the file. Whatever the cause of a failure,
        // the caller sees kStatusIo.
        return zm_paths::write_atomic(item_path(service), data, 0600) ? kStatusSuccess : kStatusIo;
    }

    const std::filesystem::path dir_;
};

}  // namespace

// Touches no disk: the directory is created by the first add or update.
std::shared_ptr<SecretStore> system_secret_store(const std::filesystem::path& fallback_dir) {
    return std::make_shared<FileSecretStore>(fallback_dir);
}

}  // namespace zm_auth::safe_storage

#endif
