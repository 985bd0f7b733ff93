// Stand-ins for the libcurl entry points the HTTPS client calls; each
// resolves the real function on first use (see library.hpp).
#define CURL_DISABLE_TYPECHECK 1
#include <cstdarg>
#include <curl/curl.h>

#include "lazy/library.hpp"

namespace {
template <class Fn>
Fn real(const char* name) {
  return lazy::required_function<Fn>(lazy::Library::Curl, name);
}
}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  auto fn = lazy::function<CURLcode (*)(long)>(lazy::Library::Curl, "curl_global_init");
  return fn ? fn(flags) : CURLE_FAILED_INIT;
}

// The one entry point that may fail softly: without libcurl the client
// reports a transport failure instead of ending the process.
CURL* curl_easy_init(void) {
  auto fn = lazy::function<CURL* (*)()>(lazy::Library::Curl, "curl_easy_init");
  return fn ? fn() : nullptr;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static auto fn = real<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  // The option number tells the type of its one argument.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = fn(handle, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = fn(handle, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = fn(handle, option, va_arg(ap, curl_off_t));
  } else {
    rc = fn(handle, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  static auto fn = real<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
  va_list ap;
  va_start(ap, info);
  CURLcode rc = fn(handle, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) {
  static auto fn = real<CURLcode (*)(CURL*)>("curl_easy_perform");
  return fn(handle);
}

void curl_easy_cleanup(CURL* handle) {
  static auto fn = real<void (*)(CURL*)>("curl_easy_cleanup");
  fn(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  static auto fn = real<const char* (*)(CURLcode)>("curl_easy_strerror");
  return fn(code);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  static auto fn = real<struct curl_slist* (*)(struct curl_slist*, const char*)>("curl_slist_append");
  return fn(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
  static auto fn = real<void (*)(struct curl_slist*)>("curl_slist_free_all");
  fn(list);
}

}  // extern "C"
