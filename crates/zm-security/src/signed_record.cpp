/*
 * Checks a JSON record against the signature stored in its own "signature" member.
 * read_signed_record parses the text and hands the document to check_record_signature. Only a
 * Verified result returns the document; a parse failure, a missing signature and a wrong one each
 * give their own error kind.
 */
#include "zm_security/signed_record.h"

#include "zm_security/signed_texts.h"

namespace zm_security {

RecordSignature check_record_signature(const nlohmann::ordered_json& record,
                                       const SigningKey& key) {
    // A missing or non-string "signature" member ends as Unsigned. An empty string does not: it
    // goes on to verify_signature like other text.
    const auto signature = canon::signature_field(record);
    if (!signature) return RecordSignature::Unsigned;
    return verify_signature(canon::canonical_without_signature(record), *signature, key)
               ? RecordSignature::Verified
               : RecordSignature::Invalid;
}

std::expected<zm_json::Document, SignedRecordError> read_signed_record(std::string_view text,
                                                                       const SigningKey& key) {
    auto document = zm_json::parse_bytes(text);
    if (!document) {
        return std::unexpected(
            SignedRecordError{SignedRecordError::Kind::Unreadable, std::move(document.error())});
    }
    switch (check_record_signature(document->json(), key)) {
        case RecordSignature::Verified:
            return std::move(*document);
        case RecordSignature::Unsigned:
            return std::unexpected(SignedRecordError{SignedRecordError::Kind::Unsigned, {}});
        case RecordSignature::Invalid:
            break;
    }
    return std::unexpected(SignedRecordError{SignedRecordError::Kind::SignatureInvalid, {}});
}

}  // namespace zm_security
