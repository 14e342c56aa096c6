/*
 * Guards the connectivity state that several tasks share. The offline flag is atomic, while the
 * polling state, the last contact and the last server each have their own mutex. Getters return
 * copies made under the lock, and no method takes two of these locks, so their order never
 * matters.
 */
#include "reconnect_service.h"

#include "zm_log/logger.h"

namespace zm_core {

void ReconnectService::set_offline_mode(bool offline_now) {
    // Swap and comparison are one atomic step, so of two threads setting the same new value only
    // one logs the change.
    if (offline.exchange(offline_now) != offline_now) {
        zm_log::info("[IPC] Offline mode set to: {}", offline_now ? "true" : "false");
    }
}

ReconnectState ReconnectService::reconnect() const {
    std::lock_guard lock(reconnect_mutex_);
    return reconnect_;
}

void ReconnectService::update_reconnect(const std::function<void(ReconnectState&)>& change) {
    std::lock_guard lock(reconnect_mutex_);
    // Runs with the mutex held: a callback that calls reconnect() or update_reconnect() on this
    // object would deadlock.
    change(reconnect_);
}

std::optional<std::chrono::steady_clock::time_point> ReconnectService::last_server_contact() const {
    std::lock_guard lock(contact_mutex_);
    return last_server_contact_;
}

void ReconnectService::set_last_server_contact(std::chrono::steady_clock::time_point at) {
    std::lock_guard lock(contact_mutex_);
    last_server_contact_ = at;
}

void ReconnectService::clear_last_server_contact() {
    std::lock_guard lock(contact_mutex_);
    last_server_contact_.reset();
}

std::optional<std::string> ReconnectService::last_server() const {
    std::lock_guard lock(server_mutex_);
    return last_server_;
}

void ReconnectService::set_last_server(std::string address) {
    std::lock_guard lock(server_mutex_);
    last_server_ = std::move(address);
}

}  // namespace zm_core
