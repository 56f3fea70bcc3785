#pragma once
// A self-signed certificate for 127.0.0.1, made with openssl for a TLS test
// server; a client trusts it through its certificate authorities option.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvel::test {

struct LoopbackCertificate {
    std::string certificate; ///< PEM file, also the authority to trust
    std::string key; ///< PEM file of its private key
};

/// Writes cert.pem and key.pem into `dir`; empty paths when openssl failed.
inline LoopbackCertificate makeLoopbackCertificate(const std::filesystem::path& dir)
{
    LoopbackCertificate made{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '"
        + made.key + "' -out '" + made.certificate + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return made;
}

} // namespace corvel::test
