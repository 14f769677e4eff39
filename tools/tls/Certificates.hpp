// Certificates made at test time with OpenSSL: a test CA and leaf certificates signed by it (or
// expired, self-signed, or signed by an untrusted CA), written as PEM files into a temporary
// folder that is removed with the object. Tests point KORVELIN_EXTRA_CA_FILE at caFile().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tbtools {

// A certificate with its private key, as PEM text and as files in the Certificates folder.
struct CertKeyPair {
    std::string certPem;
    std::string keyPem;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
};

class Certificates {
public:
    // Makes the folder and a new test CA (P-256 key, valid from a day ago for ten years).
    Certificates();
    ~Certificates();
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;

    const std::filesystem::path& folder() const;
    // The CA certificate alone, PEM.
    const std::filesystem::path& caFile() const;
    const std::string& caPem() const;

    // Each name becomes a subject alternative name: an IP entry for an address literal, a DNS
    // entry otherwise; the first is also the common name. All valid now unless said otherwise.
    CertKeyPair leaf(const std::vector<std::string>& names);         // signed by the test CA
    CertKeyPair expiredLeaf(const std::vector<std::string>& names);  // signed by the CA, expired a day ago
    CertKeyPair selfSignedLeaf(const std::vector<std::string>& names);
    CertKeyPair untrustedLeaf(const std::vector<std::string>& names);  // signed by another, unlisted CA

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace tbtools
