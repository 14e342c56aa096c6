// The user's login keychain through the Security framework.
#ifdef __APPLE__

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "zm_auth/safe_storage.h"

namespace zm_auth::safe_storage {

namespace {

// Releases a Core Foundation object when it goes.
template <class T>
struct CfRef {
    // Owns one reference, as returned by Core Foundation's Create and Copy functions. It may be
    // null, which the destructor has to check because CFRelease does not accept null.
    T ref = nullptr;
    explicit CfRef(T r) : ref(r) {}
    ~CfRef() {
        if (ref) CFRelease(ref);
    }
    // A copy would release the same reference twice.
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
};

// The caller owns the result and wraps it in CfRef. It is null when the bytes are not valid UTF-8.
CFStringRef cf_string(const std::string& text) {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

CFDataRef cf_data(const std::string& bytes) {
    return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                        static_cast<CFIndex>(bytes.size()));
}

// The callbacks make the dictionary retain its keys and values, so it does not depend on the
// callers' own references. Capacity 0 sets no limit on the number of entries.
CFMutableDictionaryRef new_dictionary() {
    return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
}

// Copies the bytes, so the string stays valid after the data object is released.
std::string bytes_of(CFDataRef data) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

// Builds a dictionary for each request and passes the framework's OSStatus on as an int.
// keychain_password compares that number with the kStatus constants, so those have to match the
// system's codes.
class KeychainStore : public SecretStore {
  public:
    Lookup find(const std::string& service) override {
        CfRef query(new_dictionary());
        CfRef service_ref(cf_string(service));
        CFDictionarySetValue(query.ref, kSecClass, kSecClassGenericPassword);
        // The search names the service but no account, so an item stored under another account is
        // found as well.
        CFDictionarySetValue(query.ref, kSecAttrService, service_ref.ref);
        CFDictionarySetValue(query.ref, kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(query.ref, kSecMatchLimit, kSecMatchLimitOne);
        CFTypeRef result = nullptr;
        const OSStatus status = SecItemCopyMatching(query.ref, &result);
        // The framework hands over a reference along with the result; this releases it on each
        // return path.
        CfRef result_ref(result);
        Lookup lookup{static_cast<int>(status), std::nullopt};
        if (status != errSecSuccess || result == nullptr) return lookup;
        CFTypeRef first = result;
        // A list is accepted as well as a single value. Its first element belongs to the array, so
        // it needs no release of its own and is valid only while result_ref lives.
        if (CFGetTypeID(result) == CFArrayGetTypeID()) {
            auto array = static_cast<CFArrayRef>(result);
            first = CFArrayGetCount(array) > 0 ? CFArrayGetValueAtIndex(array, 0) : nullptr;
        }
        // Anything but data leaves lookup.data empty beside a success status, which
        // keychain_password reports as an unexpected search result.
        if (first != nullptr && CFGetTypeID(first) == CFDataGetTypeID()) {
            lookup.data = bytes_of(static_cast<CFDataRef>(first));
        }
        return lookup;
    }

    int add(const std::string& service, const std::string& account,
            const std::string& data) override {
        CfRef item(new_dictionary());
        CfRef service_ref(cf_string(service));
        CfRef account_ref(cf_string(account));
        CfRef data_ref(cf_data(data));
        CFDictionarySetValue(item.ref, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(item.ref, kSecAttrService, service_ref.ref);
        CFDictionarySetValue(item.ref, kSecAttrAccount, account_ref.ref);
        CFDictionarySetValue(item.ref, kSecValueData, data_ref.ref);
        // The null pointer says that no reference to the new item is wanted. An item with the same
        // service and account makes the call return the duplicate status.
        return static_cast<int>(SecItemAdd(item.ref, nullptr));
    }

    int update(const std::string& service, const std::string& account,
               const std::string& data) override {
        // The query selects the item by service and account, and change holds only what is to be
        // replaced. Unlike find, this misses an item stored under another account.
        CfRef query(new_dictionary());
        CfRef change(new_dictionary());
        CfRef service_ref(cf_string(service));
        CfRef account_ref(cf_string(account));
        CfRef data_ref(cf_data(data));
        CFDictionarySetValue(query.ref, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(query.ref, kSecAttrService, service_ref.ref);
        CFDictionarySetValue(query.ref, kSecAttrAccount, account_ref.ref);
        CFDictionarySetValue(change.ref, kSecValueData, data_ref.ref);
        return static_cast<int>(SecItemUpdate(query.ref, change.ref));
    }

    std::string status_message(int status) override {
        CfRef text(SecCopyErrorMessageString(static_cast<OSStatus>(status), nullptr));
        // Leads to the numeric text in message_of.
        if (text.ref == nullptr) return {};
        const CFIndex length = CFStringGetLength(text.ref);
        // The length counts UTF-16 units, and one unit can take several UTF-8 bytes. The buffer is
        // sized for the worst case plus the terminator.
        const CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
        std::string out(static_cast<std::size_t>(size), '\0');
        if (!CFStringGetCString(text.ref, out.data(), size, kCFStringEncodingUTF8)) return {};
        // Cuts the unused rest of the buffer, from the terminator on.
        out.resize(std::char_traits<char>::length(out.c_str()));
        return out;
    }
};

}  // namespace

// The directory is ignored, since the keychain keeps its own files.
std::shared_ptr<SecretStore> system_secret_store(const std::filesystem::path&) {
    return std::make_shared<KeychainStore>();
}

}  // namespace zm_auth::safe_storage

#endif
