#pragma once
// libcurl and libcrypto are loaded on first use, not at start-up: most
// commands never touch the network or a hash, and mapping those libraries
// (and the thirty-odd they pull in) would cost every invocation several
// milliseconds. The stubs in this folder stand in for the few entry points
// the tool calls and resolve the real ones once.

namespace lazy {

enum class Library { Curl, Crypto, Ssl };

// Opens the library if needed; nullptr when it cannot be loaded.
void* open(Library library);

// The address of `name`; nullptr when the library or the symbol is missing.
void* symbol(Library library, const char* name);

// For entry points whose callers cannot be told of a failure: ends the
// process with a one-line message naming what is missing.
void* required_symbol(Library library, const char* name);

// The same, typed as the function pointer the caller declares.
template <class Fn>
Fn function(Library library, const char* name) {
  return reinterpret_cast<Fn>(symbol(library, name));
}
template <class Fn>
Fn required_function(Library library, const char* name) {
  return reinterpret_cast<Fn>(required_symbol(library, name));
}

}  // namespace lazy
