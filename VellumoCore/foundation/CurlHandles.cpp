#include "foundation/CurlHandles.h"

#include <mutex>

namespace vellumo {

void initialiseCurl()
{
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace vellumo
