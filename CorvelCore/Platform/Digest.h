#pragma once
// SHA-256 over OpenSSL's EVP interface.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace corvel::Digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
/// Digest of a whole file, read in chunks; nothing when it cannot be read.
std::optional<Sha256> sha256OfFile(const std::filesystem::path& path);
/// 64 lower-case hexadecimal characters.
std::string toHex(const Sha256& digest);

} // namespace corvel::Digest
