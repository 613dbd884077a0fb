/*
 * Loads a certificate authority and a server certificate from one directory and makes anew
 * whatever cannot be used. ensurePki settles the authority first and then tests the server pair
 * against it, so a new authority also brings a new server certificate. Each new one goes through
 * fixed stages: newCert fills the fields, addExtension adds to them, X509_sign closes the result,
 * and only then are key and certificate written. Missing or unreadable files lead to replacement,
 * while fail ends the call with an exception.
 */
#include "pki.h"

#include "log.h"
#include "util.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace svc {

namespace {

// The overloads let one deleter free each type with its own OpenSSL function.
struct Deleter
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("certificates: " + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot make a key");
    return key;
}

// Builds the extension from OpenSSL's configuration text and appends it (-1 means at the end).
// X509_add_ext stores a copy, so ext still frees the original.
void addExtension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    std::unique_ptr<X509_EXTENSION, Deleter> ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        fail(std::string("cannot add extension ") + OBJ_nid2sn(nid));
}

// Returns the certificate unsigned, because the signature must cover the extensions that the
// caller has yet to add. A null issuer makes it self-issued, under its own name.
CertPtr newCert(EVP_PKEY *subjectKey, const char *commonName, long days, X509 *issuer)
{
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    std::unique_ptr<BIGNUM, Deleter> serial(BN_new());
    const std::string bytes = randomBytes(16);
    BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()),
              serial.get());
    BN_set_bit(serial.get(), 0);
    BN_clear_bit(serial.get(), 127); // positive and never zero
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Starts an hour back, so a client whose clock runs slightly behind does not find it not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400L);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Plumora stand-in"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Gives null both when the file cannot be opened and when it holds no readable key; ensurePki
// makes a new pair in either case.
KeyPtr readKey(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return nullptr;
    KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return key;
}

CertPtr readCert(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return nullptr;
    CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

void writeKey(const std::string &path, EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The view points into the BIO's own buffer, so the write must come before BIO_free. The PEM
    // text has no passphrase, hence the owner-only mode 0600.
    const bool ok = writeFileAtomic(path, std::string_view(data, static_cast<size_t>(len)), 0600);
    BIO_free(bio);
    if (!ok)
        fail("cannot write " + path);
}

void writeCert(const std::string &path, X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    const bool ok = writeFileAtomic(path, std::string_view(data, static_cast<size_t>(len)), 0644);
    BIO_free(bio);
    if (!ok)
        fail("cannot write " + path);
}

bool serverCertUsable(X509 *server, EVP_PKEY *serverKey, X509 *ca)
{
    if (!server || !serverKey || !ca)
        return false;
    EVP_PKEY *caPublic = X509_get0_pubkey(ca);
    if (!caPublic || X509_verify(server, caPublic) != 1 || X509_check_private_key(server, serverKey) != 1)
        return false;
    // Asks for more than 30 days left: of 397 days, a call on day 366 keeps the certificate and
    // one on day 368 replaces it. An unreadable time compares as 0 and counts as unusable.
    std::time_t soon = std::time(nullptr) + 30L * 86400L;
    return X509_cmp_time(X509_get0_notAfter(server), &soon) > 0;
}

} // namespace

PkiPaths ensurePki(const std::string &dir)
{
    PkiPaths paths{dir + "/ca.pem", dir + "/ca-key.pem", dir + "/server.pem", dir + "/server-key.pem"};
    KeyPtr caKey = readKey(paths.caKey);
    CertPtr ca = readCert(paths.caCert);
    if (!caKey || !ca || X509_check_private_key(ca.get(), caKey.get()) != 1) {
        caKey = newKey();
        ca = newCert(caKey.get(), "Plumora stand-in CA", 3650, nullptr);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, ca.get(), ca.get(), nullptr, nullptr, 0);
        addExtension(ca.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(ca.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Must come before the authority key identifier, which is taken from the issuer's subject
        // key identifier, and the issuer here is this same certificate.
        addExtension(ca.get(), &ctx, NID_subject_key_identifier, "hash");
        addExtension(ca.get(), &ctx, NID_authority_key_identifier, "keyid:always");
        if (!X509_sign(ca.get(), caKey.get(), EVP_sha256()))
            fail("cannot sign the authority");
        // If the call stops between the two writes, the new key no longer matches the certificate
        // on disk, and the next call makes a fresh pair.
        writeKey(paths.caKey, caKey.get());
        writeCert(paths.caCert, ca.get());
        logInfo("made a new certificate authority in " + paths.caCert);
    }

    KeyPtr serverKey = readKey(paths.serverKey);
    CertPtr server = readCert(paths.serverCert);
    if (!serverCertUsable(server.get(), serverKey.get(), ca.get())) {
        serverKey = newKey();
        // Browsers refuse server certificates valid for more than 398 days.
        server = newCert(serverKey.get(), "127.0.0.1", 397, ca.get());
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, ca.get(), server.get(), nullptr, nullptr, 0);
        addExtension(server.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(server.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(server.get(), &ctx, NID_ext_key_usage, "serverAuth");
        // Clients match the address they connect to against this list. In the last entry the first
        // colon ends the type, leaving ::1, the IPv6 loopback.
        addExtension(server.get(), &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,IP:::1");
        addExtension(server.get(), &ctx, NID_subject_key_identifier, "hash");
        addExtension(server.get(), &ctx, NID_authority_key_identifier, "keyid:always");
        if (!X509_sign(server.get(), caKey.get(), EVP_sha256()))
            fail("cannot sign the server certificate");
        writeKey(paths.serverKey, serverKey.get());
        writeCert(paths.serverCert, server.get());
        logInfo("issued a new server certificate for 127.0.0.1 and localhost");
    }
    return paths;
}

} // namespace svc
