#include "https/root_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>

#include "core/logging/log.hpp"
#include "https/root_index.hpp"
#include "lazy/library.hpp"

namespace https {

namespace {

// libssl and libcrypto are already loaded by libcurl when this runs; the
// entry points are resolved from them rather than linked (see lazy/).
struct OpenSsl {
  X509_STORE* (*ssl_ctx_get_cert_store)(const SSL_CTX*);
  void (*store_set_get_issuer)(X509_STORE*, X509_STORE_CTX_get_issuer_fn);
  void (*store_set_lookup_certs)(X509_STORE*, X509_STORE_CTX_lookup_certs_fn);
  int (*ctx_get1_issuer)(X509**, X509_STORE_CTX*, X509*);
  STACK_OF(X509) * (*ctx_get1_certs)(X509_STORE_CTX*, const X509_NAME*);
  X509_STORE* (*ctx_get0_store)(const X509_STORE_CTX*);
  X509_NAME* (*get_issuer_name)(const X509*);
  X509_NAME* (*get_subject_name)(const X509*);
  unsigned long (*name_hash_ex)(const X509_NAME*, OSSL_LIB_CTX*, const char*, int*);
  int (*name_cmp)(const X509_NAME*, const X509_NAME*);
  X509* (*d2i)(X509**, const unsigned char**, long);
  int (*store_add_cert)(X509_STORE*, X509*);
  void (*x509_free)(X509*);
  bool complete = false;
};

template <class Fn>
void resolve(Fn& fn, lazy::Library library, const char* name, bool& complete) {
  fn = lazy::function<Fn>(library, name);
  complete = complete && fn != nullptr;
}

const OpenSsl& openssl() {
  static const OpenSsl api = [] {
    using lazy::Library;
    OpenSsl a{};
    bool ok = true;
    resolve(a.ssl_ctx_get_cert_store, Library::Ssl, "SSL_CTX_get_cert_store", ok);
    resolve(a.store_set_get_issuer, Library::Crypto, "X509_STORE_set_get_issuer", ok);
    resolve(a.store_set_lookup_certs, Library::Crypto, "X509_STORE_set_lookup_certs", ok);
    resolve(a.ctx_get1_issuer, Library::Crypto, "X509_STORE_CTX_get1_issuer", ok);
    resolve(a.ctx_get1_certs, Library::Crypto, "X509_STORE_CTX_get1_certs", ok);
    resolve(a.ctx_get0_store, Library::Crypto, "X509_STORE_CTX_get0_store", ok);
    resolve(a.get_issuer_name, Library::Crypto, "X509_get_issuer_name", ok);
    resolve(a.get_subject_name, Library::Crypto, "X509_get_subject_name", ok);
    resolve(a.name_hash_ex, Library::Crypto, "X509_NAME_hash_ex", ok);
    resolve(a.name_cmp, Library::Crypto, "X509_NAME_cmp", ok);
    resolve(a.d2i, Library::Crypto, "d2i_X509", ok);
    resolve(a.store_add_cert, Library::Crypto, "X509_STORE_add_cert", ok);
    resolve(a.x509_free, Library::Crypto, "X509_free", ok);
    a.complete = ok;
    return a;
  }();
  return api;
}

// Adds to the store every built-in root whose subject is `name`.
void add_roots_named(X509_STORE* store, const X509_NAME* name) {
  const OpenSsl& ssl = openssl();
  int ok = 0;
  unsigned long hash = ssl.name_hash_ex(name, nullptr, nullptr, &ok);
  if (!ok) return;
  int added = 0;
  for (const auto& root : roots_with_subject_hash(EMBEDDED_ROOTS, hash)) {
    const auto* der = reinterpret_cast<const unsigned char*>(root.der.data());
    X509* cert = ssl.d2i(nullptr, &der, static_cast<long>(root.der.size()));
    if (!cert) continue;
    // The hash only narrows the search; the store compares names exactly.
    if (ssl.name_cmp(ssl.get_subject_name(cert), name) == 0 && ssl.store_add_cert(store, cert) == 1) ++added;
    ssl.x509_free(cert);
  }
  if (logging::enabled(logging::Level::Trace)) {
    char line[96];
    std::snprintf(line, sizeof line, "built-in roots for issuer %08lx: %d", hash, added);
    logging::log(logging::Level::Trace, "tls", line);
  }
}

int get_issuer(X509** issuer, X509_STORE_CTX* ctx, X509* cert) {
  const OpenSsl& ssl = openssl();
  add_roots_named(ssl.ctx_get0_store(ctx), ssl.get_issuer_name(cert));
  return ssl.ctx_get1_issuer(issuer, ctx, cert);
}

STACK_OF(X509) * lookup_certs(X509_STORE_CTX* ctx, const X509_NAME* name) {
  const OpenSsl& ssl = openssl();
  add_roots_named(ssl.ctx_get0_store(ctx), name);
  return ssl.ctx_get1_certs(ctx, name);
}

}  // namespace

CURLcode attach_lazy_roots(CURL*, void* ssl_ctx, void*) {
  const OpenSsl& ssl = openssl();
  // Without the hooks no built-in root is trusted, so the handshake fails
  // closed rather than open.
  if (!ssl.complete) return CURLE_SSL_CERTPROBLEM;
  X509_STORE* store = ssl.ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return store && install_root_hooks(store) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

bool install_root_hooks(void* x509_store) {
  const OpenSsl& ssl = openssl();
  if (!ssl.complete || !x509_store) return false;
  auto* store = static_cast<X509_STORE*>(x509_store);
  ssl.store_set_get_issuer(store, get_issuer);
  ssl.store_set_lookup_certs(store, lookup_certs);
  return true;
}

}  // namespace https
