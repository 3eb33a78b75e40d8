#pragma once

#include "models/ModelKey.h"

#include <cstdint>

namespace vellumo {

// What a model's download is expected to weigh, in bytes, before anything is measured: the
// figure its row shows and against which its speed is reckoned.
std::int64_t estimatedDownloadBytes(const ModelKey& key);

} // namespace vellumo
