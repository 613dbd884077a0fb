/*
 * Decodes a DER certificate chain with OpenSSL and verifies its first entry against the
 * authorities in one PEM file, as a TLS server certificate for one host. The arguments are checked
 * first; then the store, the leaf and the remaining certificates are built and handed to a
 * verification context, which gets its purpose and host before the verify call. Refusals go
 * through one lambda that records the reason and returns false, and smart pointers free the
 * OpenSSL objects on each way out.
 */
#include "platform/tls_trust.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace plat {
namespace {

template<typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using CtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void freeChain(STACK_OF(X509) * chain)
{
    sk_X509_pop_free(chain, X509_free);
}

X509Ptr fromDer(const std::string &der)
{
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a local one. On
    // malformed input it returns null, which becomes an empty X509Ptr.
    const auto *p = reinterpret_cast<const unsigned char *>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

} // namespace

bool chainsToAuthority(const std::vector<std::string> &derChain, const std::filesystem::path &caPemFile,
                       const std::string &host, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (derChain.empty())
        return fail("empty certificate chain");
    if (caPemFile.empty())
        return fail("no extra authority configured");
    // OpenSSL takes an empty name as "check no name at all".
    if (host.empty())
        return fail("no host name to check the certificate against");

    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_load_locations(store.get(), caPemFile.string().c_str(), nullptr) != 1)
        return fail("cannot read the authority file " + caPemFile.string());

    X509Ptr leaf = fromDer(derChain.front());
    if (!leaf)
        return fail("unreadable leaf certificate");
    std::unique_ptr<STACK_OF(X509), decltype(&freeChain)> untrusted(sk_X509_new_null(), &freeChain);
    // These certificates only help to build a path; trust comes from the store alone. One that
    // does not decode is skipped, and verification fails later if the path needed it.
    for (size_t i = 1; i < derChain.size(); ++i) {
        if (X509Ptr cert = fromDer(derChain[i]))
            sk_X509_push(untrusted.get(), cert.release());
    }

    // The context borrows the store, leaf and stack, so it is declared last and destroyed first.
    CtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return fail("cannot set up verification");
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // An address literal is checked against the certificate's IP entries, anything else as a name.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) != 1)
        return fail("cannot check the host name " + host);

    if (X509_verify_cert(ctx.get()) != 1)
        return fail(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    return true;
}

} // namespace plat
