// Stand-ins for the libcrypto entry points the tool calls; each resolves the
// real function on first use (see library.hpp).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "lazy/library.hpp"

namespace {
template <class Fn>
Fn real(const char* name) {
  return lazy::required_function<Fn>(lazy::Library::Crypto, name);
}

// The entry points the stubs below forward to.
constexpr const char* ENTRY_POINTS[] = {
    "EVP_sha256",       "EVP_Digest",         "EVP_MD_CTX_new", "EVP_MD_CTX_free", "EVP_DigestInit_ex",
    "EVP_DigestUpdate", "EVP_DigestFinal_ex", "HMAC",           "EVP_EncodeBlock"};

Expected<void, std::string> prepare() {
  auto handle = lazy::load(lazy::Library::Crypto);
  if (!handle) return unexpected(std::move(handle).error());
  for (const char* name : ENTRY_POINTS) {
    if (!lazy::symbol(lazy::Library::Crypto, name))
      return unexpected("cannot load libcrypto: it has no " + std::string(name));
  }
  return {};
}
}  // namespace

namespace lazy {

Expected<void, std::string> crypto_ready() {
  // The outcome does not change within a process: load once, answer the same.
  static const Expected<void, std::string> outcome = prepare();
  return outcome;
}

}  // namespace lazy

// The type comes from libcrypto's own declaration, so a stub and the
// function it forwards to cannot disagree.
#define VELMO_REAL(name) real<decltype(&name)>(#name)

extern "C" {

const EVP_MD* EVP_sha256(void) {
  static auto fn = VELMO_REAL(EVP_sha256);
  return fn();
}

int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* impl) {
  static auto fn = VELMO_REAL(EVP_Digest);
  return fn(data, count, md, size, type, impl);
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
  static auto fn = VELMO_REAL(EVP_MD_CTX_new);
  return fn();
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  static auto fn = VELMO_REAL(EVP_MD_CTX_free);
  fn(ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  static auto fn = VELMO_REAL(EVP_DigestInit_ex);
  return fn(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  static auto fn = VELMO_REAL(EVP_DigestUpdate);
  return fn(ctx, data, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  static auto fn = VELMO_REAL(EVP_DigestFinal_ex);
  return fn(ctx, md, size);
}

unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data, size_t data_len,
                    unsigned char* md, unsigned int* md_len) {
  static auto fn = VELMO_REAL(HMAC);
  return fn(evp_md, key, key_len, data, data_len, md, md_len);
}

int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n) {
  static auto fn = VELMO_REAL(EVP_EncodeBlock);
  return fn(t, f, n);
}

}  // extern "C"
