#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "zm_json/reader.h"
#include "zm_security/signature.h"

// JSON records signed over the canonical text of the record without its
// top-level "signature" member (the start command, the launcher-version record).
namespace zm_security {

// How a record's top-level "signature" stands.
enum class RecordSignature : std::uint8_t {
    Verified,  // a string that verifies
    Unsigned,  // missing, or not a string; anything but an object has none
    Invalid,   // a string that does not verify, "" included
};

RecordSignature check_record_signature(const nlohmann::ordered_json& record, const SigningKey& key);

struct SignedRecordError {
    enum class Kind : std::uint8_t { Unreadable, Unsigned, SignatureInvalid };

    Kind kind = Kind::Unreadable;
    // The reader's error, for Unreadable.
    std::optional<zm_json::JsonError> json;
};

// Reads a body from outside with the strict reader (zm_json::parse_bytes) and
// accepts it only when its record is signed and verifies under `key`.
std::expected<zm_json::Document, SignedRecordError> read_signed_record(std::string_view text,
                                                                       const SigningKey& key);

}  // namespace zm_security
