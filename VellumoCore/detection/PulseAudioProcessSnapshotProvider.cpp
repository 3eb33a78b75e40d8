#include "detection/PulseAudioProcessSnapshotProvider.h"

#include "audio/pulse/PulseConnection.h"
#include "detection/MeetingApplicationCatalog.h"
#include "foundation/Text.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <map>
#include <set>

namespace vellumo {

namespace {

std::optional<std::int32_t> parsePid(const std::string& text)
{
    std::int32_t pid = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, pid);
    if (error != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

std::optional<std::string> executablePath(const std::filesystem::path& procRoot, std::int32_t pid)
{
    std::error_code error;
    auto target = std::filesystem::read_symlink(procRoot / std::to_string(pid) / "exe", error);
    if (error || target.empty()) return std::nullopt;
    return target.string();
}

} // namespace

PulseAudioProcessSnapshotProvider::PulseAudioProcessSnapshotProvider(Options options) : options_(std::move(options))
{
    if (options_.ownProcess == 0) options_.ownProcess = ::getpid();
}

PulseAudioProcessSnapshotProvider::~PulseAudioProcessSnapshotProvider() = default;

std::optional<std::string> PulseAudioProcessSnapshotProvider::flatpakApplicationID(
    const std::filesystem::path& flatpakInfo)
{
    std::ifstream in(flatpakInfo);
    if (!in) return std::nullopt;
    std::string line;
    bool inApplication = false;
    while (std::getline(in, line)) {
        const std::string text = trimmedWhitespace(line);
        if (text.starts_with('[')) {
            inApplication = text == "[Application]";
            continue;
        }
        if (inApplication && text.starts_with("name=")) {
            std::string name = trimmedWhitespace(std::string_view(text).substr(5));
            if (name.empty()) return std::nullopt;
            return name;
        }
    }
    return std::nullopt;
}

AudioProcessListing PulseAudioProcessSnapshotProvider::snapshot()
{
    std::vector<PulseStreamInfo> playback;
    std::vector<PulseStreamInfo> recording;
    std::set<std::uint32_t> monitorSources;
    std::set<std::uint32_t> knownSources;
    try {
        if (!connection_ || !connection_->isReady())
            connection_ = PulseConnection::connect(options_.server, "Vellumo meeting detection");
        playback = connection_->sinkInputs();
        recording = connection_->sourceOutputs();
        if (!recording.empty()) {
            for (const auto& source : connection_->sources()) {
                knownSources.insert(source.index);
                if (source.monitorOfSink) monitorSources.insert(source.index);
            }
        }
    } catch (const PulseError& error) {
        connection_.reset();
        throw SnapshotError(std::string("sound server: ") + error.what() + " (error " +
                                std::to_string(error.code()) + ")",
                            error.code());
    }

    struct Process {
        AudioProcessSnapshot snapshot;
        // A record stream whose source vanished between the two queries: mic use unknown.
        bool unknownInput = false;
    };
    std::vector<Process> processes;
    std::map<std::int32_t, std::size_t> byPid;
    auto processOf = [&](const PulseStreamInfo& stream) -> Process* {
        auto pid = parsePid(stream.processID);
        if (!pid) return nullptr; // no process to speak of
        auto [it, inserted] = byPid.try_emplace(*pid, processes.size());
        if (inserted) {
            Process process;
            process.snapshot.objectID = stream.index;
            process.snapshot.pid = *pid;
            process.snapshot.applicationName = stream.applicationName;
            process.snapshot.executablePath = executablePath(options_.procRoot, *pid);
            if (*pid == options_.ownProcess)
                process.snapshot.bundleID = std::string(MeetingApplicationCatalog::ownBundleID);
            else if (auto flatpak = flatpakApplicationID(options_.procRoot / std::to_string(*pid) / "root" /
                                                         ".flatpak-info"))
                process.snapshot.bundleID = *flatpak;
            else
                process.snapshot.bundleID = stream.processBinary;
            processes.push_back(std::move(process));
        }
        return &processes[it->second];
    };

    for (const auto& stream : playback)
        if (auto* process = processOf(stream))
            process->snapshot.isRunningOutput = process->snapshot.isRunningOutput || !stream.corked;
    for (const auto& stream : recording) {
        auto* process = processOf(stream);
        if (!process) continue;
        if (!knownSources.contains(stream.device)) {
            process->unknownInput = true;
            continue;
        }
        if (monitorSources.contains(stream.device)) continue;
        process->snapshot.isRunningInput = process->snapshot.isRunningInput || !stream.corked;
    }

    AudioProcessListing listing;
    for (auto& process : processes) {
        if (process.unknownInput && !process.snapshot.isRunningInput) {
            ++listing.unreadableProcessCount;
            continue;
        }
        listing.processes.push_back(std::move(process.snapshot));
    }
    return listing;
}

} // namespace vellumo
