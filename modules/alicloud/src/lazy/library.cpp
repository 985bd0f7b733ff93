#include "lazy/library.hpp"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace lazy {

namespace {
const char* soname(Library library) {
  switch (library) {
    case Library::Curl: return "libcurl.so.4";
    case Library::Crypto: return "libcrypto.so.3";
    case Library::Ssl: return "libssl.so.3";
  }
  return "";
}
}  // namespace

void* open(Library library) {
  // Handles are set once and never change; dlopen itself is idempotent.
  static void* handles[3] = {};
  void*& handle = handles[static_cast<int>(library)];
  if (!handle) handle = ::dlopen(soname(library), RTLD_NOW | RTLD_LOCAL);
  return handle;
}

void* symbol(Library library, const char* name) {
  void* handle = open(library);
  return handle ? ::dlsym(handle, name) : nullptr;
}

void* required_symbol(Library library, const char* name) {
  if (void* address = symbol(library, name)) return address;
  std::fprintf(stderr, "velmo-alicloud: cannot load %s from %s\n", name, soname(library));
  std::_Exit(1);
}

}  // namespace lazy
