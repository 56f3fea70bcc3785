/*
 * Computes SHA-256 digests of memory, files and series of short texts with OpenSSL functions
 * looked up at run time. Every OpenSSL call goes through crypto(), which gives the table that
 * load() fills, so no call can precede the loading. The digest routines share one fetched method,
 * and the reusable context falls back to the one-shot digest when it fails.
 */
#include "CorvelCore/Platform/Digest.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel::Digest {

namespace {

// libcrypto is opened at the first digest rather than linked: it binds its
// some 4,000 symbols when loaded, which the start would wait for, and the
// start computes no digest.
#define CORVEL_CRYPTO_FUNCTIONS(X) \
    X(EVP_MD_fetch) X(EVP_sha256) X(EVP_Digest) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) \
    X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)

// One pointer for each name in the list above, typed from OpenSSL's own declaration. A function
// added to the list is declared here and looked up in load() with no other change.
struct Functions {
#define CORVEL_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_CRYPTO_FUNCTIONS(CORVEL_CRYPTO_POINTER)
#undef CORVEL_CRYPTO_POINTER
};

// Gives the filled table, or a report of the missing library or function along with the package to
// name.
LoadedFunctions<Functions>::Loaded load()
{
    constexpr const char* package = "libssl3";
    const SharedLibrary libraries[] = {SharedLibrary("libcrypto.so.3")};
    if (!libraries[0])
        return libraryMissing("libcrypto d'OpenSSL", package);
    Functions f;
    FunctionFinder find(libraries);
#define CORVEL_CRYPTO_FIND(name) find(f.name, #name);
    CORVEL_CRYPTO_FUNCTIONS(CORVEL_CRYPTO_FIND)
#undef CORVEL_CRYPTO_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return functionMissing("libcrypto", missing, package);
    return f;
}

const Functions& crypto() { return loadedFunctions<Functions, &load>(); }

// A type rather than a plain function pointer, because the address of the free function is known
// only once the library is loaded.
struct CtxDeleter {
    void operator()(EVP_MD_CTX* c) const noexcept { crypto().EVP_MD_CTX_free(c); }
};
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Fetched once: a digest named by EVP_sha256() is looked up among the
// providers at every call, which costs more than the digest of a short text.
const EVP_MD* sha256Method()
{
    // Initialised once even when several threads arrive together, and kept until the process ends,
    // so nobody frees it. Should the fetch fail, the built-in method stands in.
    static const EVP_MD* const fetched = [] {
        const EVP_MD* method = crypto().EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return method != nullptr ? method : crypto().EVP_sha256();
    }();
    return fetched;
}
} // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes)
{
    Sha256 out{};
    unsigned len = 0;
    crypto().EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, sha256Method(), nullptr);
    return out;
}

std::optional<Sha256> sha256OfFile(const std::filesystem::path& path)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(crypto().EVP_MD_CTX_new());
    if (!ctx || crypto().EVP_DigestInit_ex(ctx.get(), sha256Method(), nullptr) != 1)
        return std::nullopt;
    std::vector<unsigned char> buf(1 << 16);
    while (true) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n > 0)
            crypto().EVP_DigestUpdate(ctx.get(), buf.data(), n);
        // A short read means the end or an error, which ferror tells apart. A file of exactly
        // 65536 bytes takes a second read of zero bytes to end; an empty file ends at the first.
        if (n < buf.size()) {
            if (std::ferror(f.get()))
                return std::nullopt;
            break;
        }
    }
    Sha256 out{};
    unsigned len = 0;
    crypto().EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
    return out;
}

std::string toHex(const Sha256& d)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (auto b : d) {
        // High half first: 0x3C gives "3", then "c".
        s += hex[b >> 4];
        s += hex[b & 0x0F];
    }
    return s;
}

// A context that cannot be made is no error here; each text then takes the one-shot path.
Sha256Texts::Sha256Texts() : context_(crypto().EVP_MD_CTX_new()) {}

Sha256Texts::~Sha256Texts()
{
    if (context_ != nullptr)
        crypto().EVP_MD_CTX_free(context_);
}

// Calls share the context, so one object must not serve two threads at once.
Sha256 Sha256Texts::operator()(std::string_view text)
{
    Sha256 out{};
    unsigned len = 0;
    // The init restarts the context, so nothing of an earlier text, finished or failed, enters
    // this digest.
    if (context_ == nullptr || crypto().EVP_DigestInit_ex(context_, sha256Method(), nullptr) != 1
        || crypto().EVP_DigestUpdate(context_, text.data(), text.size()) != 1
        || crypto().EVP_DigestFinal_ex(context_, out.data(), &len) != 1)
        return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return out;
}

} // namespace corvel::Digest
