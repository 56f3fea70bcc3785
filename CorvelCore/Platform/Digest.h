#pragma once
// SHA-256 over OpenSSL's EVP interface.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's context type, named at global scope as <openssl/evp.h> names it: a
// first mention inside the class would declare another type of this namespace.
struct evp_md_ctx_st;

namespace corvel::Digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
/// Digest of a whole file, read in chunks; nothing when it cannot be read.
std::optional<Sha256> sha256OfFile(const std::filesystem::path& path);
/// 64 lower-case hexadecimal characters.
std::string toHex(const Sha256& digest);

/// The digests of many short texts one after the other, one context kept
/// for them all (making one costs more than the digest of a name).
class Sha256Texts {
public:
    Sha256Texts();
    ~Sha256Texts();
    Sha256Texts(const Sha256Texts&) = delete;
    Sha256Texts& operator=(const Sha256Texts&) = delete;
    Sha256 operator()(std::string_view text);

private:
    ::evp_md_ctx_st* context_;
};

} // namespace corvel::Digest
