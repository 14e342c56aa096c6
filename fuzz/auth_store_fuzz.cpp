// The account store: any file, plain or an envelope around a sealed blob,
// reads without a crash to an object; a file that gave no store is kept for
// setting aside; a store that was read writes back sealed (no token in clear)
// and reads back the same; a plain store read for migration is sealed on disk.
// The input is used both as the file and as the plain text inside an envelope.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "base64.h"
#include "fuzz_target.h"
#include "scratch_dir.h"
#include "zm_auth/safe_storage.h"
#include "zm_auth/store.h"

namespace {

namespace fs = std::filesystem;
namespace safe_storage = zm_auth::safe_storage;
namespace store = zm_auth::store;
using Json = nlohmann::ordered_json;

// A keychain that always holds the same password.
class FixedKeychain : public safe_storage::SecretStore {
  public:
    Lookup find(const std::string&) override {
        return Lookup{safe_storage::kStatusSuccess, "fuzz-password-24-chars=="};
    }
    int add(const std::string&, const std::string&, const std::string&) override { return 0; }
    int update(const std::string&, const std::string&, const std::string&) override { return 0; }
    std::string status_message(int) override { return {}; }
};

// The launcher's salt and initialisation vector.
safe_storage::SafeStorage make_sealing() {
    return safe_storage::SafeStorage(std::make_shared<FixedKeychain>(), "saltysalt",
                                     std::string(16, ' '));
}

// --- The library calls ---------------------------------------------------------

store::ReadOutcome read(const fs::path& file, safe_storage::SafeStorage& sealing,
                        store::Migrate migrate = store::Migrate::No) {
    return store::read_auth_store_detailed(file, sealing, migrate);
}
bool write(const fs::path& file, const Json& value, safe_storage::SafeStorage& sealing) {
    return store::write_auth_store(file, value, sealing).has_value();
}
std::string seal(safe_storage::SafeStorage& sealing, std::string_view plain) {
    return "{\"enc\":1,\"data\":\"" +
           zm_auth::detail::base64_encode(sealing.encrypt_v10(plain).value_or(std::string())) +
           "\"}";
}

// -------------------------------------------------------------------------------

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_sealed_text(std::string_view text) {
    return text.starts_with("{\"enc\":1,\"data\":\"") && text.ends_with("\"}");
}

// No string of the store long enough to be a token is in the file as it is.
void check_no_clear_token(const Json& value, std::string_view file) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        ZM_FUZZ_CHECK(text.size() < 16 || file.find(text) == std::string_view::npos,
                      "a token is on disk in clear");
    } else if (value.is_structured()) {
        for (const auto& [key, member] : value.items()) check_no_clear_token(member, file);
    }
}

void check_written_back(const fs::path& dir, const Json& value,
                        safe_storage::SafeStorage& sealing) {
    const fs::path file = dir / "written" / "auth.json";
    ZM_FUZZ_CHECK(write(file, value, sealing), "a store that was read could not be written");
    const std::string text = contents(file);
    ZM_FUZZ_CHECK(is_sealed_text(text), "a store was written unsealed");
    check_no_clear_token(value, text);
    const auto again = read(file, sealing);
    ZM_FUZZ_CHECK(!again.unused && again.store == value, "a written store reads back differently");
}

void check_file(const fs::path& dir, std::string_view bytes, safe_storage::SafeStorage& sealing) {
    const fs::path file = dir / "auth.json";
    write_file(file, bytes);
    const auto outcome = read(file, sealing);
    ZM_FUZZ_CHECK(outcome.store.is_object(), "a store that is not an object");
    if (outcome.unused) {
        ZM_FUZZ_CHECK(outcome.raw == bytes && outcome.store.empty(),
                      "an unusable file is not kept as it was");
        return;
    }
    check_written_back(dir, outcome.store, sealing);
    // A store read for migration keeps its accounts; a plain one (an empty
    // file is no store, and without "enc" it cannot be an envelope) ends up sealed.
    const auto migrated = read(file, sealing, store::Migrate::Yes);
    ZM_FUZZ_CHECK(migrated.store == outcome.store, "migration changed the store");
    ZM_FUZZ_CHECK(read(file, sealing).store == outcome.store,
                  "a migrated store reads back differently");
    if (!bytes.empty() && bytes.find("enc") == std::string_view::npos) {
        ZM_FUZZ_CHECK(is_sealed_text(contents(file)), "a migrated store is not sealed");
    }
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = zm_fuzz::as_text(data, size);
    auto sealing = make_sealing();
    const zm_fuzz::ScratchDir scratch;
    check_file(scratch.path(), bytes, sealing);
    check_file(scratch.path(), seal(sealing, bytes), sealing);
    return 0;
}
