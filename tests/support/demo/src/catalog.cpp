/*
 * Works out the hosts from the build configuration and gathers the results of the separate makers
 * into one Catalog. The first maker that fails ends the work, and its error is passed on
 * unchanged.
 */
#include "catalog.h"

#include "zm_build/build_config.h"
#include "zm_security/url.h"

namespace zm_test::demo {

const Hosts& hosts() {
    // Computed once, on first use, and shared by all callers afterwards.
    static const Hosts configured = [] {
        Hosts h;
        const auto api = zm_security::url::parse(zm_build::kApiBaseUrl);
        h.api = api ? api->host_text() : std::string();
        // The hosts are picked by position, so reordering the configured lists changes which host
        // serves what.
        h.versions = std::string(zm_build::kMirroredHosts[0]);
        h.libraries = std::string(zm_build::kMirroredHosts[1]);
        h.assets = std::string(zm_build::kMirroredHosts[2]);
        h.loader = "maven." + std::string(zm_build::kAllowedDownloadDomains[3]);
        return h;
    }();
    return configured;
}

std::string revised_label(const std::string& label, bool changed) {
    // For example, "client" becomes "client@2". The label seeds a file's byte stream, so the
    // suffix gives the file different bytes.
    return changed ? label + "@2" : label;
}

std::expected<Catalog, DemoError> make_catalog(const BuildOptions& options) {
    Catalog catalog;
    auto client = make_client(options);
    if (!client) return std::unexpected(client.error());
    catalog.client = std::move(*client);
    auto libraries = make_libraries(options);
    if (!libraries) return std::unexpected(libraries.error());
    catalog.libraries = std::move(*libraries);
    catalog.assets = make_assets(options);
    auto sections = make_sections(options);
    if (!sections) return std::unexpected(sections.error());
    catalog.sections = std::move(*sections);
    auto java = make_java(options);
    if (!java) return std::unexpected(java.error());
    catalog.java = std::move(*java);
    return catalog;
}

}  // namespace zm_test::demo
