#include "foundation/DirectoryByteSize.h"

namespace vellumo {

std::int64_t directoryByteSize(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    std::int64_t total = 0;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::error_code statusError;
        fs::file_status status = entry.symlink_status(statusError);
        if (statusError) continue;
        if (!name.empty() && name[0] == '.') {
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        std::error_code sizeError;
        auto size = entry.file_size(sizeError);
        if (!sizeError) total += static_cast<std::int64_t>(size);
    }
    return total;
}

} // namespace vellumo
