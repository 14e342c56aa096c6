// The settings file: any file content reads without a crash, and a save of
// what was read reads back to the same settings and saves to the same file.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "scratch_dir.h"
#include "settings.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// --- The library calls ---------------------------------------------------------

zm_core::Settings read(const fs::path& file) {
    return zm_core::settings::read_settings(file);
}
Json read_object(const fs::path& file) {
    return zm_core::settings::load_settings_json(file);
}
std::string read_game_dir(const fs::path& file) {
    return zm_core::settings::read_game_dir_setting(file);
}
// What the save command does: the known keys from the record, the rest kept.
bool save(const fs::path& file, const zm_core::Settings& settings, const Json& current) {
    return zm_core::settings::write_settings_json(
               file, zm_core::settings::merge_settings(settings, current))
        .has_value();
}

// -------------------------------------------------------------------------------

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const zm_fuzz::ScratchDir scratch;
    const fs::path file = scratch.path() / "settings.json";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    const zm_core::Settings settings = read(file);
    ZM_FUZZ_CHECK(read_game_dir(file) == settings.game_dir, "two readings of gameDir differ");
    const Json current = read_object(file);
    ZM_FUZZ_CHECK(current.is_object(), "the file did not load as an object");

    const fs::path saved = scratch.path() / "saved" / "settings.json";
    ZM_FUZZ_CHECK(save(saved, settings, current), "saving failed");
    const std::string first = contents(saved);
    ZM_FUZZ_CHECK(read(saved) == settings, "saved settings read back differently");

    ZM_FUZZ_CHECK(save(saved, read(saved), read_object(saved)), "saving again failed");
    ZM_FUZZ_CHECK(contents(saved) == first, "a second save changed the file");
    return 0;
}
