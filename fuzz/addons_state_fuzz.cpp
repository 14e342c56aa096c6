// The installed add-ons' record, "addons-state.json": any file reads without a
// crash, the text written for what was read reads back to the same record and
// is a fixed point, and every text in it is valid UTF-8 (the file may be
// damaged, but what the add-ons view shows may not be).
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "zm_addons/state.h"
#include "zm_paths/text.h"

namespace {

using zm_addons::state::AddonsState;

// --- The library calls ---------------------------------------------------------

AddonsState read(std::string_view bytes) {
    return zm_addons::state::parse_state(bytes);
}
std::string text_of(const AddonsState& state) {
    return zm_addons::state::state_text(state);
}
bool is_utf8(std::string_view text) {
    return zm_paths::utf8_lossy(text) == text;
}

// -------------------------------------------------------------------------------

void check_texts(const AddonsState& state) {
    for (const auto& [key, addon] : state.entries) {
        ZM_FUZZ_CHECK(is_utf8(key), "a key is not UTF-8");
        for (const std::string* text : {&addon.slug, &addon.name, &addon.description,
                                        &addon.icon_url, &addon.author, &addon.modrinth_url}) {
            ZM_FUZZ_CHECK(is_utf8(*text), "a member is not UTF-8");
        }
        for (const auto& file : addon.files) {
            ZM_FUZZ_CHECK(is_utf8(file.file_name) && is_utf8(file.sha256),
                          "a file member is not UTF-8");
        }
        for (const auto& tag : addon.tags) ZM_FUZZ_CHECK(is_utf8(tag), "a tag is not UTF-8");
        // A record read from the file always has names to show.
        ZM_FUZZ_CHECK(key.empty() || (!addon.slug.empty() && !addon.name.empty()),
                      "a record has no slug or name");
    }
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const AddonsState state = read(zm_fuzz::as_text(data, size));
    check_texts(state);

    const std::string text = text_of(state);
    const AddonsState again = read(text);
    ZM_FUZZ_CHECK(again == state, "the written record reads back differently");
    ZM_FUZZ_CHECK(text_of(again) == text, "the written text is not a fixed point");
    return 0;
}
