// Packs a folder the way `fc create|update --code DIR` does and stops there,
// so `make bench` can time the packing alone against `zip -qr -6`. Built only
// for the benchmark (never installed); the product's own path is measured
// apart, through a deployment to the mock.
//   usage: bench_pack_folder DIR [COPY_TO]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fc/pack.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: bench_pack_folder DIR [COPY_TO]\n", stderr);
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  auto packed = fc::pack_folder(argv[1], tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  if (!packed) {
    std::fprintf(stderr, "%s\n", packed.error().message.c_str());
    return 1;
  }
  if (argc == 3) {
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return 1;
    std::string buffer(1 << 20, '\0');
    for (std::uint64_t at = 0; at < packed->archive.size;) {
      const ssize_t n = ::pread(packed->archive.fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
      if (n <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) return 1;
      at += static_cast<std::uint64_t>(n);
    }
    ::close(out);
  }
  std::printf("%llu entries, %llu bytes\n", static_cast<unsigned long long>(packed->entries),
              static_cast<unsigned long long>(packed->archive.size));
  return 0;
}
