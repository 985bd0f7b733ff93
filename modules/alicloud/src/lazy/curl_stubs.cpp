// Stand-ins for the libcurl entry points the HTTPS client calls. They are
// resolved together by curl_ready(), which the client calls first; a stub
// reached without it reports failure the way libcurl itself would.
#define CURL_DISABLE_TYPECHECK 1
#include <cstdarg>
#include <curl/curl.h>

#include "lazy/curl.hpp"
#include "lazy/library.hpp"

namespace {

// The types come from libcurl's own declarations, so a stub and the function
// it forwards to cannot disagree.
struct Api {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_version_info) version_info = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

Api api;  // all set, or all null

template <class Fn>
void resolve(Fn& fn, const char* name, std::string& missing) {
  fn = lazy::function<Fn>(lazy::Library::Curl, name);
  if (!fn && missing.empty()) missing = name;
}

Expected<void, std::string> prepare() {
  auto handle = lazy::load(lazy::Library::Curl);
  if (!handle) return unexpected(std::move(handle).error());
  Api found;
  std::string missing;
#define VELMO_RESOLVE(field, name) resolve(found.field, #name, missing)
  VELMO_RESOLVE(global_init, curl_global_init);
  VELMO_RESOLVE(version_info, curl_version_info);
  VELMO_RESOLVE(easy_init, curl_easy_init);
  VELMO_RESOLVE(easy_setopt, curl_easy_setopt);
  VELMO_RESOLVE(easy_getinfo, curl_easy_getinfo);
  VELMO_RESOLVE(easy_perform, curl_easy_perform);
  VELMO_RESOLVE(easy_cleanup, curl_easy_cleanup);
  VELMO_RESOLVE(easy_strerror, curl_easy_strerror);
  VELMO_RESOLVE(slist_append, curl_slist_append);
  VELMO_RESOLVE(slist_free_all, curl_slist_free_all);
  VELMO_RESOLVE(share_init, curl_share_init);
  VELMO_RESOLVE(share_setopt, curl_share_setopt);
  VELMO_RESOLVE(multi_init, curl_multi_init);
  VELMO_RESOLVE(multi_add_handle, curl_multi_add_handle);
  VELMO_RESOLVE(multi_remove_handle, curl_multi_remove_handle);
  VELMO_RESOLVE(multi_perform, curl_multi_perform);
  VELMO_RESOLVE(multi_poll, curl_multi_poll);
  VELMO_RESOLVE(multi_info_read, curl_multi_info_read);
  VELMO_RESOLVE(multi_cleanup, curl_multi_cleanup);
#undef VELMO_RESOLVE
  if (!missing.empty()) return unexpected("cannot load libcurl: it has no " + missing);

  const curl_version_info_data* info = found.version_info(CURLVERSION_NOW);
  if (!info || !info->version) return unexpected(std::string("cannot load libcurl: it does not report its version"));
  auto fit = lazy::check_curl_build(info->version_num, info->version, info->ssl_version ? info->ssl_version : "");
  if (!fit) return fit;

  CURLcode rc = found.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return unexpected("cannot initialise libcurl: " + std::string(found.easy_strerror(rc)));
  api = found;
  return {};
}

}  // namespace

namespace lazy {

Expected<void, std::string> check_curl_build(unsigned version_num, std::string_view version,
                                             std::string_view ssl_version) {
  const std::string named = "libcurl " + std::string(version);
  if (version_num < CURL_OLDEST_VERSION_NUM) {
    return unexpected(named + " is too old: " + std::string(CURL_OLDEST_VERSION) + " or later is needed");
  }
  if (ssl_version.empty()) return unexpected(named + " has no TLS support");
  // A build with several TLS libraries lists each, the inactive ones in
  // parentheses; only the one in use counts.
  if (!ssl_version.starts_with("OpenSSL/3.")) {
    return unexpected(named + " uses " + std::string(ssl_version) + " for TLS, not OpenSSL 3");
  }
  return {};
}

Expected<void, std::string> curl_ready() {
  // The outcome does not change within a process: load once, answer the same.
  static const Expected<void, std::string> outcome = prepare();
  return outcome;
}

}  // namespace lazy

// The variadic signatures are libcurl's own, and their last named parameter
// is an enum. Its values fit an int, so the promotion clang warns about
// leaves it as it is, and libcurl's own definitions start their lists the
// same way.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURL* curl_easy_init(void) { return api.easy_init ? api.easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!api.easy_setopt) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  // The option number tells the type of its one argument.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = api.easy_setopt(handle, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = api.easy_setopt(handle, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = api.easy_setopt(handle, option, va_arg(ap, curl_off_t));
  } else {
    rc = api.easy_setopt(handle, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!api.easy_getinfo) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = api.easy_getinfo(handle, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return api.easy_perform ? api.easy_perform(handle) : CURLE_FAILED_INIT; }

// Nothing can have been made without libcurl, so there is nothing to free.
void curl_easy_cleanup(CURL* handle) {
  if (api.easy_cleanup) api.easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return api.easy_strerror ? api.easy_strerror(code) : "libcurl is not loaded";
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  return api.slist_append ? api.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (api.slist_free_all) api.slist_free_all(list);
}

CURLSH* curl_share_init(void) { return api.share_init ? api.share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!api.share_setopt) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  // What to share is an int; every other option is a pointer.
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = api.share_setopt(share, option, va_arg(ap, int));
  } else {
    rc = api.share_setopt(share, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLM* curl_multi_init(void) { return api.multi_init ? api.multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return api.multi_add_handle ? api.multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return api.multi_remove_handle ? api.multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return api.multi_perform ? api.multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned extra_count, int timeout_ms, int* ready) {
  return api.multi_poll ? api.multi_poll(multi, extra, extra_count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return api.multi_info_read ? api.multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return api.multi_cleanup ? api.multi_cleanup(multi) : CURLM_BAD_HANDLE; }

}  // extern "C"
