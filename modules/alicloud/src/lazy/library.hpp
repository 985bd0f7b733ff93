#pragma once
// libcurl and libcrypto are loaded on first use, not at start-up: most
// commands never touch the network or a hash, and mapping those libraries
// (and the thirty-odd they pull in) would cost every invocation several
// milliseconds. The stubs in this folder stand in for the few entry points
// the tool calls and resolve the real ones once.
#include <string>

#include "core/util/expected.hpp"

namespace lazy {

enum class Library { Curl, Crypto, Ssl };

// Opens the library if needed. The error names the library and carries the
// system loader's own reason, for the failure of whatever needed it.
Expected<void*, std::string> load(Library library);

// Opens the library if needed; nullptr when it cannot be loaded.
void* open(Library library);

// The address of `name`; nullptr when the library or the symbol is missing.
void* symbol(Library library, const char* name);

// For entry points whose callers cannot be told of a failure: ends the
// process with a one-line message naming what is missing.
void* required_symbol(Library library, const char* name);

// The same, typed as the function pointer the caller declares. Stubs pass
// `decltype(&name)`, so the compiler holds the type to the library's header.
template <class Fn>
Fn function(Library library, const char* name) {
  return reinterpret_cast<Fn>(symbol(library, name));
}
template <class Fn>
Fn required_function(Library library, const char* name) {
  return reinterpret_cast<Fn>(required_symbol(library, name));
}

// Loads libcrypto once and resolves every entry point its stubs stand in
// for. Callers of hashing and signing ask first, so a missing library fails
// the command that needed it instead of ending the process from a stub. The
// error is one line.
Expected<void, std::string> crypto_ready();

// Removes from the process environment the variables that would make a
// loaded library weaken or leak TLS: SSLKEYLOGFILE asks libcurl (and some
// OpenSSL builds) to write every session's traffic secrets to a file, which
// turns a captured transfer into readable keys and bodies. Called before any
// library is opened; exposed for the tests.
void drop_tls_key_log_variables();

}  // namespace lazy
