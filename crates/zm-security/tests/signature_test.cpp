/*
 * Tests Ed448 signature checking from raw bytes up to the launcher's SigningKey. Published vectors
 * give known good signatures, which the tests then alter in bits, length, spelling or scalar to
 * see that just the harmless changes of spelling are accepted. Separate tests cover the lenient
 * Base64 decoder, the decoding of public keys, the key of the compiled deployment and use of one
 * key from several threads.
 */
#include "zm_security/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zm_build/build_config.h"
#include "zm_paths/text.h"
#include "zm_test/signer.h"

namespace zm_security {
namespace {

// Expects clean hex: digits are not checked, and an odd last one is dropped.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(zm_paths::hex_digit_value(hex[i]) * 16 +
                                        zm_paths::hex_digit_value(hex[i + 1])));
    }
    return out;
}

// The tests hold raw keys; the launcher's check takes a SigningKey made from one.
bool verify_signature(std::string_view message, std::string_view signature_base64,
                      const Ed448PublicKey& key) {
    // The qualified name picks the library function rather than this helper, so the call does not
    // recurse.
    return zm_security::verify_signature(message, signature_base64, SigningKey(key));
}

// The text must not hold more bytes than a key has, since the copy is bounded by the source alone.
// A shorter text would leave zeros at the end.
Ed448PublicKey key_of(std::string_view hex) {
    const std::string bytes = unhex(hex);
    Ed448PublicKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// One published test case, with its byte strings in hex. The message may be empty.
struct Rfc8032Vector {
    const char* name;
    const char* public_key;
    const char* message;
    const char* signature;
    bool empty_context;  // the vectors signed with a context must not verify here
};

// RFC 8032, section 7.4.
const Rfc8032Vector kVectors[] = {
    {"blank",
     "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e5"
     "0f6cd1fa1abeafe8256180",
     "",
     "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f2b233f034f628281f2fd7a22ddd4"
     "7d7828c59bd0a21bfd3980ff0d2028d4b18a9df63e006c5d1c2d345b925d8dc00b4104852db99ac5c7cdda8530a1"
     "13a0f4dbb61149f05a7363268c71d95808ff2e652600",
     true},
    {"1 octet",
     "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82"
     "169c235160627b4c3a9480",
     "03",
     "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccd"
     "f633fc1bf037ab7cd779805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1"
     "953d2a0ff3348ab21aa4adafd1d234441cf807c03a00",
     true},
    {"1 octet with context \"foo\"",
     "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82"
     "169c235160627b4c3a9480",
     "03",
     "d4f8f6131770dd46f40867d6fd5d5055de43541f8c5e35abbcd001b32a89f7d2151f7647f11d8ca2ae279fb842d6"
     "07217fce6e042f6815ea000c85741de5c8da1144a6a1aba7f96de42505d7a7298524fda538fccbbb754f578c1cad"
     "10d54d0d5428407e85dcbc98a49155c13764e66c3c00",
     false},
    {"11 octets",
     "dcea9e78f35a1bf3499a831b10b86c90aac01cd84b67a0109b55a36e9328b1e365fce161d71ce7131a543ea4cb5f"
     "7e9f1d8b00696447001400",
     "0c3e544074ec63b0265e0c",
     "1f0a8888ce25e8d458a21130879b840a9089d999aaba039eaf3e3afa090a09d389dba82c4ff2ae8ac5cdfb7c55e9"
     "4d5d961a29fe0109941e00b8dbdeea6d3b051068df7254c0cdc129cbe62db2dc957dbb47b51fd3f213fb8698f064"
     "774250a5028961c9bf8ffd973fe5d5c206492b140e00",
     true},
};

TEST(SignatureTest, VerifiesTheRfc8032VectorsWithoutContextOnly) {
    for (const auto& v : kVectors) {
        const Ed448PublicKey key = key_of(v.public_key);
        const std::string message = unhex(v.message);
        const std::string signature = unhex(v.signature);
        ASSERT_EQ(signature.size(), kEd448SignatureSize) << v.name;
        // The context vector is a genuine signature, so its refusal shows that the check works
        // with an empty context and does not ignore the difference.
        EXPECT_EQ(verify_signature(message, zm_test::base64(signature), key), v.empty_context)
            << v.name;
        if (!v.empty_context) continue;

        // One changed bit anywhere, or another message, and it no longer verifies.
        for (const std::size_t at :
             {std::size_t{0}, std::size_t{56}, std::size_t{57}, std::size_t{100}}) {
            // A signature is 114 bytes, R in 0 to 56 and S in 57 to 113. The offsets touch both
            // ends of R, the start of S and a byte further inside it.
            std::string flipped = signature;
            flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
            EXPECT_FALSE(verify_signature(message, zm_test::base64(flipped), key))
                << v.name << " bit flipped at " << at;
        }
        EXPECT_FALSE(verify_signature(message + "x", zm_test::base64(signature), key)) << v.name;
        Ed448PublicKey other = key;
        // The changed key may or may not still be a curve point; verification has to fail either
        // way.
        other[3] ^= 0x01;
        EXPECT_FALSE(verify_signature(message, zm_test::base64(signature), other)) << v.name;
    }
}

TEST(SignatureTest, DecodesBase64Leniently) {
    // "QR" shows the bit handling: Q is 16 and R is 17, so the bits are 010000 010001. The first
    // eight make 0x41, 'A', and the last four are dropped. Padding is skipped wherever it stands
    // and does not end the input.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"QR", "A"},             // non-zero trailing bits are ignored
        {"Q", ""},               // a lone last character is dropped
        {"QUJDR", "ABC"},        // ... also after full groups
        {"Q U\nJ\r\tD", "ABC"},  // white space anywhere
        {"=Q=U=J=D=", "ABC"},
        {"QUJDé€", "ABC"},  // non-ASCII characters are skipped
        {"-_-_", "\xfb\xff\xbf"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(decode_base64_lenient(text), std::string(bytes)) << text;
    }
}

// A signature of the vector "blank" spelled in the ways a signing side may spell it.
TEST(SignatureTest, AcceptsSignatureSpellingsAndRefusesWrongLengths) {
    const auto& v = kVectors[0];
    const Ed448PublicKey key = key_of(v.public_key);
    const std::string signature = unhex(v.signature);
    const std::string plain = zm_test::base64(signature);
    // The variants below prove something only if the plain spelling verifies, so the test stops
    // here otherwise.
    ASSERT_TRUE(verify_signature("", plain, key));

    std::string wrapped;
    // 114 bytes make 152 Base64 characters, which wrap into two lines of 76.
    for (std::size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
    std::string url_safe = plain;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    std::string unpadded = plain;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    const std::string spaced = " " + plain.substr(0, 10) + " \t" + plain.substr(10) + " ";

    for (const auto& text : {wrapped, url_safe, unpadded, spaced}) {
        EXPECT_TRUE(verify_signature("", text, key)) << text;
    }
    // If the signature had neither character, the URL-safe spelling would equal the plain one and
    // test nothing.
    EXPECT_NE(url_safe, plain) << "the test signature should contain '+' or '/'";

    // Lenient spelling does not extend to length: one byte too few, one too many and no bytes at
    // all are refused.
    EXPECT_FALSE(verify_signature("", zm_test::base64(signature.substr(0, 113)), key));
    EXPECT_FALSE(verify_signature("", zm_test::base64(signature + '\0'), key));
    EXPECT_FALSE(verify_signature("", "", key));
    EXPECT_FALSE(verify_signature("", "not base64 at all!", key));
}

// Each case changes one part of a valid signature, or builds one that satisfies the bare equation,
// and expects the stricter checks on S, R or the key to refuse it.
TEST(SignatureTest, RefusesMalleableAndDegenerateScalars) {
    const auto& v = kVectors[0];
    const Ed448PublicKey key = key_of(v.public_key);
    const std::string signature = unhex(v.signature);

    // S + L: the same point equation, a different encoding.
    // L = 2^446 − 13818066809895115352007386748515426880336692474882178609894547503885.
    const std::string order = unhex(
        "f34458ab92c27823558fc58d72c26c219036d6ae49db4ec4e923ca7cffffffffffffffffffffffffffffffffff"
        "ffffffffffffffffffff3f00");
    std::string s_plus_l = signature;
    int carry = 0;
    // Adds the two 57-byte numbers with the lowest byte first, carrying upwards. The first bytes
    // are 0xFF and 0xF3: their sum 0x1F2 stores 0xF2 and carries 1. Both numbers are below 2^446,
    // so no carry is lost at the end.
    for (std::size_t i = 0; i < 57; ++i) {
        const int sum = static_cast<unsigned char>(signature[57 + i]) +
                        static_cast<unsigned char>(order[i]) + carry;
        s_plus_l[57 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    EXPECT_FALSE(verify_signature("", zm_test::base64(s_plus_l), key));

    std::string high_byte = signature;
    // This is the top byte of S. Setting it adds 2^448, which puts S far above the group order.
    high_byte[113] = 0x01;
    EXPECT_FALSE(verify_signature("", zm_test::base64(high_byte), key));

    // A zero S with R the neutral point satisfies the equation for every
    // message under a small-order key such as the neutral point itself.
    Ed448PublicKey neutral{};
    neutral[0] = 0x01;
    // Shows that the key decodes. R below has the same bytes, so a refusal cannot be put down to a
    // bad encoding of either.
    ASSERT_TRUE(is_valid_point_encoding(neutral));
    std::string degenerate(kEd448SignatureSize, '\0');
    degenerate[0] = 0x01;
    EXPECT_FALSE(verify_signature("any message", zm_test::base64(degenerate), neutral));

    // R must decode: stray bits in its last byte, or y at or above p.
    std::string stray = signature;
    // The last byte of R has room for the sign of x in its top bit and nothing else. Here 0x80
    // becomes 0x81.
    stray[56] = static_cast<char>(stray[56] | 0x01);
    EXPECT_FALSE(verify_signature("", zm_test::base64(stray), key));
}

TEST(SignatureTest, DecodesOnlyValidPublicKeys) {
    const std::string header = unhex("3043300506032b6571033a00");
    const std::string blank_key = unhex(kVectors[0].public_key);
    const auto decoded = decode_public_key(zm_test::base64(header + blank_key));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, key_of(kVectors[0].public_key));
    // Only the last 57 bytes count, whatever comes before them.
    EXPECT_EQ(decode_public_key(zm_test::base64(blank_key)), decoded);

    // A key that is one byte short must fail, not be filled up from elsewhere.
    EXPECT_FALSE(decode_public_key(zm_test::base64(blank_key.substr(1))));  // 56 bytes
    EXPECT_FALSE(decode_public_key(""));

    // With 56 bytes of 0xFF, y is 2^448 - 1, while p is 2^448 - 2^224 - 1.
    std::string not_canonical(57, '\xff');  // y ≥ p
    not_canonical[56] = 0;
    std::string stray_bits = blank_key;
    stray_bits[56] = static_cast<char>(stray_bits[56] | 0x02);
    std::string negative_zero(57, '\0');  // y = 1 gives x = 0, which has no negative form
    negative_zero[0] = 0x01;
    negative_zero[56] = static_cast<char>(0x80);
    // The header and full length are kept, so the value of the key itself must cause the refusal.
    for (const auto& bad : {not_canonical, stray_bits, negative_zero}) {
        EXPECT_FALSE(decode_public_key(zm_test::base64(header + bad)));
    }

    // About half of all y values give no point; a key from one of them never verifies.
    int off_curve = 0;
    // Tries 38 small values of y with the sign bit clear. Those that do decode are passed over, as
    // this part is about keys without a point.
    for (unsigned char y = 2; y < 40; ++y) {
        Ed448PublicKey candidate{};
        candidate[0] = y;
        if (is_valid_point_encoding(candidate)) continue;
        ++off_curve;
        EXPECT_FALSE(
            verify_signature("", zm_test::base64(unhex(kVectors[0].signature)), candidate));
    }
    // Makes sure that the loop really met such keys and did not skip them all.
    EXPECT_GT(off_curve, 5);
}

TEST(SignatureTest, SigningKeyComesFromTheDeploymentTextAndOnlyAUsableOneVerifies) {
    const zm_test::Signer signer;
    const std::string message = "v1\nassets\nminecraft/lang/ru_ru.json\tab12\t42";
    const std::string signature = signer.sign(message);

    const SigningKey key = SigningKey::from_spki_base64(signer.spki_base64());
    ASSERT_TRUE(key.usable());
    // Reading the key from its text must give the same key as the signer hands out directly.
    EXPECT_EQ(key, signer.signing_key());
    EXPECT_TRUE(zm_security::verify_signature(message, signature, key));
    EXPECT_FALSE(zm_security::verify_signature(message + " ", signature, key));
    // This signature is well formed and fits the message, but was made with another key.
    EXPECT_FALSE(
        zm_security::verify_signature(message, zm_test::Signer::other_key().sign(message), key));

    // A key text that does not decode, and no key at all, verify nothing.
    for (const SigningKey& unusable :
         {SigningKey::from_spki_base64(signer.spki_base64().substr(0, 60)), SigningKey()}) {
        // Sixty Base64 characters hold at most 45 bytes, too few for a 57-byte key. Such a key is
        // still an object that can be passed on, and verification with it returns false.
        EXPECT_FALSE(unusable.usable());
        EXPECT_FALSE(zm_security::verify_signature(message, signature, unusable));
    }
}

// The development deployment's key is the public half of the test signer's key,
// so documents signed for tests and the demo server verify in development builds.
TEST(SignatureTest, DevelopmentDeploymentKeyIsTheTestKeysPublicHalf) {
    // Ties two values kept in different places: if either the deployment's key or the test
    // signer's key changes, the other has to follow.
    const SigningKey key =
        SigningKey::from_spki_base64(zm_build::compiled_deployment().signing_public_key);
    EXPECT_EQ(key, zm_test::Signer().signing_key());
}

TEST(SignatureTest, OneKeyVerifiesOnManyThreadsAtOnce) {
    const zm_test::Signer signer;
    const SigningKey key = signer.signing_key();
    const std::string signature = signer.sign("message");
    std::vector<std::thread> threads;
    // Each thread writes its own int. A vector<bool> would pack the results into shared bytes and
    // make the writes race. The value -1 marks a result that was not written.
    std::vector<int> results(8, -1);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop changes it while threads run; the rest
        // is captured by reference and must outlive them.
        threads.emplace_back([&, i] {
            results[i] = zm_security::verify_signature("message", signature, key) ? 1 : 0;
        });
    }
    // Joining comes before reading, so that all results are written and visible to this thread.
    for (auto& t : threads) t.join();
    for (const int r : results) EXPECT_EQ(r, 1);
}

}  // namespace
}  // namespace zm_security
