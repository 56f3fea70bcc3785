#pragma once
// A self-signed certificate for 127.0.0.1, made with openssl for a TLS test
// server; a client trusts it through its certificate authorities option. It
// may also be one a client must refuse: expired since yesterday, or made for
// another host.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvel::test {

struct LoopbackCertificate {
    std::string certificate; ///< PEM file, also the authority to trust
    std::string key; ///< PEM file of its private key
};

enum class CertificateFault { none, expired, otherHost };

/// Writes cert.pem and key.pem into `dir`; empty paths when openssl failed.
inline LoopbackCertificate makeLoopbackCertificate(const std::filesystem::path& dir,
                                                   CertificateFault fault = CertificateFault::none)
{
    LoopbackCertificate made{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    const std::string files = " -keyout '" + made.key + "' -out '" + made.certificate + "' >/dev/null 2>&1";
    std::string command;
    switch (fault) {
    case CertificateFault::none:
        command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                  "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
            + files;
        break;
    case CertificateFault::otherHost:
        command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                  "-subj /CN=autre.example -addext subjectAltName=DNS:autre.example"
            + files;
        break;
    case CertificateFault::expired: {
        // Signed with a validity of minus one day: it ended yesterday.
        const std::string request = (dir / "cert.csr").string();
        const std::string names = (dir / "names.ext").string();
        command = "printf 'subjectAltName=IP:127.0.0.1\\n' > '" + names
            + "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -keyout '"
            + made.key + "' -out '" + request + "' >/dev/null 2>&1 && openssl x509 -req -in '" + request
            + "' -signkey '" + made.key + "' -days -1 -extfile '" + names + "' -out '" + made.certificate
            + "' >/dev/null 2>&1";
        break;
    }
    }
    if (std::system(command.c_str()) != 0)
        return {};
    return made;
}

} // namespace corvel::test
