/* The TLS floor: one libcurl HTTPS GET that trusts a single CA file.
   usage: floor_get URL CA_FILE */
#include <curl/curl.h>
#include <stdio.h>

static size_t sink(char* data, size_t size, size_t n, void* user) {
  (void)data;
  (void)user;
  return size * n;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_get URL CA_FILE\n");
    return 2;
  }
  CURL* h = curl_easy_init();
  if (!h) return 1;
  curl_easy_setopt(h, CURLOPT_URL, argv[1]);
  curl_easy_setopt(h, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(h, CURLOPT_CAPATH, NULL);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, sink);
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) {
    fprintf(stderr, "floor_get: %s\n", curl_easy_strerror(rc));
    return 1;
  }
  return status < 400 ? 0 : 1;
}
