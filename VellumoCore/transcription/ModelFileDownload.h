#pragma once

#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"
#include "models/ModelState.h"
#include "transcription/WhisperModel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class DownloadCancellation;

// Fills a model folder with the files of its set: each missing one fetched in turn, checked by
// exact size and digest before it is installed, progress reported over the set's bytes.
struct ModelFileDownload {
    ModelFileDownload() = delete;

    using File = WhisperModel::File;

    // A file the set installs from inside a published archive (bzip2-compressed tar).
    struct Member {
        // The member's path in the archive.
        std::string path;
        // The name it is installed under in the folder.
        std::string installedAs;
        bool operator==(const Member&) const = default;
    };

    struct Entry {
        // What is fetched, under `file.name` in the folder. With a member, that is the
        // archive, which is removed once the member is out.
        File file;
        // The progress label while it is fetched.
        std::string label;
        std::optional<Member> member;
        // Fetched from here instead of `file.url` (tests serve small stand-ins).
        std::string address;

        std::string installedName() const { return member ? member->installedAs : file.name; }
    };

    struct Options {
        std::function<ResumableDownload::Configuration()> configuration;
        VerifiedDownload::Sleeper sleep;
        std::shared_ptr<const DownloadCancellation> cancellation;
        // Reported once a fetched file is checked; no report when unset.
        std::function<std::string(const File&)> verifyingLabel;
        // The label of the last report, once everything is in place.
        std::string doneLabel;
    };

    // Whether the entry is in place: a fetched file at exactly its size, an unpacked member
    // present (its archive was verified before it was unpacked).
    static bool isInstalled(const std::filesystem::path& folder, const Entry& entry);
    static bool allInstalled(const std::filesystem::path& folder, const std::vector<Entry>& entries);

    // On the calling thread. Throws DownloadError, ModelArchiveError, DownloadCancelled, a
    // transfer failure or std::system_error; a partial transfer stays for the next call to resume.
    static void run(const std::filesystem::path& folder, const std::vector<Entry>& entries,
                    const ModelProgressHandler& progress, const Options& options);
};

} // namespace vellumo
