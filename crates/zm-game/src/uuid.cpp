#include "uuid.h"

#include <openssl/evp.h>

#include <array>

#include "zm_paths/text.h"

namespace zm_game::uuid {

std::string offline_uuid(std::string_view prefix, std::string_view name) {
    std::string input;
    input.reserve(prefix.size() + name.size());
    input.append(prefix).append(name);

    std::array<unsigned char, 16> bytes{};
    unsigned int length = 0;
    // MD5 is in OpenSSL's default provider; it cannot fail for an in-memory input.
    EVP_Digest(input.data(), input.size(), bytes.data(), &length, EVP_md5(), nullptr);

    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x30);  // version 3
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        zm_paths::append_lower_hex(text, bytes[i]);
    }
    return text;
}

}  // namespace zm_game::uuid
