/*
 * Builds the demo add-ons, signs the list that names them and registers list and jars on the API
 * host. serve_addons ties the steps together: addon_list_json turns the add-ons into the signed
 * body, and addon_download_path gives the route for a jar's bytes. The list keeps file names as
 * given while routes drop the folder part, so a client must derive the route from a listed name by
 * the same rule.
 */
#include "zm_test/demo/addons.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "catalog.h"
#include "content.h"
#include "zm_test/fixture_server.h"
#include "zm_test/signer.h"

namespace zm_test::demo {

namespace {

using Json = nlohmann::ordered_json;

// "mods/a.jar" and "a.jar" both give "a.jar", so jars with different bytes need different base
// names to get routes of their own.
std::string base_name(const std::string& file_name) {
    const auto slash = file_name.rfind('/');
    return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

std::string listed_digest(const AddonJar& jar) {
    std::string digest = sha256_hex(jar.bytes);
    if (jar.upper_case_digest) {
        // Shifts only a to f, so digits stay and the digest keeps its value: "9af0" becomes
        // "9AF0".
        for (char& c : digest) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    return digest;
}

}  // namespace

std::string addon_jar_bytes(const std::string& label, std::size_t size) {
    Stream stream(7, "addon " + label);
    // A ZIP's local-header signature first, as a jar has.
    std::string bytes = "PK\x03\x04";
    bytes += stream.bytes(size > 4 ? size - 4 : 0);
    // Matters for sizes below 4, where it cuts the signature: 2 leaves "PK" and 0 an empty string.
    bytes.resize(size);
    return bytes;
}

std::vector<DemoAddon> demo_addons() {
    // Two add-ons hold copies of this jar, so serve_addons registers its path twice, with equal
    // bytes.
    const AddonJar shared{"sodium-demo.jar", addon_jar_bytes("sodium", 24 * 1024)};
    return {
        {"shaders",
         "Шейдеры",
         "Красивое освещение и тени.",
         "Zelmora",
         {"графика"},
         {{"iris-demo.jar", addon_jar_bytes("iris", 48 * 1024)}, shared}},
        {"minimap",
         "Миникарта",
         "Карта в углу экрана.",
         "Zelmora",
         {"интерфейс", "карта"},
         {{"minimap-demo.jar", addon_jar_bytes("minimap", 16 * 1024)}}},
        {"performance",
         "Производительность",
         "Больше кадров в секунду.",
         "Zelmora",
         {"оптимизация"},
         {shared, {"лучший мод.jar", addon_jar_bytes("best", 8 * 1024)}}},
    };
}

std::string addon_download_path(const std::string& file_name) {
    std::string path = "/api/addons/download/";
    for (const char c : base_name(file_name)) {
        // The cast keeps UTF-8 bytes above 127 from being negative where char is signed. Bytes are
        // encoded one by one: a blank becomes "%20", the two-byte "л" becomes "%D0%BB".
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') ||
                          std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
        path += kept ? std::string(1, c) : fmt::format("%{:02X}", byte);
    }
    return path;
}

std::string addon_list_json(const std::vector<DemoAddon>& addons, bool other_key) {
    Json list = Json::array();
    for (const auto& addon : addons) {
        Json files = Json::array();
        for (const auto& jar : addon.jars) {
            Json file = {{"fileName", jar.file_name}};
            if (jar.listed_digest) file["sha256"] = listed_digest(jar);
            file["size"] = jar.bytes.size();
            files.push_back(std::move(file));
        }
        list.push_back({{"slug", addon.slug},
                        {"name", addon.name},
                        {"description", addon.description},
                        {"author", addon.author},
                        {"files", std::move(files)},
                        {"tags", addon.tags}});
    }
    Json document = {{"addons", std::move(list)}};
    const Signer signer = other_key ? Signer::other_key() : Signer();
    // The result is looked at only for an error; the signature lands in the document itself, so
    // the dump has to come after this.
    if (auto signed_ = signer.sign_document(SignedKind::Addons, document); !signed_) {
        throw std::runtime_error("the add-on list could not be signed: " + signed_.error());
    }
    return document.dump();
}

void serve_addons(FixtureServer& server, const std::vector<DemoAddon>& addons) {
    const std::string& api = hosts().api;
    server.add_json(api, "/api/addons", addon_list_json(addons));
    for (const auto& addon : addons) {
        for (const auto& jar : addon.jars) {
            server.add_file(api, addon_download_path(jar.file_name), jar.bytes);
        }
    }
}

}  // namespace zm_test::demo
