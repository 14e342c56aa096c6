/*
 * Chooses the game server address. Online, it fetches the region lists in parallel, drops those
 * whose signature fails, merges the rest and takes the address with the quickest TCP connect. When
 * that leaves no candidates, or when offline, it falls back to an address already known. Online
 * results go into the ReconnectService, where later selections and the status ping find them.
 */
#include "servers/select.h"

#include <algorithm>
#include <vector>

#include "servers/address.h"
#include "servers/tcp.h"
#include "zm_log/logger.h"
#include "zm_net/api.h"
#include "zm_rt/parallel.h"
#include "zm_rt/task.h"
#include "zm_security/signed_texts.h"

namespace zm_core::servers {

namespace {

// Serves as query values and as labels for the logs. select_server builds its lists in this order,
// so lists[i] belongs to kRegions[i].
constexpr const char* kRegions[] = {"ru", "other"};

// Tries the address remembered in this process, then the cache file, then the deployment's
// default, so there is a result even on a first start without network.
std::string fallback_address(const CoreState& state, const std::optional<std::string>& remembered) {
    if (remembered) {
        zm_log::info("[IPC] Using cached server IP: {}", *remembered);
        return *remembered;
    }
    if (auto cached = read_cached_server_ip(state.dirs.launcher_dir)) {
        zm_log::info("[IPC] Using cached server IP: {}", *cached);
        return *cached;
    }
    zm_log::info("[IPC] Using default server IP: {}", state.deployment.default_server_address);
    return state.deployment.default_server_address;
}

// Verified lists in region order, each new address once at its first place.
std::vector<std::string> candidates_of(
    const std::vector<std::optional<zm_security::ServersResponse>>& lists,
    const zm_security::SigningKey& key) {
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& list = lists[i];
        if (!list || list->servers.empty()) continue;
        // Checked before any entry is used. A list that fails is skipped alone, so the other
        // region can still supply candidates.
        if (!zm_security::canon::verify_server_list(*list, key)) {
            zm_log::warn(
                "[Security] Server list signature INVALID (region {}) — ignoring this response",
                kRegions[i]);
            continue;
        }
        zm_log::info("[Security] Server list signature verified (region {}, {} server(s))",
                     kRegions[i], list->servers.size());
        for (const auto& entry : list->servers) {
            if (!entry.ip) continue;
            // Keeps first-seen order, which choose relies on for ties and for its fallback.
            // Addresses are compared as text, so "a" and "a:25565" count as two candidates.
            if (std::find(candidates.begin(), candidates.end(), *entry.ip) == candidates.end()) {
                candidates.push_back(*entry.ip);
            }
        }
    }
    return candidates;
}

// Needs at least one candidate, since front() on an empty vector is undefined; select_server
// checks this before calling.
zm_rt::Awaitable<std::string> choose(std::vector<std::string> candidates) {
    // A single candidate is returned without a probe, so it may turn out to be unreachable.
    if (candidates.size() == 1) co_return candidates.front();
    const auto ex = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
    std::vector<zm_rt::JoinHandle<std::optional<std::chrono::nanoseconds>>> probes;
    probes.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        auto target = parse_host_port(candidate);
        auto probe = probe_latency(std::move(target.host), target.port);
        // All probes are started before the first join, so the wait is about that of the slowest
        // probe and not the sum of them.
        probes.push_back(zm_rt::spawn(ex, std::move(probe)));
    }
    std::optional<std::size_t> best;
    std::chrono::nanoseconds best_time{};
    for (std::size_t i = 0; i < probes.size(); ++i) {
        auto finished = co_await probes[i].join();
        // The outer test covers a join that gave no value, the inner one a probe that could not
        // connect in time.
        if (!finished || !*finished) continue;
        // The strict comparison keeps the earlier candidate on a tie: times of 40, 25 and 25 ms
        // select index 1.
        if (!best || **finished < best_time) {
            best = i;
            best_time = **finished;
        }
    }
    if (!best) {
        zm_log::warn("[ServerSelect] All servers timed out, using first: {}", candidates.front());
        co_return candidates.front();
    }
    co_return candidates[*best];
}

}  // namespace

std::optional<std::string> last_selected_server(const ReconnectService& reconnect) {
    return reconnect.last_server();
}

// Takes its arguments by value because select_server runs it as a separate task, and the coroutine
// must own what it uses across suspensions.
zm_rt::Awaitable<std::optional<zm_security::ServersResponse>> read_servers_response(
    zm_net::api::ApiClient api, std::string region) {
    zm_net::api::Decoder<zm_security::ServersResponse> decode = [](zm_json::Value value) {
        return zm_security::read_servers(value);
    };
    auto list = co_await zm_net::api::get<zm_security::ServersResponse>(
        api, "/api/servers?region=" + region, kListTimeout, std::move(decode));
    // The reason for the failure is dropped here; candidates_of then skips the region just as it
    // skips an empty list.
    if (!list) co_return std::nullopt;
    co_return std::move(*list);
}

zm_rt::Awaitable<std::optional<std::chrono::nanoseconds>> probe_latency(
    std::string host, std::uint16_t port, std::chrono::steady_clock::duration limit) {
    const auto start = std::chrono::steady_clock::now();
    // The deadline counts from the same start as the measurement, so a returned time is roughly
    // within limit.
    auto socket = co_await tcp::connect_by(std::move(host), port, start + limit);
    if (!socket) co_return std::nullopt;
    // Taken before the close so that closing does not add to the latency.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::error_code ignored;
    (*socket)->close(ignored);
    co_return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

zm_rt::Awaitable<std::string> select_server(std::shared_ptr<const CoreState> state,
                                            std::shared_ptr<ReconnectService> reconnect,
                                            bool offline) {
    // Read before the requests, so the fallback uses the address known when this selection began.
    const auto remembered = last_selected_server(*reconnect);
    if (offline) {
        auto address = fallback_address(*state, remembered);
        zm_log::info("[IPC] Best server IP for auto-connect: {}", address);
        co_return address;
    }
    // Both regions are fetched at once; their lists are taken in fixed order.
    const auto ex = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
    std::vector<zm_rt::JoinHandle<std::optional<zm_security::ServersResponse>>> fetches;
    for (const char* region : kRegions) {
        auto fetch = read_servers_response(state->api, region);
        fetches.push_back(zm_rt::spawn(ex, std::move(fetch)));
    }
    std::vector<std::optional<zm_security::ServersResponse>> lists;
    for (auto& fetch : fetches) {
        auto finished = co_await fetch.join();
        // A failed fetch still adds an empty entry; leaving it out would shift the later lists
        // against kRegions.
        lists.push_back(finished ? std::move(*finished) : std::nullopt);
    }
    auto candidates = candidates_of(lists, state->api.signing_key);
    std::string address;
    if (candidates.empty()) {
        address = fallback_address(*state, remembered);
    } else {
        address = co_await choose(std::move(candidates));
        // Only an address from a verified list reaches the file, so a fallback never replaces the
        // cached choice.
        write_cached_server(state->dirs.launcher_dir, address);
    }
    // Also runs after a fallback: once the default address was used online, later fallbacks find
    // it here before they look at the cache file.
    reconnect->set_last_server(address);
    zm_log::info("[IPC] Best server IP for auto-connect: {}", address);
    co_return address;
}

}  // namespace zm_core::servers
