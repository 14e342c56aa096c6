/*
 * An in-memory SecretStore that lets a test drive password code through answers a real keychain
 * seldom gives. A test sets the optional fields to force a status, or leaves them empty and lets
 * the map decide. Lookup, add and update take the same mutex, so threads may share one store;
 * tests set the fields before those calls start and read the counters after they have ended.
 */
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "zm_auth/safe_storage.h"

namespace zm_auth::testing {

// A keychain whose answers a test sets, counting every call.
class FakeSecretStore : public safe_storage::SecretStore {
  public:
    // Holds `password` under the launcher's service name.
    static std::shared_ptr<FakeSecretStore> holding(std::string password) {
        auto store = std::make_shared<FakeSecretStore>();
        store->items[safe_storage::service_name(safe_storage::kAppName)] = std::move(password);
        return store;
    }

    Lookup find(const std::string& service) override {
        std::lock_guard lock(mutex);
        ++finds;
        // A forced status wins over the map and carries find_data as it stands, so kStatusSuccess
        // with no find_data gives a successful lookup without data, which the map alone cannot
        // produce.
        if (find_status) return Lookup{*find_status, find_data};
        auto it = items.find(service);
        if (it == items.end()) return Lookup{safe_storage::kStatusItemNotFound, std::nullopt};
        return Lookup{safe_storage::kStatusSuccess, it->second};
    }

    int add(const std::string& service, const std::string& account,
            const std::string& data) override {
        std::lock_guard lock(mutex);
        ++adds;
        last_account = account;
        if (add_status) return *add_status;
        // The service alone is the key; the account is only recorded.
        if (items.contains(service)) return safe_storage::kStatusDuplicateItem;
        items[service] = data;
        return safe_storage::kStatusSuccess;
    }

    int update(const std::string& service, const std::string& account,
               const std::string& data) override {
        std::lock_guard lock(mutex);
        ++updates;
        last_account = account;
        if (update_status) return *update_status;
        // Assignment also creates a missing item, so an update works after a forced duplicate
        // answer even though the map was empty.
        items[service] = data;
        return safe_storage::kStatusSuccess;
    }

    std::string status_message(int status) override {
        // Other codes give an empty text, which leads the caller to report "error code -4" and the
        // like.
        if (status == -25293) return "The user name or passphrase you entered is not correct.";
        return {};
    }

    std::mutex mutex;
    std::map<std::string, std::string> items;
    std::optional<int> find_status;
    std::optional<std::string> find_data;
    std::optional<int> add_status;
    std::optional<int> update_status;
    std::string last_account;
    int finds = 0;
    int adds = 0;
    int updates = 0;
};

}  // namespace zm_auth::testing
