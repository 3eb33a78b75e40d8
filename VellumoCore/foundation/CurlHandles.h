#pragma once

#include <curl/curl.h>

#include <memory>

namespace vellumo {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// libcurl (and the TLS library under it) must be set up once, before any thread uses it.
void initialiseCurl();

} // namespace vellumo
