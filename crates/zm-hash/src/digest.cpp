/*
 * Computes SHA-1 and SHA-256 digests as lower-case hex through OpenSSL's EVP interface. Whole
 * files go through one blocking read loop; the coroutine variant first waits for a permit from a
 * process-wide semaphore, then runs that same loop on the blocking pool and keeps the permit until
 * it finishes. Hasher holds a running context instead, for input that arrives in pieces, and can
 * report its digest midway and carry on.
 */
#include "zm_hash/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_rt/semaphore.h"

namespace zm_hash {

std::string_view hash_kind_name(HashKind kind) {
    return kind == HashKind::Sha256 ? "sha256" : "sha1";
}

// Adding half the divisor before dividing rounds halves up: 1 of 200 gives (200 + 200) / 400 = 1,
// while 1 of 201 gives 401 / 402 = 0. `total` must not be zero, since it is the divisor.
std::uint32_t percent_of(std::uint64_t done, std::uint64_t total) {
    // 128-bit so that done × 200 cannot overflow for any file size.
    __extension__ using Wide = unsigned __int128;
    const Wide scaled = static_cast<Wide>(done) * 200 + total;
    const Wide rounded = scaled / (static_cast<Wide>(total) * 2);
    // `done` can pass `total` when a file grows during the read, so the result may exceed 100; it
    // is capped at the 32-bit maximum, not at 100.
    return rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rounded);
}

}  // namespace zm_hash

namespace zm_hash::digest {

namespace {

using zm_paths::SysError;

// Fetched once: an implicit fetch per digest costs more than hashing a small file.
const EVP_MD* message_digest(HashKind kind) {
    // Static initialisation is thread-safe, so pool threads that arrive together still fetch once.
    // The objects are shared by all digests and stay alive until the process ends.
    static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return kind == HashKind::Sha256 ? sha256 : sha1;
}

// Frees the context on every return path. Keep it a plain local: a copy would free the same
// pointer twice.
struct MdContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~MdContext() { EVP_MD_CTX_free(ctx); }
};

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The size from fstat only picks the buffer and feeds the progress figures. The loop runs until
// read reports end of file, so the digest covers what was actually read.
std::expected<std::string, SysError> hash_file_blocking(const std::filesystem::path& path,
                                                        HashKind kind,
                                                        const ProgressCallback& progress) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(SysError::last());
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(SysError::last());
    const auto size = static_cast<std::uint64_t>(st.st_size);

    MdContext md;
    if (md.ctx == nullptr || EVP_DigestInit_ex(md.ctx, message_digest(kind), nullptr) != 1) {
        return std::unexpected(SysError::of_kind(zm_paths::ErrorKind::Other, "digest unavailable"));
    }
    // Small files in one 16 KiB read, files up to 1 MiB in one read of their size.
    const std::size_t buffer_size =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 16 * 1024, 1024 * 1024));
    std::vector<unsigned char> buffer(buffer_size);
    std::uint64_t done = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal arrived before any data was transferred, so repeating the read loses
            // nothing.
            if (errno == EINTR) continue;
            return std::unexpected(SysError::last());
        }
        if (n == 0) break;
        EVP_DigestUpdate(md.ctx, buffer.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        // Some files, such as those in /proc, report size 0 yet have content; they are hashed
        // without progress because the percentage would divide by zero.
        if (progress && size != 0) progress(done, size, percent_of(done, size));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md.ctx, digest, &length);
    return zm_paths::lower_hex(std::span(digest, length));
}

// A failed allocation is not reported here: reset and update then do nothing, and hex returns an
// empty string.
Hasher::Hasher(HashKind kind) : kind_(kind), ctx_(EVP_MD_CTX_new()) {
    reset();
}

Hasher::~Hasher() {
    EVP_MD_CTX_free(ctx_);
}

void Hasher::reset() {
    if (ctx_ != nullptr) EVP_DigestInit_ex(ctx_, message_digest(kind_), nullptr);
}

void Hasher::update(std::string_view bytes) {
    if (ctx_ != nullptr && !bytes.empty()) EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

// Feeds exactly the first `length` bytes into the running state. After an error the pieces already
// read remain in it, so call reset before starting over. A zero length still needs a file that can
// be opened.
std::expected<void, SysError> Hasher::update_from_file(const std::filesystem::path& path,
                                                       std::uint64_t length) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(SysError::last());
    std::vector<char> buffer(
        static_cast<std::size_t>(std::clamp<std::uint64_t>(length, 16 * 1024, 1024 * 1024)));
    while (length > 0) {
        // Capping each read keeps bytes beyond the prefix out of the digest: for 1 MiB + 5 bytes,
        // full reads ask for 1 MiB and then 5.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
        const ssize_t n = ::read(file.fd, buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SysError::last());
        }
        if (n == 0) {
            return std::unexpected(
                SysError::of_kind(zm_paths::ErrorKind::Other, "file shorter than expected"));
        }
        update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        length -= static_cast<std::uint64_t>(n);
    }
    return {};
}

// Finalising ends a context, so it is done on a copy and later updates can continue from the same
// state.
std::string Hasher::hex() const {
    MdContext copy;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (copy.ctx == nullptr || ctx_ == nullptr || EVP_MD_CTX_copy_ex(copy.ctx, ctx_) != 1 ||
        EVP_DigestFinal_ex(copy.ctx, digest, &length) != 1) {
        return {};
    }
    return zm_paths::lower_hex(std::span(digest, length));
}

std::size_t digest_parallelism() {
    const unsigned n = std::thread::hardware_concurrency();
    // Zero means the core count is unknown. Otherwise 1 core gives 2 and 16 cores give 6.
    return n == 0 ? 4 : std::clamp<std::size_t>(n, 2, 6);
}

// Arguments are taken by value because the coroutine may suspend and outlive the caller's own
// objects.
zm_rt::Awaitable<std::expected<std::string, SysError>> digest_file(std::filesystem::path path,
                                                                   HashKind kind,
                                                                   ProgressCallback progress) {
    // One limit for the whole process, whichever subsystem asks for digests.
    static zm_rt::Semaphore limit(digest_parallelism());
    auto permit = co_await limit.acquire();
    auto job = [path = std::move(path), kind, progress = std::move(progress)] {
        return hash_file_blocking(path, kind, progress);
    };
    auto result = co_await zm_rt::spawn_blocking(std::move(job));
    // The outer result says whether the job ran to completion, the inner one whether hashing
    // succeeded; both reach the caller as a SysError.
    if (!result) {
        co_return std::unexpected(
            SysError::of_kind(zm_paths::ErrorKind::Other, result.error().display()));
    }
    co_return std::move(*result);
}

std::string hash_bytes(std::string_view bytes, HashKind kind) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, message_digest(kind), nullptr);
    return zm_paths::lower_hex(std::span(digest, length));
}

}  // namespace zm_hash::digest
