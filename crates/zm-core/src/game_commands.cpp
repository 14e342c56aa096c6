/*
 * Hands out the last crash summary and prepares the Java file dialog. The dialog opens in a bin
 * folder found by scanning the data directory, or gets no start folder if none turns up.
 */
#include "game_commands.h"

#include <sys/stat.h>

#include "texts.h"
#include "zm_game/crash.h"

namespace zm_core {

namespace fs = std::filesystem;

zm_rt::Awaitable<std::optional<std::string>> take_last_crash_task(fs::path launcher_dir) {
    co_return zm_game::crash::take_last_crash(launcher_dir);
}

std::optional<fs::path> java_picker_start_folder(const fs::path& data_dir) {
    std::error_code ec;
    fs::directory_iterator it(data_dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A link to a Java folder does not count, only a folder itself.
        std::error_code kind_ec;
        // is_directory() follows links, hence the separate link test. An entry whose kind cannot
        // be read is skipped through kind_ec and does not end the scan.
        if (!it->is_directory(kind_ec) || it->is_symlink(kind_ec)) continue;
        const fs::path bin = it->path() / "bin";
        struct stat info {};
        // stat() follows links, so a bin/java that links to an existing file counts, while a
        // dangling one does not.
        if (::stat((bin / "java").c_str(), &info) == 0) return bin;
    }
    return std::nullopt;
}

zm_rt::Awaitable<FileDialogOptions> java_picker_options_task(fs::path data_dir) {
    FileDialogOptions options;
    options.title = texts::kPickJava;
    options.filters = {{"Java Executable", {"*"}}, {"All Files", {"*"}}};
    if (auto folder = java_picker_start_folder(data_dir)) options.start_folder = folder->string();
    options.pick_folder = false;
    co_return options;
}

}  // namespace zm_core
