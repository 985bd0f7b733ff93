#pragma once
// Trust roots looked up on demand. Loading the whole built-in bundle up front
// makes OpenSSL decode every root's public key, which costs more than the
// rest of a request; instead the verifier asks for the issuer of each
// certificate it meets, and only roots whose subject matches are decoded and
// added to the store. Verification itself is OpenSSL's, unchanged.
#include <curl/curl.h>

namespace https {

// A CURLOPT_SSL_CTX_FUNCTION: hooks the on-demand lookup into the
// connection's certificate store.
CURLcode attach_lazy_roots(CURL* handle, void* ssl_ctx, void* user);

// The hooks themselves, for any X509_STORE; false when libcrypto lacks them.
bool install_root_hooks(void* x509_store);

}  // namespace https
