/*
 * Builds a small OpenSSL test PKI: P-256 keys and X.509 v3 certificates made by make_cert, turned
 * into PEM text and written into a temporary folder. The constructor makes the trusted CA and
 * writes ca.pem before any leaf exists. Each public leaf call goes through Impl::leaf, which makes
 * a fresh key and certificate and saves them as leaf-N.pem and leaf-N.key under one shared
 * counter. untrustedLeaf makes a second self-signed CA on first use and keeps it in memory only.
 * Any failing OpenSSL call throws std::runtime_error carrying OpenSSL's queued error text.
 */
#include "tls/Certificates.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "common/TempDir.hpp"

namespace tbtools {

namespace {

// These deleters let unique_ptr free keys and certificates, so they are still released when fail()
// throws partway through building one.
struct KeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct CertFree { void operator()(X509* p) const { X509_free(p); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// ERR_get_error pops the earliest queued OpenSSL error. The zeroed, size-bounded buffer keeps the
// text terminated even when the message is cut short.
[[noreturn]] void fail(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(std::string{"Certificates: "} + what + ": " + text);
}

// The OpenSSL calls passed here report success as a positive value, so both 0 and negative results
// count as failure.
void check(int ok, const char* what)
{
    if (ok <= 0) fail(what);
}

Key new_key()
{
    Key key{EVP_EC_gen("P-256")};
    if (!key) fail("EVP_EC_gen");
    return key;
}

bool is_ip(const std::string& name)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names both issuer and subject, so "hash" and "keyid:always" can read the public
    // keys they need. The nodb setting leaves no config database to resolve references from.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("X509V3_EXT_conf_nid");
    check(X509_add_ext(cert, ext, -1), "X509_add_ext");
    X509_EXTENSION_free(ext);
}

// issuer == nullptr: self-signed. Validity in seconds relative to now.
Cert make_cert(EVP_PKEY* key, const std::string& commonName, const std::vector<std::string>& names, bool isCa,
               X509* issuer, EVP_PKEY* issuerKey, long notBefore, long notAfter)
{
    // Function-static, so the count is shared by every Certificates object in the process.
    // Example: counter 3 with the current time's low 24 bits equal to 16 gives serial 3 + 16 *
    // 1000 = 16003.
    static long serial = 1;
    Cert cert{X509_new()};
    if (!cert) fail("X509_new");
    X509* x = cert.get();
    // The version is zero-based, so 2 means X.509 v3, which the extensions below require.
    check(X509_set_version(x, 2), "X509_set_version");
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++ + (long(time(nullptr)) & 0xffffff) * 1000);
    // Offsets are seconds from now. A negative notBefore backdates the certificate, and
    // expiredLeaf passes negatives for both ends.
    X509_gmtime_adj(X509_getm_notBefore(x), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(x), notAfter);
    check(X509_set_pubkey(x, key), "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Texture bridge tests"), -1, -1, 0), "name O");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0), "name CN");
    // With no issuer the certificate names and signs itself, and the extension context also uses
    // it as its own issuer.
    X509* signer = issuer ? issuer : x;
    check(X509_set_issuer_name(x, X509_get_subject_name(signer)), "X509_set_issuer_name");
    if (isCa) {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(x, signer, NID_ext_key_usage, "serverAuth");
    }
    add_ext(x, signer, NID_subject_key_identifier, "hash");
    // Only certificates issued by another certificate get an authority key identifier pointing at
    // their signer.
    if (issuer) add_ext(x, signer, NID_authority_key_identifier, "keyid:always");
    if (!names.empty()) {
        std::string san;
        for (const auto& n : names) san += (san.empty() ? "" : ",") + std::string{is_ip(n) ? "IP:" : "DNS:"} + n;
        add_ext(x, signer, NID_subject_alt_name, san);
    }
    // Signing comes last because any later change to the certificate would invalidate the
    // signature.
    check(X509_sign(x, issuer ? issuerKey : key, EVP_sha256()) , "X509_sign");
    return cert;
}

std::string cert_pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, cert), "PEM_write_bio_X509");
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the text is copied into a string before
    // BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string key_pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher or password is given, so the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr), "PEM_write_bio_PrivateKey");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out{path, std::ios::binary};
    out << text;
    // The stream's state is checked after writing, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("Certificates: cannot write " + path.string());
}

constexpr long kDay = 24L * 3600L;

}  // namespace

struct Certificates::Impl {
    TempDir dir;
    std::filesystem::path caFile;
    std::string caPem;
    Key caKey;
    Cert ca;
    Key otherCaKey;
    Cert otherCa;
    // Numbers the leaf files across all leaf kinds: the first leaf of any kind is leaf-1.
    int count = 0;

    CertKeyPair save(X509* cert, EVP_PKEY* key)
    {
        ++count;
        CertKeyPair out{cert_pem(cert), key_pem(key), dir.path() / ("leaf-" + std::to_string(count) + ".pem"),
                        dir.path() / ("leaf-" + std::to_string(count) + ".key")};
        write_file(out.certFile, out.certPem);
        write_file(out.keyFile, out.keyPem);
        return out;
    }

    CertKeyPair leaf(const std::vector<std::string>& names, X509* issuer, EVP_PKEY* issuerKey, long from, long to)
    {
        Key key = new_key();
        // With no names the common name is "unnamed" and make_cert adds no subject alternative
        // name.
        Cert cert = make_cert(key.get(), names.empty() ? "unnamed" : names.front(), names, false, issuer, issuerKey, from, to);
        // Only the PEM text and the files outlive this call; the key and certificate objects are
        // freed on return.
        return save(cert.get(), key.get());
    }
};

Certificates::Certificates() : impl(std::make_unique<Impl>())
{
    impl->caKey = new_key();
    // The CA gets no alternative names and is valid from a day ago to 3650 days ahead.
    impl->ca = make_cert(impl->caKey.get(), "Texture bridge test CA", {}, true, nullptr, nullptr, -kDay, 3650 * kDay);
    impl->caPem = cert_pem(impl->ca.get());
    impl->caFile = impl->dir.path() / "ca.pem";
    write_file(impl->caFile, impl->caPem);
}

Certificates::~Certificates() = default;

const std::filesystem::path& Certificates::folder() const { return impl->dir.path(); }
const std::filesystem::path& Certificates::caFile() const { return impl->caFile; }
const std::string& Certificates::caPem() const { return impl->caPem; }

CertKeyPair Certificates::leaf(const std::vector<std::string>& names)
{
    return impl->leaf(names, impl->ca.get(), impl->caKey.get(), -kDay, 30 * kDay);
}

CertKeyPair Certificates::expiredLeaf(const std::vector<std::string>& names)
{
    // The window runs from 30 days ago to one day ago, so the certificate is already expired when
    // made.
    return impl->leaf(names, impl->ca.get(), impl->caKey.get(), -30 * kDay, -kDay);
}

CertKeyPair Certificates::selfSignedLeaf(const std::vector<std::string>& names)
{
    // With no issuer, make_cert signs the leaf with its own key, and it still carries CA:FALSE and
    // serverAuth.
    return impl->leaf(names, nullptr, nullptr, -kDay, 30 * kDay);
}

CertKeyPair Certificates::untrustedLeaf(const std::vector<std::string>& names)
{
    // The other CA is made on the first call and reused afterwards. It is never written to the
    // folder, so caFile does not list it.
    if (!impl->otherCa) {
        impl->otherCaKey = new_key();
        impl->otherCa = make_cert(impl->otherCaKey.get(), "Untrusted test CA", {}, true, nullptr, nullptr, -kDay, 3650 * kDay);
    }
    return impl->leaf(names, impl->otherCa.get(), impl->otherCaKey.get(), -kDay, 30 * kDay);
}

}  // namespace tbtools
