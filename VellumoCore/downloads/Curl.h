#pragma once

#include <curl/curl.h>

#include <mutex>

namespace vellumo {

// Owners of libcurl handles.
struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl (and the TLS library under it) is set up once, before any transfer.
inline void initialiseCurl()
{
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace vellumo
