#include "crypto/crypto.hpp"

#include "lazy/library.hpp"

#include <algorithm>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace crypto {

Digest sha256(std::string_view bytes) {
  Digest digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

struct Sha256Stream::Context {
  EVP_MD_CTX* md = nullptr;
};

void Sha256Stream::Release::operator()(Context* context) const {
  if (context->md) EVP_MD_CTX_free(context->md);
  delete context;
}

Sha256Stream sha256_begin() {
  Sha256Stream stream;
  // Without libcrypto the hash fails, as on any fault of its own.
  if (!lazy::crypto_ready()) {
    stream.failed = true;
    return stream;
  }
  stream.context.reset(new Sha256Stream::Context{EVP_MD_CTX_new()});
  stream.failed = !stream.context->md || EVP_DigestInit_ex(stream.context->md, EVP_sha256(), nullptr) != 1;
  return stream;
}

void sha256_update(Sha256Stream& stream, std::string_view bytes) {
  if (stream.failed || !stream.context || bytes.empty()) return;
  stream.failed = EVP_DigestUpdate(stream.context->md, bytes.data(), bytes.size()) != 1;
}

std::optional<Digest> sha256_end(Sha256Stream& stream) {
  if (stream.failed || !stream.context) return std::nullopt;
  Digest digest{};
  unsigned int size = 0;
  stream.failed = true;  // a context is finished once
  if (EVP_DigestFinal_ex(stream.context->md, digest.data(), &size) != 1 || size != digest.size()) return std::nullopt;
  return digest;
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
  Digest digest{};
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest.data(), &size);
  return digest;
}

std::string hex(const Digest& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0x0F];
  }
  return out;
}

std::size_t base64_length(std::size_t n) { return (n + 2) / 3 * 4; }

void base64_encode_to(std::string_view bytes, char* out) {
  // EVP_EncodeBlock writes a terminating NUL, which must not land in the
  // caller's buffer: encode through a small block of our own.
  constexpr std::size_t BLOCK = 3 * 1024;
  unsigned char encoded[BLOCK / 3 * 4 + 1];
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t n = std::min(BLOCK, bytes.size() - pos);
    int written =
        EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(bytes.data() + pos), static_cast<int>(n));
    std::memcpy(out, encoded, static_cast<std::size_t>(written));
    out += written;
    pos += n;
  }
}

std::string base64(std::string_view bytes) {
  std::string out(base64_length(bytes.size()), '\0');
  base64_encode_to(bytes, out.data());
  return out;
}

}  // namespace crypto
