/*
 * Writes a demo build to disk as one folder per host, with a stamp file at the root that
 * identifies the build. A save first works out the wanted files and their stamp, then compares
 * them with what is already there. A matching tree is left alone, an older tree with a stamp is
 * cleared and rewritten, and a non-empty directory without a stamp is refused.
 */
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "build_data.h"
#include "zm_security/url_percent.h"

namespace zm_test::demo {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStampName = ".demo-build";

// Borrows the bytes from the build's data, so a list of these must not outlive that data.
struct DiskFile {
    fs::path path;
    const std::string* bytes;
};

std::vector<DiskFile> disk_files(const DemoBuild::Data& data, const fs::path& dir) {
    std::vector<DiskFile> files;
    const fs::path meta = dir / hosts().api / "meta";
    files.push_back({meta / "manifest", &data.documents.manifest});
    files.push_back({meta / "client", &data.documents.client});
    files.push_back({meta / "libraries", &data.documents.libraries});
    files.push_back({meta / "assets", &data.documents.assets});
    for (std::size_t i = 0; i < data.files.size(); ++i) {
        const ServedFile& file = data.files[i];
        // Names on disk are plain, so "/a%20b" becomes "a b". The leading slash has to go, because
        // joining an absolute path would discard `dir` and the host.
        const std::string path = zm_security::url::percent_decode(file.path).substr(1);
        // Entry i of served holds the bytes for entry i of files; the two lists run in parallel.
        files.push_back({dir / file.host / fs::path(path), data.served[i].get()});
    }
    return files;
}

// The options and a digest over every file, so that a tree written by
// another generator or from other bytes is never taken for this one.
std::string stamp_text(const DemoBuild::Data& data, const std::vector<DiskFile>& files,
                       const fs::path& dir) {
    std::string listing;
    for (const DiskFile& file : files) {
        // Paths are taken relative to `dir`, so the same build gives the same stamp wherever it is
        // saved.
        listing += fmt::format("{} {}\n", file.path.lexically_relative(dir).generic_string(),
                               sha1_hex(*file.bytes));
    }
    const BuildOptions& o = data.options;
    return fmt::format("seed {}\nrevision {}\nchange-game-version {}\nfault {}\nfiles {}\n", o.seed,
                       o.revision, o.change_game_version ? 1 : 0, fault_name(o.fault),
                       sha1_hex(listing));
}

// A file that cannot be opened reads as empty text, which never equals a stamp.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Compares presence and size without reading contents, which keeps a repeated save cheap.
bool intact(const std::vector<DiskFile>& files) {
    for (const DiskFile& file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file.path, ec);
        if (ec || size != file.bytes->size()) return false;
    }
    return true;
}

}  // namespace

// Returns true when the tree was written and false when a matching one was already there.
std::expected<bool, DemoError> DemoBuild::save(const fs::path& dir) const {
    const std::vector<DiskFile> files = disk_files(*data_, dir);
    const std::string stamp = stamp_text(*data_, files, dir);
    const fs::path stamp_path = dir / kStampName;
    std::error_code ec;
    if (fs::exists(stamp_path, ec)) {
        if (read_all(stamp_path) == stamp && intact(files)) return false;
        // Our own earlier tree: start afresh so no file of another revision stays.
        fs::remove_all(dir, ec);
        if (ec) return std::unexpected(DemoError::io("cannot clear", dir, ec));
    } else if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
        // A missing or empty directory passes this check; clearing is reserved for trees that
        // carry a stamp.
        return std::unexpected(
            DemoError::io("refusing to write into a foreign directory", dir, {}));
    }
    for (const DiskFile& file : files) {
        fs::create_directories(file.path.parent_path(), ec);
        if (ec) return std::unexpected(DemoError::io("cannot create", file.path.parent_path(), ec));
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out.write(file.bytes->data(), static_cast<std::streamsize>(file.bytes->size()));
        // Closing flushes the buffer, so a late failure such as a full disk shows in the check
        // below.
        out.close();
        if (!out) return std::unexpected(DemoError::io("cannot write", file.path, {}));
    }
    // Last, so that an interrupted write is never taken for a complete tree.
    std::ofstream out(stamp_path, std::ios::binary | std::ios::trunc);
    out << stamp;
    out.close();
    if (!out) return std::unexpected(DemoError::io("cannot write", stamp_path, {}));
    return true;
}

}  // namespace zm_test::demo
