/*
 * Tests a generated demo build: its signed documents, the files it serves, the tree a sync leaves
 * on disk, its revisions, its deliberate faults, and the server program that hands it out. Most
 * tests start from one shared build made on first use, and generate others only when they need
 * another seed, revision or fault. Helpers recompute digests, read ZIP and tar.gz archives, and
 * fetch over HTTPS from a local test server under the build's own host names. Signatures are
 * checked with the zm_security functions and the key compiled into the program, so the build under
 * test must be signed for that same deployment. Two tests also start child processes and check how
 * they exit.
 */
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zm_build/build_config.h"
#include "zm_net/mirror.h"
#include "zm_platform/child.h"
#include "zm_security/signature.h"
#include "zm_security/signed_documents.h"
#include "zm_security/signed_texts.h"
#include "zm_security/url_percent.h"
#include "zm_security/url_policy.h"
#include "zm_test/demo/build.h"
#include "zm_test/demo/status_responder.h"
#include "zm_test/fixture_server.h"
#include "zm_test/standin.h"
#include "zm_test/temp_dir.h"

namespace zm_test::demo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The development deployment the demo build is made for: its key signs the
// documents and its domains name the hosts.
struct Deployment {
    // Made from the compiled public key, so the tests can check signatures with it but have no
    // means to create them.
    zm_security::SigningKey key;
    std::vector<std::string> domains;
};
// The function-local static is built on the first call and then shared, so the key is parsed once
// per test process.
const Deployment& deployment() {
    static const Deployment d = [] {
        const auto compiled = zm_build::compiled_deployment();
        return Deployment{zm_security::SigningKey::from_spki_base64(compiled.signing_public_key),
                          compiled.allowed_download_domains};
    }();
    return d;
}

// Digests computed here, apart from the generator's own.
std::string digest_hex(std::string_view bytes, const char* algorithm) {
    // Sized for the longest digest OpenSSL can produce; the call below reports how many bytes it
    // really wrote, 20 for SHA-1 and 32 for SHA-256.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    std::size_t length = 0;
    EVP_Q_digest(nullptr, algorithm, nullptr, bytes.data(), bytes.size(), digest.data(), &length);
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}
std::string sha1(std::string_view bytes) {
    return digest_hex(bytes, "SHA1");
}
std::string sha256(std::string_view bytes) {
    return digest_hex(bytes, "SHA256");
}

// The builds here have a tenth of the asset objects: every rule of the full
// build holds for them, and they are made and served ten times as fast.
constexpr std::size_t kAssetEntries = 300;

// Overrides the asset count whatever the caller passed, so two builds made here differ only in the
// options a test names. A generator error becomes an exception, which ends the calling test with
// the error's text.
DemoBuild generate(BuildOptions options) {
    options.asset_entries = kAssetEntries;
    auto generated = DemoBuild::generate(options);
    if (!generated) throw std::runtime_error(generated.error().display());
    return *generated;
}

// Shared by the tests of one process and handed out as const, so no test can alter it for the
// next. A test that needs other options calls generate() for a build of its own.
const DemoBuild& first_build() {
    static const DemoBuild build = generate({});
    return build;
}

// Name → bytes of every file entry of a ZIP archive in memory.
std::map<std::string, std::string> zip_entries(const std::string& bytes) {
    // Keyed by full entry name, so order in the archive is lost. An unreadable archive records a
    // test failure and gives an empty map, and the caller goes on from there.
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it reads straight from `bytes`, which must
    // outlive the archive handle.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so an
    // archive that contradicts itself fails to open here.
    zip_t* archive =
        source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
        // Ownership of the source passes to the archive only when the open succeeds; after a
        // failed open it is still ours to free.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not a ZIP archive";
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The buffer gets the uncompressed size from the directory, so one read can take the whole
        // entry.
        std::string data(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // An entry that can't be opened counts as -1 bytes, which never equals its size and so
        // fails the check below.
        const zip_int64_t n = file ? zip_fread(file, data.data(), data.size()) : -1;
        if (file) zip_fclose(file);
        EXPECT_EQ(n, static_cast<zip_int64_t>(stat.size)) << stat.name;
        entries[stat.name] = std::move(data);
    }
    // Closes the handle without writing anything back and releases the source with it.
    zip_discard(archive);
    return entries;
}

// One regular file of a tar archive. The mode is kept next to the bytes because the Java binary
// must arrive executable.
struct TarFile {
    std::string bytes;
    int mode = 0;
};

std::map<std::string, TarFile> tar_gz_files(const std::string& bytes) {
    std::map<std::string, TarFile> files;
    // The deleter frees the reader on the early return as well as at the end.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        ADD_FAILURE() << archive_error_string(reader.get());
        return files;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        // Directories and links are passed over; asking for the next header skips whatever data
        // the current entry has.
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        TarFile file;
        // Permission bits without the file type, so the value can be compared with an octal number
        // such as 0755.
        file.mode = static_cast<int>(archive_entry_perm(entry));
        // The string must have its full length before the read, which writes into it in place.
        file.bytes.resize(static_cast<std::size_t>(archive_entry_size(entry)));
        archive_read_data(reader.get(), file.bytes.data(), file.bytes.size());
        files[archive_entry_pathname(entry)] = std::move(file);
    }
    return files;
}

// --- Fetching through the test peer, the way the launcher reaches it ---------

struct Fetched {
    // Stays 0 when no HTTP response arrived at all. fetch_all_settled() relies on that to tell a
    // broken transfer from a wrong answer.
    long status = 0;
    std::string body;
};

// The write callback for libcurl, which may call it several times for one body, hence the append.
// It must return the number of bytes it was given: any other value makes libcurl abort the
// transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Fetches every URL over HTTPS through `server`, 16 at a time (each small
// answer of the test peer takes about 40 ms).
std::vector<Fetched> fetch_all(const FixtureServer& server, const std::vector<std::string>& urls) {
    // Sized once, before any transfer starts: curl holds pointers to these elements, and growing
    // the vector would leave them dangling.
    std::vector<Fetched> results(urls.size());
    // curl keeps the pointer to this list and doesn't copy it, so it has to live until the last
    // transfer is done.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(
        curl_slist_append(nullptr, server.connect_to().c_str()), curl_slist_free_all);
    const std::string ca = test_ca_file().string();
    CURLM* multi = curl_multi_init();
    std::size_t next = 0;
    int running = 0;
    // Starts the transfer for urls[next]. It must not be called when `next` has reached the end,
    // which the loop below checks first.
    const auto start_next = [&] {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, urls[next].c_str());
        // Changes only where the connection goes. The URL keeps its real host name for the Host
        // header and the certificate check, so the test server is addressed like the real hosts.
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.get());
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
        // Turns off any proxy set in the environment, which would otherwise get the request
        // instead of the local server.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &results[next].body);
        // Ties the handle to its result slot, since a finished transfer is reported by handle and
        // not by index.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &results[next]);
        curl_multi_add_handle(multi, easy);
        ++next;
        ++running;
    };
    // Goes on while URLs are waiting or transfers are open, so the last ones are drained after the
    // list runs out. An empty list skips the loop and returns an empty result.
    while (next < urls.size() || running > 0) {
        while (next < urls.size() && running < 16) start_next();
        int still = 0;
        curl_multi_perform(multi, &still);
        // Sleeps until a socket is ready, for at most 100 ms, so that the loop doesn't spin.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Copied out now because `message` is no longer valid once its handle is removed from
            // the multi handle.
            CURL* easy = message->easy_handle;
            Fetched* result = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &result);
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result->status);
            // A handle has to leave the multi handle before it is cleaned up. With `running`
            // lowered, the outer loop can start another URL.
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            --running;
        }
    }
    curl_multi_cleanup(multi);
    return results;
}

// The same, with a transfer that failed outright (no status: the peer closed an
// idle kept-alive connection as it was reused, which a slow run makes likely)
// tried once more; a wrong answer is never retried.
std::vector<Fetched> fetch_all_settled(const FixtureServer& server,
                                       const std::vector<std::string>& urls) {
    // Only the transfers that failed are repeated, one at a time. If the second try fails too, its
    // status 0 stays in the result for the test to report.
    std::vector<Fetched> results = fetch_all(server, urls);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (results[i].status == 0) results[i] = fetch_all(server, {urls[i]}).front();
    }
    return results;
}

// For a single URL. front() has an element to return because fetch_all() gives one result per URL,
// failed or not.
Fetched fetch(const FixtureServer& server, const std::string& url) {
    return fetch_all_settled(server, {url}).front();
}

// --- Generation ---------------------------------------------------------------

TEST(DemoBuildTest, SameOptionsGiveTheSameBytesAndAnotherSeedOtherContent) {
    // The shared build and a fresh one with the same default options, so equality shows that
    // nothing from the first run, the clock or chance gets into the bytes.
    const DemoBuild& a = first_build();
    const DemoBuild b = generate({});
    const DemoBuild other = generate({.seed = 2});

    EXPECT_EQ(a.documents().manifest, b.documents().manifest);
    EXPECT_EQ(a.documents().client, b.documents().client);
    EXPECT_EQ(a.documents().libraries, b.documents().libraries);
    EXPECT_EQ(a.documents().assets, b.documents().assets);
    // Has to stop the test on a mismatch: the loop below uses one index for both lists.
    ASSERT_EQ(a.files().size(), b.files().size());
    for (std::size_t i = 0; i < a.files().size(); ++i) {
        // URLs are compared place by place, so the order of the files must repeat as well as their
        // content.
        ASSERT_EQ(a.files()[i].url, b.files()[i].url);
        ASSERT_EQ(a.served_bytes(a.files()[i]), b.served_bytes(b.files()[i])) << a.files()[i].url;
    }
    EXPECT_EQ(a.expected_tree(), b.expected_tree());

    // A seed changes content but not shape: the asset index and the manifest differ while the
    // number of files stays the same.
    EXPECT_NE(a.documents().assets, other.documents().assets);
    EXPECT_NE(a.documents().manifest, other.documents().manifest);
    EXPECT_EQ(a.counts().files, other.counts().files);
}

// Guards the variety in the build: if a kind of file or a special case drops out of the generator,
// tests that lean on it could pass without testing anything.
TEST(DemoBuildTest, HasTheShapeTheSyncStagesNeed) {
    const DemoBuild& build = first_build();
    const Counts counts = build.counts();
    EXPECT_GE(counts.libraries, 35u);
    EXPECT_LE(counts.libraries, 45u);
    EXPECT_EQ(counts.asset_entries, kAssetEntries);
    EXPECT_EQ(counts.asset_objects, kAssetEntries - 1);  // two names share one object
    EXPECT_GT(counts.mods, 0u);
    EXPECT_GT(counts.resourcepacks, 0u);
    EXPECT_GT(counts.config, 0u);
    EXPECT_GT(counts.other, 0u);
    const std::vector<std::string> urls = build.file_urls();
    // A set drops duplicates, so equal sizes mean that no two served files share a URL.
    EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), counts.files);

    const Json list = Json::parse(build.documents().libraries)["libraries"];
    std::set<std::string> platforms, classifiers;
    int undigested = 0;
    for (const Json& entry : list) {
        if (entry.contains("platform")) platforms.insert(entry["platform"].get<std::string>());
        // Natives carry their classifier as the last part of the name: in a name ending in
        // ":natives-macos-arm64", the text after the last colon is "natives-macos-arm64".
        const std::string name = entry["name"];
        if (name.find(":natives-") != std::string::npos) {
            classifiers.insert(name.substr(name.rfind(':') + 1));
        } else if (!entry.contains("sha1") && !entry.contains("sha256")) {
            ++undigested;
        }
    }
    // Exactly one ordinary library comes with neither digest in this document, so that the case of
    // a missing digest is covered.
    EXPECT_EQ(undigested, 1);
    EXPECT_TRUE(platforms.contains("osx") && platforms.contains("windows"));
    for (const char* classifier : {"natives-macos", "natives-macos-arm64", "natives-macos-x86_64",
                                   "natives-linux", "natives-windows"}) {
        EXPECT_TRUE(classifiers.contains(classifier)) << classifier;
    }

    // Override paths are encoded segment by segment as encodeURIComponent does.
    std::set<std::string> paths;
    for (const ServedFile& file : build.files()) paths.insert(file.path);
    // Spaces become %20, a plus becomes %2B and Cyrillic letters become their UTF-8 bytes in %XX
    // form, while the slashes between segments stay as they are.
    for (const char* path : {"/override/mods/fabric-api-0.102.0%2B1.21.1.jar",
                             "/override/mods/extras/zelmora-extras-0.3.0.jar",
                             "/override/resourcepacks/Faithful%2032x.zip",
                             "/override/config/zelmora/"
                             "%D0%93%D0%BE%D1%80%D1%8F%D1%87%D0%B8%D0%B5%20%D0%BA%D0%BB%D0%B0%D0%"
                             "B2%D0%B8%D1%88%D0%B8.txt",
                             "/override/shaderpacks/Zelmora%20Shaders.txt", "/override/options.txt",
                             "/public/mods.zip", "/public/jdk-21_macos-aarch64_bin.tar.gz"}) {
        EXPECT_TRUE(paths.contains(path)) << path;
    }

    // -1 means that no asset has been seen yet. With no assets at all it would remain, and the
    // check for 0 below would fail.
    std::int64_t smallest = -1, largest = 0;
    for (const ServedFile& file : build.files()) {
        if (file.kind != FileKind::Asset) continue;
        if (smallest < 0 || file.size < smallest) smallest = file.size;
        largest = std::max(largest, file.size);
    }
    // At least one asset must be empty, which covers downloads of zero bytes.
    EXPECT_EQ(smallest, 0);
    EXPECT_LE(largest, 64 * 1024);
}

TEST(DemoBuildTest, SignedDocumentsVerifyWithTheLaunchersVerifier) {
    const DemoBuild& build = first_build();
    // Parsing and verifying are separate steps: the parser accepts the structure, and
    // verify_manifest() then checks the signatures against the deployment's key.
    const auto manifest = zm_security::parse_file_manifest(build.documents().manifest);
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_TRUE(zm_security::canon::verify_manifest(*manifest, deployment().key));
    // The number at the end follows the revision: 1 here, and 2 for the build that
    // RevisionTwoChangesOnlyTheIntendedFiles makes.
    EXPECT_EQ(manifest->version, build.game_version() + "-zelmora.1");
    ASSERT_TRUE(manifest->client);
    for (const char* section : {"mods", "resourcepacks", "config", "other", "base"}) {
        ASSERT_TRUE(manifest->signatures->find(section)) << section;
    }
    for (const char* archive : {"mods.zip", "resourcepacks.zip", "config.zip", "other.zip"}) {
        EXPECT_TRUE(manifest->zips.contains(archive)) << archive;
    }
    EXPECT_TRUE(manifest->java.contains("jdk-21_macos-x64_bin.tar.gz"));

    const auto index = zm_security::parse_asset_files(build.documents().assets);
    ASSERT_TRUE(index) << index.error().display();
    EXPECT_TRUE(zm_security::canon::verify_asset_index(*index, deployment().key));
    // The index counts names, not objects: 300 names here, though they lead to 299 objects because
    // two names share one.
    EXPECT_EQ(index->objects.size(), kAssetEntries);
}

// The start command is signed like every document, and its template runs the
// stand-in game from the client jar: the real Java starts it from a copy.
TEST(DemoBuildTest, StartCommandRunsTheStandInGameFromTheClientJar) {
    const DemoBuild& build = first_build();
    // ordered_json keeps the keys in document order, where the plain Json type would sort them
    // before the canonical text is made.
    const auto start = nlohmann::ordered_json::parse(build.documents().start);
    ASSERT_TRUE(start.contains("signature"));
    EXPECT_TRUE(
        zm_security::verify_signature(zm_security::canon::canonical_without_signature(start),
                                      start["signature"].get<std::string>(), deployment().key));
    // A missing system gives an empty string instead of an exception, so the search below fails
    // and reports which one it was.
    for (const char* os : {"osx", "linux", "windows"}) {
        const std::string text = start.value(os, "");
        EXPECT_NE(text.find("-cp ${classpath} StandInGame "), std::string::npos) << os;
    }

    const TempDir dir;
    const auto client =
        std::find_if(build.files().begin(), build.files().end(),
                     [](const ServedFile& f) { return f.kind == FileKind::Client; });
    // Stops here if the build has no client jar, because the iterator is dereferenced from now on.
    ASSERT_NE(client, build.files().end());
    write_file(dir / "client.jar", build.served_bytes(*client));
    const auto entries = zip_entries(build.served_bytes(*client));
    ASSERT_TRUE(entries.contains("META-INF/MANIFEST.MF"));
    EXPECT_NE(entries.at("META-INF/MANIFEST.MF").find("Main-Class: StandInGame"),
              std::string::npos);

    // The child's working directory must exist before it starts, and it is where its record file
    // is looked for afterwards.
    fs::create_directories(dir / "game");
    zm_platform::ChildSpec spec;
    spec.program = zm_test::standin::real_java().string();
    // The class is named on the command line, as in the signed template, so this run doesn't
    // depend on the jar's Main-Class entry; that was checked above.
    spec.args = {"-cp", (dir / "client.jar").string(), "StandInGame", "--username", "Demo"};
    spec.working_dir = (dir / "game").string();
    auto pid = zm_platform::spawn_child(spec);
    ASSERT_TRUE(pid) << pid.error().text();
    const auto status = zm_platform::wait_child(*pid);
    ASSERT_TRUE(status);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // Finding both words side by side in the record shows that the arguments reached the game
    // unchanged and in order.
    EXPECT_NE(read_file(dir / "game/standin-record.json").find(R"("--username", "Demo")"),
              std::string::npos);
}

TEST(DemoBuildTest, LaunchTokenAnswersPostOnly) {
    FixtureServer server;
    first_build().serve(server);
    const std::string url = first_build().api_base() + "/api/launch-token";
    // Sends one request and returns its status and body; a failed transfer gives status 0, which
    // matches neither expected code.
    const auto request = [&](bool post) {
        CURL* easy = curl_easy_init();
        std::string body;
        const std::string connect_to = server.connect_to();
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(
            curl_slist_append(nullptr, connect_to.c_str()), curl_slist_free_all);
        const std::string ca = test_ca_file().string();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, list.get());
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        // Setting a body is what turns the request into a POST; without it curl sends a GET. curl
        // doesn't copy this text, which is fine for a literal.
        if (post) curl_easy_setopt(easy, CURLOPT_POSTFIELDS, R"({"uuid":"u","username":"n"})");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        long code = 0;
        if (curl_easy_perform(easy) == CURLE_OK)
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_cleanup(easy);
        return std::pair{code, body};
    };
    const auto [post_status, post_body] = request(true);
    EXPECT_EQ(post_status, 200);
    EXPECT_EQ(Json::parse(post_body).value("token", ""), kLaunchToken);
    // 405 is HTTP's "Method Not Allowed": the address exists, but a GET gets no token from it.
    EXPECT_EQ(request(false).first, 405);
}

// The game's Server List Ping as the launcher speaks it: the handshake and the
// status request in one write (the bytes of 127.0.0.1:25565), then a ping.
TEST(StatusResponderTest, AnswersTheStatusRequestAndThePing) {
    const StatusResponder responder(
        {.version_name = "1.21.1", .players_online = 7, .players_max = 100, .description = "Demo"});
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(responder.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The length is given because the bytes include zeros, at which a plain C string would end.
    // The literal is split because a hex escape takes in all hex digits after it: joined to the
    // address, \x09 would swallow its "127".
    const std::string request(
        "\x13\x00\xFF\xFF\xFF\xFF\x0F\x09"
        "127.0.0.1"
        "\x63\xDD\x01\x01\x00",
        22);
    // Split for the same reason: A to F are hex digits and would be read as part of \x01.
    const std::string ping(
        "\x09\x01"
        "ABCDEFGH",
        10);
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), 22);

    // Built from the same values as the responder's, so the expected packet follows any change in
    // how the JSON is written.
    const std::string text = StatusResponder::status_json(
        {.version_name = "1.21.1", .players_online = 7, .players_max = 100, .description = "Demo"});
    // Length, id 0, text length (one byte each for this size), text.
    ASSERT_LT(text.size() + 2, 128u);
    // The first length counts the id byte and the text's own length byte as well as the text: a
    // text of 100 bytes gives 102, 0, 100 and then the text. One byte for a length works only
    // below 128, hence the check above.
    const std::string packet = std::string(1, static_cast<char>(text.size() + 2)) + '\0' +
                               static_cast<char>(text.size()) + text;
    std::string answer;
    char chunk[512];
    // TCP may deliver the packet in pieces, so reading goes on until enough bytes have come. A
    // closed connection or an error ends the test instead of looping forever.
    while (answer.size() < packet.size()) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(answer, packet);
    const auto status = Json::parse(text);
    EXPECT_EQ(status["players"]["online"], 7);
    EXPECT_EQ(status["description"]["text"], "Demo");

    // Sent after the status has been read in full, so the two answers can't run together in one
    // read.
    ASSERT_EQ(::send(fd, ping.data(), ping.size(), 0), 10);
    std::string pong;
    // Reads until the other side closes, so this also tests that the responder hangs up after the
    // ping.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        pong.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(pong, ping);  // echoed, then the connection closes
    ::close(fd);
}

// Walks the documents as the sync does and fetches every file they name, from
// its host and from the mirror where the host has one: each must match the
// signed digests and sizes.
TEST(DemoBuildTest, EveryServedFileMatchesTheSignedDocuments) {
    const DemoBuild& build = first_build();
    FixtureServer server;
    build.serve(server);
    const std::string base = build.api_base();
    // The documents are taken over HTTPS and not from the build object, so what gets checked is
    // what a client would receive.
    const auto manifest_reply = fetch(server, base + "/meta/manifest");
    const auto assets_reply = fetch(server, base + "/meta/assets");
    const auto list_reply = fetch(server, base + "/meta/libraries");
    const auto client_reply = fetch(server, base + "/meta/client");
    ASSERT_EQ(manifest_reply.status, 200);
    const auto manifest = zm_security::parse_file_manifest(manifest_reply.body);
    const auto index = zm_security::parse_asset_files(assets_reply.body);
    ASSERT_TRUE(manifest && index);
    // Verified before any digest is taken from them, because the rest of the test treats these
    // digests as the truth.
    ASSERT_TRUE(zm_security::canon::verify_manifest(*manifest, deployment().key));
    ASSERT_TRUE(zm_security::canon::verify_asset_index(*index, deployment().key));

    // URL → the signed digest (SHA-256 when given, else SHA-1) and size.
    struct Expected {
        std::string digest;
        std::int64_t size;
    };
    std::map<std::string, Expected> expected;
    // Takes any entry type that has the two optional digests. An empty SHA-256 counts as absent,
    // and with neither digest the result is empty, which no file can match.
    const auto signed_digest = [](const auto& entry) {
        return entry.sha256 && !entry.sha256->empty() ? *entry.sha256 : entry.sha1.value_or("");
    };
    // The address comes from the client document, but the digest and size come from the signed
    // manifest.
    const Json client = Json::parse(client_reply.body)["client"];
    expected[client["url"].get<std::string>()] = {signed_digest(*manifest->client),
                                                  manifest->client->size};
    const Json list = Json::parse(list_reply.body)["libraries"];
    for (const Json& entry : list) {
        const std::string name = entry["name"], file_name = entry["fileName"];
        const bool natives = name.find(":natives-") != std::string::npos;
        // Natives and ordinary libraries are separate sections of the manifest, so the entry has
        // to be looked up in the one that fits its name.
        const auto* signed_entry =
            (natives ? manifest->natives : manifest->libraries).find(file_name);
        ASSERT_NE(signed_entry, nullptr) << file_name;
        expected[entry["url"].get<std::string>()] = {signed_digest(*signed_entry),
                                                     signed_entry->size};
    }
    for (const auto& [name, object] : index->objects) {
        const std::string& hash = *object.hash;
        // Objects are stored under the first two digits of their hash: one starting with "ab12"
        // lies at "ab/ab12...". Two names with the same hash give the same URL and fall together
        // in the map, which keeps its size equal to the number of served files.
        expected[build.asset_base() + hash.substr(0, 2) + "/" + hash] = {hash, object.size};
    }
    // The "other" files sit directly under /override/, while the remaining sections have a folder
    // of their own.
    const std::pair<const char*, const zm_security::OrderedMap<zm_security::FileEntry>*>
        sections[] = {{"/override/mods/", &manifest->mods},
                      {"/override/resourcepacks/", &manifest->resourcepacks},
                      {"/override/config/", &manifest->config},
                      {"/override/", &manifest->other}};
    for (const auto& [prefix, files] : sections) {
        for (const auto& [key, entry] : *files) {
            std::string path;
            // Encodes between the slashes so that the slashes survive. For "extras/a b.jar" the
            // first pass takes "extras" and adds "/", the second starts at 7, finds no slash and
            // adds "a%20b.jar".
            for (std::size_t start = 0;;) {
                const std::size_t slash = key.find('/', start);
                // With no slash left, `slash` is npos and the length is far beyond the end, so
                // substr() takes the whole rest.
                path += zm_security::url::percent_encode(key.substr(start, slash - start),
                                                         zm_security::url::EncodeSet::Component);
                if (slash == std::string::npos) break;
                path += '/';
                start = slash + 1;
            }
            expected[base + prefix + path] = {*entry.sha256, entry.size};
        }
    }
    for (const auto& [name, entry] : manifest->zips) {
        // The manifest gives these addresses as paths, so the host is put in front.
        expected[base + *entry.url] = {*entry.sha256, entry.size};
    }
    for (const auto& [name, entry] : manifest->java) {
        expected[base + "/public/" + name] = {*entry.sha256, entry.size};
    }
    // The length tells which digest was signed: 64 hex digits mean SHA-256, anything else is
    // compared as SHA-1. The size has to agree too.
    const auto matches = [](const std::string& body, const Expected& want) {
        const std::string digest = want.digest.size() == 64 ? sha256(body) : sha1(body);
        return digest == want.digest && static_cast<std::int64_t>(body.size()) == want.size;
    };

    // Every file the build serves is one the documents name, with their digest.
    ASSERT_EQ(expected.size(), build.files().size());
    // The counts are equal and each served URL is looked up among the expected ones, so no file is
    // served that the documents leave out.
    for (const ServedFile& file : build.files()) {
        ASSERT_TRUE(expected.contains(file.url)) << file.url;
        ASSERT_TRUE(matches(build.served_bytes(file), expected.at(file.url))) << file.url;
    }

    // Through the peer, from the host and from the mirror: every file but the
    // bulk of the uniform asset objects (each small answer costs the peer ~40 ms).
    const auto compiled = zm_build::compiled_deployment();
    const std::vector<std::string> mirrored_hosts(compiled.mirrored_hosts.begin(),
                                                  compiled.mirrored_hosts.end());
    std::vector<std::string> urls;
    // Runs in step with `urls`: entry i is what reply i must match. The pointers stay valid
    // because `expected` isn't changed any more.
    std::vector<const Expected*> wanted;
    std::size_t assets = 0;
    for (const auto& [url, want] : expected) {
        // Placed before the skip below, so the address policy is checked for the assets that are
        // not fetched as well.
        ASSERT_TRUE(zm_security::check_download_url(url, deployment().domains)) << url;
        const bool asset = url.starts_with(build.asset_base());
        // The counter moves only for assets with content, so empty ones are always fetched. Of 298
        // others, six would be taken: numbers 1, 51, 101, 151, 201 and 251.
        if (asset && want.size > 0 && assets++ % 50 != 0) continue;
        urls.push_back(url);
        wanted.push_back(&want);
        // A file on a mirrored host is requested a second time from the mirror and held to the
        // same digest and size.
        if (const auto mirror = zm_net::download::mirror_url(base, url, mirrored_hosts)) {
            urls.push_back(mirror->second);
            wanted.push_back(&want);
        }
    }
    const std::vector<Fetched> replies = fetch_all_settled(server, urls);
    // Counts the mirror replies, so the test can't pass with the mirror left out: more than 300 /
    // 10 = 30 are required.
    std::size_t mirrored = 0;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        ASSERT_EQ(replies[i].status, 200) << urls[i];
        EXPECT_TRUE(matches(replies[i].body, *wanted[i])) << urls[i];
        mirrored += urls[i].find("/mirror/") != std::string::npos;
    }
    // The client jar, the vendor's libraries and natives, and the asset objects.
    EXPECT_GT(mirrored, kAssetEntries / 10);
}

// --- The tree a sync leaves -----------------------------------------------------

TEST(DemoBuildTest, ExpectedTreeFollowsTheSyncsNamingAndSelection) {
    const DemoBuild& build = first_build();
    const ExpectedTree x64 = build.expected_tree({.arch = "x86_64"});
    // Differs from the first tree in the processor and in leaving Java out, so the checks below
    // can tell the two effects apart.
    const ExpectedTree arm = build.expected_tree({.arch = "arm64", .java = false});

    for (const char* path :
         {"client/client.jar", "client/version.json", ".game_version",
          "libraries/ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar",
          "natives/libjcocoa.dylib", "natives/libglfw.dylib", "natives/.natives-manifest",
          "assets/indexes/index.json", "game/mods/zm_fabric-api-0.102.0+1.21.1.jar",
          "game/mods/zm_emotes-2.1.0.jar", "game/mods/extras/zm_zelmora-extras-0.3.0.jar",
          "game/resourcepacks/zm_Faithful 32x.zip", "game/config/zelmora/Горячие клавиши.txt",
          "game/options.txt", "game/shaderpacks/Zelmora Shaders.txt"}) {
        // Paths that depend on neither option must be in both trees. The names are the decoded
        // ones, with real spaces and Cyrillic letters, and mods and resource packs carry the zm_
        // prefix on the file name, not on the folder.
        EXPECT_TRUE(x64.contains(path)) << path;
        EXPECT_TRUE(arm.contains(path)) << path;
    }
    EXPECT_TRUE(x64.contains("java/bin/java"));
    EXPECT_FALSE(arm.contains("java/bin/java"));
    // Each processor unpacks its own build of a library.
    EXPECT_NE(x64.at("natives/libglfw.dylib"), arm.at("natives/libglfw.dylib"));
    // The counterpart to the line above: this library's content doesn't depend on the processor.
    EXPECT_EQ(x64.at("natives/libjcocoa.dylib"), arm.at("natives/libjcocoa.dylib"));
    // The file holds the bare version text, so even an added line break would change the digest.
    EXPECT_EQ(x64.at(".game_version").sha1, sha1(build.game_version()));

    for (const auto& [path, file] : x64) {
        if (path.starts_with("natives/")) {
            // A Mac's natives folder may hold nothing but .dylib files and the list of them; a
            // file for another system here would mean a wrong selection.
            EXPECT_TRUE(path.ends_with(".dylib") || path == "natives/.natives-manifest") << path;
        }
        // The prefix must not be put on twice.
        EXPECT_FALSE(path.starts_with("game/mods/zm_zm_")) << path;
        EXPECT_EQ(path.find("winhooks"), std::string::npos) << path;  // a Windows-only library
    }

    // The two folders are set independently: "elsewhere" is not placed under "data". Moving them
    // changes the paths but not the number of files.
    const ExpectedTree moved = build.expected_tree({.data_dir = "data", .game_dir = "elsewhere"});
    EXPECT_EQ(moved.size(), x64.size());
    EXPECT_TRUE(moved.contains("data/client/client.jar"));
    EXPECT_TRUE(moved.contains("elsewhere/mods/zm_emotes-2.1.0.jar"));
}

TEST(DemoBuildTest, WrittenTreeScansBackToTheExpectedTreeWithoutMarkers) {
    const DemoBuild& build = first_build();
    // Here the game folder lies inside the data folder, so a scan that walked both without care
    // would count the game files twice or under the wrong name.
    const TreeLayout layout{.data_dir = "data", .game_dir = "data/game"};
    TempDir dir;
    ASSERT_TRUE(build.write_synced_tree(dir.path(), layout));
    for (const char* marker :
         {"data/.hash_cache.json", "data/.integrity_last_check", "data/natives/.macos-signed",
          "data/java/.launcher-installed", "data/client/.version_json_source"}) {
        // Written after the tree, as files the expected tree doesn't know. The scan has to leave
        // them out, or the comparison below would fail.
        write_file(dir / marker, "time-dependent");
    }
    const auto scanned = scan_tree(dir.path(), layout);
    ASSERT_TRUE(scanned) << scanned.error().display();
    EXPECT_EQ(*scanned, build.expected_tree(layout));
    // The comparison above rests on content, so the permission to execute needs a check of its own
    // on disk.
    EXPECT_NE(fs::status(dir / "data/java/bin/java").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // Unlike the markers, an unknown mod has to show up: the scan reports what is on disk and
    // doesn't filter by what was expected.
    write_file(dir / "data/game/mods/foreign.jar", "x");
    const auto with_foreign = scan_tree(dir.path(), layout);
    ASSERT_TRUE(with_foreign);
    EXPECT_TRUE(with_foreign->contains("data/game/mods/foreign.jar"));
}

// The tree is checked against the archives the sync unpacks, read here with
// other readers than the generator's writers.
TEST(DemoBuildTest, ArchivesHoldWhatTheTreeExpects) {
    const DemoBuild& build = first_build();
    const ExpectedTree tree = build.expected_tree();
    // Matches on a part of the key, so "macos-x64" finds "jdk-21_macos-x64_bin.tar.gz". The first
    // match wins, so the text must be specific enough for its kind.
    const auto find = [&build](FileKind kind, std::string_view key) -> const ServedFile* {
        for (const ServedFile& file : build.files()) {
            if (file.kind == kind && file.key.find(key) != std::string::npos) return &file;
        }
        return nullptr;
    };
    const auto as_expected = [](const std::string& bytes) {
        // Puts archive content into the form the tree uses, so both sides can be compared with ==.
        return ExpectedFile{sha1(bytes), static_cast<std::int64_t>(bytes.size())};
    };

    const auto client = zip_entries(build.served_bytes(*find(FileKind::Client, "client.jar")));
    ASSERT_TRUE(client.contains("version.json"));
    EXPECT_EQ(as_expected(client.at("version.json")), tree.at("client/version.json"));
    EXPECT_EQ(Json::parse(client.at("version.json"))["id"], build.game_version());

    // Natives: the dynamic libraries of the jars a x86-64 Mac selects.
    ExpectedTree natives;
    for (const ServedFile& file : build.files()) {
        if (file.kind != FileKind::Native) continue;
        // Accepts jars for x86-64 Macs and for Macs in general. A name ending in
        // "-natives-macos-arm64.jar" fits neither ending and is passed over.
        if (!file.key.ends_with("-natives-macos-x86_64.jar") &&
            !file.key.ends_with("-natives-macos.jar")) {
            continue;
        }
        for (const auto& [name, bytes] : zip_entries(build.served_bytes(file))) {
            if (!name.ends_with(".dylib")) continue;
            // Folders inside the jar are dropped: "a/b/libx.dylib" becomes "natives/libx.dylib".
            // For a name without a slash, rfind() gives npos, npos + 1 wraps to 0, and the whole
            // name is kept.
            natives["natives/" + name.substr(name.rfind('/') + 1)] = as_expected(bytes);
        }
    }
    ExpectedTree tree_natives;
    for (const auto& [path, file] : tree) {
        // The "lib" in the prefix leaves out natives/.natives-manifest, which comes from no jar.
        if (path.starts_with("natives/lib")) tree_natives[path] = file;
    }
    EXPECT_EQ(natives, tree_natives);

    // Section archives: the same files as the single downloads, under the same keys.
    const auto manifest = zm_security::parse_file_manifest(build.documents().manifest);
    ASSERT_TRUE(manifest);
    const std::pair<const char*, const zm_security::OrderedMap<zm_security::FileEntry>*>
        sections[] = {{"mods.zip", &manifest->mods},
                      {"resourcepacks.zip", &manifest->resourcepacks},
                      {"config.zip", &manifest->config},
                      {"other.zip", &manifest->other}};
    for (const auto& [archive, files] : sections) {
        const auto entries =
            zip_entries(build.served_bytes(*find(FileKind::SectionArchive, archive)));
        // With equal counts and each manifest key found in the archive, the two hold the same
        // names and the archive has no extra file.
        ASSERT_EQ(entries.size(), files->size()) << archive;
        for (const auto& [key, entry] : *files) {
            ASSERT_TRUE(entries.contains(key)) << archive << ": " << key;
            // Measured against the signed digest of the single file, so both ways of getting a
            // file must give the same bytes.
            EXPECT_EQ(sha256(entries.at(key)), *entry.sha256) << key;
        }
    }

    // The runtime: a macOS bundle whose Contents/Home becomes java/.
    const auto runtime =
        tar_gz_files(build.served_bytes(*find(FileKind::JavaArchive, "macos-x64")));
    // Everything the tree has under java/ is expected below this folder of the archive.
    const std::string home = "jdk-21.0.5.jdk/Contents/Home/";
    ASSERT_TRUE(runtime.contains(home + "bin/java"));
    EXPECT_EQ(runtime.at(home + "bin/java").mode, 0755);
    for (const auto& [path, file] : tree) {
        if (!path.starts_with("java/")) continue;
        // substr(5) cuts off "java/": "java/bin/java" is looked up as "bin/java" under the Home
        // folder. The archive may hold more than the tree; only the tree's files are required.
        ASSERT_TRUE(runtime.contains(home + path.substr(5))) << path;
        EXPECT_EQ(as_expected(runtime.at(home + path.substr(5)).bytes), file) << path;
    }
}

// --- Revisions and faults ---------------------------------------------------------

TEST(DemoBuildTest, RevisionTwoChangesOnlyTheIntendedFiles) {
    const ExpectedTree first = first_build().expected_tree();
    const std::string library = "libraries/com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar";
    // One way of making revision 2, with the exact set of paths that may differ from revision 1.
    struct Case {
        bool change_game_version;
        std::set<std::string> changed;  // the same path with other content
    };
    // A new game version also changes version.json and .game_version. The client jar, one library
    // and the asset index change in both cases.
    const Case cases[] = {
        {true,
         {"client/client.jar", "client/version.json", ".game_version", library,
          "assets/indexes/index.json"}},
        {false, {"client/client.jar", library, "assets/indexes/index.json"}},
    };
    for (const Case& c : cases) {
        const DemoBuild next =
            generate({.revision = 2, .change_game_version = c.change_game_version});
        const ExpectedTree second = next.expected_tree();
        // Sorts the differences by kind. An asset object is named by its hash, so new content
        // shows up as one path added and another removed, not as a change.
        std::set<std::string> changed, added, removed;
        for (const auto& [path, file] : second) {
            if (!first.contains(path)) {
                added.insert(path);
            } else if (first.at(path) != file) {
                changed.insert(path);
            }
        }
        for (const auto& [path, file] : first) {
            if (!second.contains(path)) removed.insert(path);
        }
        // Compared as whole sets, so a path that changes without being listed fails just like a
        // listed one that stays the same.
        EXPECT_EQ(changed, c.changed) << c.change_game_version;
        // Five asset objects were replaced by five others.
        EXPECT_EQ(added.size(), 5u);
        EXPECT_EQ(removed.size(), 5u);
        for (const auto& path : added) EXPECT_TRUE(path.starts_with("assets/objects/")) << path;
        for (const auto& path : removed) EXPECT_TRUE(path.starts_with("assets/objects/")) << path;
        // The version must differ exactly when the option asked for it.
        EXPECT_EQ(next.game_version() != first_build().game_version(), c.change_game_version);

        const auto manifest = zm_security::parse_file_manifest(next.documents().manifest);
        ASSERT_TRUE(manifest);
        EXPECT_TRUE(zm_security::canon::verify_manifest(*manifest, deployment().key));
        EXPECT_EQ(manifest->version, next.game_version() + "-zelmora.2");
    }
}

// Each fault must be visible where it belongs and nowhere else: the table checks the fault itself,
// and the loop below compares the rest with the sound build.
TEST(DemoBuildTest, EachFaultShowsItsFault) {
    using Check = std::function<void(const DemoBuild&)>;
    // EXPECT and not ASSERT, because ASSERT returns from the function without a value and this
    // lambda has to return one.
    const auto manifest_of = [](const DemoBuild& build) {
        auto manifest = zm_security::parse_file_manifest(build.documents().manifest);
        EXPECT_TRUE(manifest);
        return *manifest;
    };
    // Returns the SHA-1 the build claims for the faulty file, then the one its served bytes really
    // have. The file is found by kind and by the key that fault_subject() names.
    const auto served_digest_of = [](const DemoBuild& build, FileKind kind) {
        for (const ServedFile& file : build.files()) {
            if (file.kind == kind && file.key == build.fault_subject()) {
                return std::pair{file.sha1, sha1(build.served_bytes(file))};
            }
        }
        ADD_FAILURE() << "no file " << build.fault_subject();
        return std::pair<std::string, std::string>{};
    };
    const std::pair<Fault, Check> cases[] = {
        {Fault::LibraryNotInManifest,
         [&](const DemoBuild& build) {
             // The signatures stay valid here. The fault is that the library list names a file the
             // signed manifest doesn't know.
             const auto manifest = manifest_of(build);
             EXPECT_TRUE(zm_security::canon::verify_manifest(manifest, deployment().key));
             EXPECT_FALSE(manifest.libraries.contains(build.fault_subject()));
             EXPECT_NE(build.documents().libraries.find(build.fault_subject()), std::string::npos);
         }},
        {Fault::BadSectionSignature,
         [&](const DemoBuild& build) {
             const auto verified =
                 zm_security::canon::verify_manifest(manifest_of(build), deployment().key);
             ASSERT_FALSE(verified);
             // The message names the section, so this also shows that it is the config signature
             // that was refused and not an earlier one.
             EXPECT_EQ(verified.error().display(),
                       "Недействительная подпись раздела манифеста 'config'");
         }},
        {Fault::TamperedAssetIndex,
         [&](const DemoBuild& build) {
             // The index must still parse, so the fault reaches the signature check and isn't
             // caught as bad syntax.
             const auto index = zm_security::parse_asset_files(build.documents().assets);
             ASSERT_TRUE(index);
             EXPECT_FALSE(zm_security::canon::verify_asset_index(*index, deployment().key));
             EXPECT_TRUE(index->objects.contains(build.fault_subject()));
         }},
        {Fault::WrongDigest,
         [&](const DemoBuild& build) {
             // The signed documents are in order; it is the served bytes that don't match them,
             // which shows only after the download.
             EXPECT_TRUE(zm_security::canon::verify_manifest(manifest_of(build), deployment().key));
             const auto [claimed, served] = served_digest_of(build, FileKind::Library);
             EXPECT_NE(claimed, served);
         }},
        {Fault::WrongAssetDigest,
         [&](const DemoBuild& build) {
             const auto [claimed, served] = served_digest_of(build, FileKind::Asset);
             // An asset's key is its hash, so the claimed digest and the fault's subject are the
             // same text.
             EXPECT_EQ(claimed, build.fault_subject());
             EXPECT_NE(claimed, served);
         }},
    };
    const DemoBuild& sound = first_build();
    for (const auto& [fault, check] : cases) {
        // Adds the fault's name to any failure reported in this round of the loop, including those
        // from the check functions.
        SCOPED_TRACE(std::string(fault_name(fault)));
        const DemoBuild build = generate({.fault = fault});
        EXPECT_FALSE(build.fault_subject().empty());
        check(build);
        // Everything else stays as in the sound build.
        ASSERT_EQ(build.files().size(), sound.files().size());
        int differing = 0;
        for (std::size_t i = 0; i < build.files().size(); ++i) {
            // Adds 1 for each file whose bytes differ from the file at the same place in the sound
            // build, which works because both builds list their files in the same order.
            differing +=
                build.served_bytes(build.files()[i]) != sound.served_bytes(sound.files()[i]);
        }
        // Two faults spoil the bytes of a single file. The others change only documents, so all
        // served files must be equal.
        const bool spoils_bytes = fault == Fault::WrongDigest || fault == Fault::WrongAssetDigest;
        EXPECT_EQ(differing, spoils_bytes ? 1 : 0);
        EXPECT_EQ(build.documents().libraries, sound.documents().libraries);
    }
    EXPECT_TRUE(sound.fault_subject().empty());
}

// --- Saving and serving -------------------------------------------------------------

TEST(DemoBuildTest, SaveKeepsAMatchingTreeAndReplacesAnyOther) {
    const DemoBuild& build = first_build();
    TempDir dir;
    const fs::path root = dir / "build";
    const fs::path manifest = root / "launcher.zelmora.test/meta/manifest";
    // save() gives true when it wrote the tree and false when the one on disk already matched. An
    // error is a third outcome, tested at the end.
    EXPECT_EQ(build.save(root), true);
    EXPECT_EQ(read_file(manifest), build.documents().manifest);
    // On disk the file has its decoded name, although its URL is percent-encoded.
    EXPECT_TRUE(
        fs::exists(root / "launcher.zelmora.test/override/config/zelmora/Горячие клавиши.txt"));
    EXPECT_EQ(build.save(root), false);

    // substr(1) removes the leading slash. With it the path would be absolute, and joining with
    // "/" would discard everything before it.
    const fs::path jar =
        root / "piston-meta.mojang.test" / fs::path(build.files().front().path.substr(1));
    // Cutting one file short must be enough for the next save() to notice and write the tree
    // again, to its full size.
    fs::resize_file(jar, 10);
    EXPECT_EQ(build.save(root), true);
    EXPECT_EQ(fs::file_size(jar), static_cast<std::uintmax_t>(build.files().front().size));

    const DemoBuild next = generate({.revision = 2});
    EXPECT_EQ(next.save(root), true);
    EXPECT_FALSE(fs::exists(jar));  // the first revision's client jar is gone

    // A folder with files that save() didn't put there must be refused and left untouched, so a
    // mistyped path can't cost anyone their data.
    fs::create_directories(dir / "foreign");
    write_file(dir / "foreign/keep.txt", "mine");
    const auto refused = build.save(dir / "foreign");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DemoError::Kind::Io);
    EXPECT_EQ(read_file(dir / "foreign/keep.txt"), "mine");
}

// Starts the server as a separate process, reads its port from its output, fetches one document
// and stops it with a signal.
TEST(DemoBuildTest, DemoServerServesTheBuildUntilStopped) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, standard output becomes the pipe before the server program replaces the
    // process. If that fails, _exit(127) ends the child at once, without running the rest of the
    // tests or the parent's exit handlers a second time.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(ZM_DEMO_SERVER, ZM_DEMO_SERVER, "--seed", "3", "--revision", "2", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The server's first line is its port. The parent has closed its own writing end, so if the
    // child dies early the read ends instead of waiting forever, and the line stays empty.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    ASSERT_FALSE(line.empty());
    const int port = std::stoi(line);

    // A client of our own that reaches the child's port under the real names.
    CURL* easy = curl_easy_init();
    std::string body;
    // The empty host and port before the address match any URL, so whatever name is asked for, the
    // connection goes to the child.
    const std::string connect_to = "::127.0.0.1:" + std::to_string(port);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(
        curl_slist_append(nullptr, connect_to.c_str()), curl_slist_free_all);
    const std::string ca = test_ca_file().string();
    // Made with the seed and revision given to the child, so the two processes must arrive at the
    // same manifest independently.
    const DemoBuild expected = generate({.seed = 3, .revision = 2});
    const std::string url = expected.api_base() + "/meta/manifest";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, list.get());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    EXPECT_EQ(code, CURLE_OK);
    EXPECT_EQ(body, expected.documents().manifest);

    ::kill(pid, SIGTERM);
    // The signal must lead to an orderly exit with code 0. A server killed outright by SIGTERM
    // would fail WIFEXITED.
    int status = 0;
    // Waits for the child to end and collects it, so no process is left behind.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace zm_test::demo
