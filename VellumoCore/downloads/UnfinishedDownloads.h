#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vellumo {

// The models whose downloads were started and have not ended, kept in a small file so that
// a download cut off by quitting can go on at the next launch. A download that finishes,
// fails, is paused or is given up leaves the record. Main thread; a file that cannot be read
// counts as empty, and a write that fails leaves the record as it was on disk.
class UnfinishedDownloads {
public:
    explicit UnfinishedDownloads(std::filesystem::path file);

    const std::set<std::string>& ids() const { return ids_; }
    void add(const std::string& id);
    void remove(const std::string& id);

private:
    void write() const;

    std::filesystem::path file_;
    std::set<std::string> ids_;
};

} // namespace vellumo
