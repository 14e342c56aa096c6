// The small records the launcher keeps in its own folders, which a user,
// another program or a damaged disk can change: the migration record, the
// changelog's show-once state, the remembered server, the integrity check's
// marker and the game's "client/version.json". The same bytes are each of
// these files in turn. What a reader accepts writes back to a file that reads
// the same, an address splits where it says, a marker written for a time is
// not due at that time, and the three readers of the version record agree.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/game_version.h"
#include "content/show_once.h"
#include "fuzz_target.h"
#include "integrity.h"
#include "migration.h"
#include "scratch_dir.h"
#include "servers/address.h"
#include "version_change.h"
#include "zm_game/args.h"
#include "zm_paths/text.h"

namespace {

namespace fs = std::filesystem;
namespace migration = zm_core::migration;
namespace content = zm_core::content;
namespace servers = zm_core::servers;

// --- The library calls ---------------------------------------------------------

auto read_record(std::string_view bytes) {
    return migration::decode_state(bytes);
}
std::string record_text(const migration::LauncherState& state) {
    return migration::encode_state(state);
}
content::ChangelogState read_changelog_state(const fs::path& dir) {
    return content::read_changelog_state(dir);
}
std::string changelog_state_text(std::string_view version, const std::vector<std::string>& shown) {
    return content::changelog_state_text(version, shown);
}
std::optional<std::string> read_server(const fs::path& dir) {
    return servers::read_cached_server_ip(dir);
}
void write_server(const fs::path& dir, const std::string& address) {
    servers::write_cached_server(dir, address);
}
servers::HostPort split_address(std::string_view address) {
    return servers::parse_host_port(address);
}
zm_game::args::VersionInfo read_version_info(const fs::path& data_dir) {
    return zm_game::args::read_version_info(data_dir);
}
std::optional<std::string> corner_version(const fs::path& data_dir) {
    return content::installed_game_version(data_dir);
}
std::string version_from_id(std::string_view id) {
    return content::version_from_id(id);
}
std::optional<std::string> sync_version(std::string_view version_json) {
    return zm_sync::version_change::game_version_of(version_json);
}
bool check_due(const std::optional<std::string>& marker, double now_ms) {
    return zm_sync::integrity::check_due(marker, now_ms);
}
void write_marker(const fs::path& data_dir, double start_ms) {
    zm_sync::integrity::write_last_check_marker(data_dir, start_ms);
}

// -------------------------------------------------------------------------------

void write_file(const fs::path& file, std::string_view bytes) {
    // A fresh scratch directory holds no subfolders and an output stream creates none, so the
    // parent is made first. Truncating matters on the second write of a round trip: a shorter text
    // must leave no tail of the first. The stream closes on return, so a reader called next sees
    // the complete file.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void check_migration_record(std::string_view bytes) {
    auto state = read_record(bytes);
    // A refused record is an acceptable outcome; the round trip is demanded only of bytes the
    // decoder took.
    if (!state) return;
    // A record without the clean-up member is written with it.
    if (!state->chromium_cleanup) state->chromium_cleanup = std::string(state->cleanup());
    // The comparison starts from the encoder's own text, not from the input, which may hold the
    // same values laid out in another way.
    const std::string text = record_text(*state);
    const auto again = read_record(text);
    // The optional is tested first, so a record the decoder refuses to take back counts as a
    // difference and is never dereferenced.
    ZM_FUZZ_CHECK(again && *again == *state, "the migration record reads back differently");
    ZM_FUZZ_CHECK(record_text(*again) == text, "the migration record is not a fixed point");
}

// This reader returns a state rather than an optional, so damaged bytes also yield one and the
// round trip runs for every input.
void check_changelog_state(const fs::path& dir, std::string_view bytes) {
    write_file(dir / content::kChangelogStateFile, bytes);
    const auto state = read_changelog_state(dir);
    // The writer below is given "" for an absent version. An empty version would be passed on in
    // the same way, so the round trip could not tell the two apart; absence must be the reader's
    // only way to say it.
    ZM_FUZZ_CHECK(!state.last_version || !state.last_version->empty(), "an empty last version");
    const std::string text = changelog_state_text(state.last_version.value_or(""), state.shown);
    // Overwrites the file under the same name, so the second read sees the writer's text and
    // nothing of the input.
    write_file(dir / content::kChangelogStateFile, text);
    const auto again = read_changelog_state(dir);
    ZM_FUZZ_CHECK(again.last_version == state.last_version && again.shown == state.shown,
                  "the changelog state reads back differently");
    ZM_FUZZ_CHECK(changelog_state_text(again.last_version.value_or(""), again.shown) == text,
                  "the changelog state is not a fixed point");
}

// Takes any text, since it runs on raw input as well as on remembered addresses. The first ':'
// decides: "a:b:c" must give the host "a". Without one, find returns npos and substr takes the
// whole text as the host. What follows a ':' is not compared with the port.
void check_address(std::string_view address) {
    const auto split = split_address(address);
    const auto colon = address.find(':');
    ZM_FUZZ_CHECK(split.host == address.substr(0, colon), "the host is not the text before ':'");
    if (colon == std::string_view::npos) {
        ZM_FUZZ_CHECK(split.port == servers::kDefaultGamePort, "a port without a ':'");
    }
}

void check_cached_server(const fs::path& dir, std::string_view bytes) {
    write_file(dir / servers::kCachedServerFile, bytes);
    const auto address = read_server(dir);
    // No address is a valid answer for damaged bytes; the rules below hold for an address that was
    // returned.
    if (!address) return;
    ZM_FUZZ_CHECK(!address->empty() && zm_paths::is_valid_utf8(*address),
                  "the remembered server is empty or not UTF-8");
    check_address(*address);
    write_server(dir, *address);
    // Compares optional with optional, so an address that can no longer be read after writing
    // fails just like a changed one.
    ZM_FUZZ_CHECK(read_server(dir) == address, "the remembered server reads back differently");
}

void check_version_record(const fs::path& data_dir, std::string_view bytes) {
    write_file(data_dir / "client" / "version.json", bytes);
    const auto info = read_version_info(data_dir);
    // Each entry points to an optional, so *member is the optional and **member its text. A
    // missing member passes; a present one must hold valid, non-empty text.
    for (const auto* member : {&info.id, &info.jar, &info.assets}) {
        ZM_FUZZ_CHECK(!*member || (!(*member)->empty() && zm_paths::is_valid_utf8(**member)),
                      "a version member is empty or not UTF-8");
    }
    const auto corner = corner_version(data_dir);
    if (corner)
        ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(*corner), "the corner's version is not UTF-8");
    // The corner repairs bytes and keeps a byte-order mark as text; on clean
    // text both readers see the same id.
    if (zm_paths::is_valid_utf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF")) {
        // Agreement includes absence: where the game start finds no "id", the corner must show
        // nothing, even if "jar" is present. An id is passed through version_from_id first,
        // because the corner shows the version taken from it and not the raw id.
        ZM_FUZZ_CHECK(corner == (info.id ? std::optional(version_from_id(*info.id)) : std::nullopt),
                      "the two readers of the version record disagree");
        // The sync's reader takes "id", else "jar"; it may read text the others refuse.
        const auto sync = sync_version(bytes);
        // With "id" A and "jar" B the sync must report A; with "jar" B alone it must report B.
        // With neither, nothing is compared.
        if (info.id || info.jar) {
            ZM_FUZZ_CHECK(sync == (info.id ? info.id : info.jar),
                          "the sync reads another version than the game start");
        }
    }
}

// Reads in binary, so the marker reaches check_due byte for byte. A file that cannot be opened
// gives an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_marker(const fs::path& data_dir, std::string_view bytes) {
    (void)check_due(std::string(bytes), 0);
    // The free-text run above takes any length; from here the first bytes serve as a start time,
    // so there must be enough to fill a double.
    if (bytes.size() < sizeof(double)) return;
    double start = 0;
    // Copied rather than cast, because the input need not be aligned for a double.
    std::memcpy(&start, bytes.data(), sizeof start);
    // Written as a negated range so that NaN, which fails both comparisons, is turned away along
    // with the infinities and values out of range.
    if (!(start > -4.6e18 && start < 4.6e18)) return;
    fs::create_directories(data_dir);
    write_marker(data_dir, start);
    std::optional<std::string> marker;
    // The marker is found by listing the directory, not by its name. That relies on the directory
    // belonging to this check alone: with several files, the last one visited would be used.
    for (const auto& entry : fs::directory_iterator(data_dir)) {
        if (entry.is_regular_file()) marker = contents(entry.path());
    }
    ZM_FUZZ_CHECK(marker.has_value(), "no marker was written");
    ZM_FUZZ_CHECK(!check_due(marker, start), "a check is due at the time it was marked");
    // One millisecond past the interval: a marker for 0 must not be due at 0 and must be due at
    // kIntervalMs + 1. The exact boundary is left open.
    ZM_FUZZ_CHECK(check_due(marker, start + zm_sync::integrity::kIntervalMs + 1),
                  "a check is not due an interval after its mark");
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = zm_fuzz::as_text(data, size);
    // Made anew for each input and removed on return, so no file from one input can influence the
    // next.
    const zm_fuzz::ScratchDir scratch;
    check_migration_record(bytes);
    check_changelog_state(scratch.path(), bytes);
    check_cached_server(scratch.path(), bytes);
    check_address(bytes);
    check_version_record(scratch.path() / "data", bytes);
    // The marker gets a subfolder of its own, since its check reads whichever regular file it
    // finds there.
    check_marker(scratch.path() / "marker", bytes);
    return 0;
}
