/*
 * Lets a stage test choose the machine its session runs on and inspect the results. A test fills
 * MachineParts, for instance with the tools of ToolStubs, hands it to session_with and runs the
 * session through full_sync. Afterwards calls() tells which tools were started, below() narrows a
 * file tree to one folder, and archive_contents reads an archive back. The root folder given to
 * session_with keeps the data, game files and hash cache of one installation apart from another in
 * the same test.
 */
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "demo_sync.h"
#include "zm_sync/zipx.h"

// Sessions with the machine parts a stage test swaps (platform words, tool
// stubs, clock), and the small archives the tests build.
namespace zm_sync::testing {

// Shell stubs for xattr and codesign that append "<tool> <args>" to one log.
struct ToolStubs {
    std::filesystem::path log;
    MacTools tools;

    // The log path must be set before the stubs are written, because each script contains it.
    explicit ToolStubs(const std::filesystem::path& dir) : log(dir / "tools.log") {
        std::filesystem::create_directories(dir);
        tools.xattr = stub(dir, "xattr");
        tools.codesign = stub(dir, "codesign");
    }

    // If no stub has run, the log does not exist, the stream fails to open and the list is empty.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::filesystem::path stub(const std::filesystem::path& dir, const std::string& name) {
        const auto path = dir / name;
        // Calling the xattr stub with "-c file" appends the line "xattr -c file". The arguments
        // are joined with spaces, so the boundaries between them are lost.
        zm_test::write_file(path,
                            "#!/bin/sh\necho \"" + name + " $*\" >> '" + log.string() + "'\n");
        // Without the execute permission the script could not be started as a program.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

struct MachineParts {
    Platform platform{};
    MacTools tools{};
    WallClock clock = system_now_ms;
};

class StageTest : public DemoSyncTest {
  protected:
    std::shared_ptr<session::SyncSession> session_with(const std::filesystem::path& root,
                                                       MachineParts machine,
                                                       zm_rt::CancellationToken parent = {}) {
        // Designated initializers must follow the order of the members. The manifest timeout is
        // not named here and keeps its default.
        session::SessionParts parts{
            .api = zm_net::api::ApiClient{kApiBase, *clients_, zm_test::Signer().signing_key()},
            .data_dir = root / "data",
            .game_dir = root / "game",
            .hash_cache = cache_of(root),
            .progress = recorder(),
            .parent_cancel = std::move(parent),
            .asset_base_url = demo_build().asset_base(),
            .platform = std::move(machine.platform),
            .tools = std::move(machine.tools),
            .clock = std::move(machine.clock)};
        return session::SyncSession::create(std::move(parts));
    }

    Outcome full_sync(std::shared_ptr<session::SyncSession> session, JavaReady java,
                      bool serial = false) {
        return run([&]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await pipeline::sync_game_files(session, std::move(java),
                                                         "2026-01-31T09:05:07.042Z", serial,
                                                         pipeline::no_addon_step());
        });
    }

    // The expected and the scanned tree below one folder ("data/natives/").
    static demo::ExpectedTree below(const demo::ExpectedTree& tree, const std::string& prefix) {
        demo::ExpectedTree out;
        for (const auto& [path, file] : tree) {
            // The prefix should end with a slash: "data/natives" would also match a sibling such
            // as "data/natives2/".
            if (path.starts_with(prefix)) out.emplace(path, file);
        }
        return out;
    }
};

// A ZIP archive of these (name, bytes) entries, stored.
inline std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's reference to the buffer; this extra one keeps the finished
    // bytes readable afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 means libzip neither copies nor frees the bytes, so the entries must
        // stay alive until zip_close, which does the writing.
        zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    zip_source_open(buffer);
    // The size is the position at the end of the buffer; the second seek returns to the start
    // before reading.
    zip_source_seek(buffer, 0, SEEK_END);
    const auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    // Releases the reference taken by zip_source_keep.
    zip_source_free(buffer);
    return out;
}

// Entry name → bytes of a ZIP archive ("" for a folder entry), read back
// through the launcher's own reader.
inline std::map<std::string, std::string> archive_contents(const std::filesystem::path& path) {
    std::map<std::string, std::string> entries;
    auto archive = zipx::open_archive(path);
    EXPECT_TRUE(archive) << path;
    // The archive is tested in the condition too, so a failed open gives an empty map after the
    // failed expectation.
    for (std::uint64_t i = 0; archive && i < archive->entry_count(); ++i) {
        auto name = archive->entry_name(i);
        auto bytes = archive->read_entry(i);
        EXPECT_TRUE(name && bytes) << path;
        if (name && bytes) entries[*name] = *bytes;
    }
    return entries;
}

}  // namespace zm_sync::testing
