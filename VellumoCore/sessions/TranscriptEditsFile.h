#pragma once

// File handling shared by the reader's overlay files ("transcript.edits.json",
// "summary.edits.json"). Only a missing file is absent: an overlay that exists
// but cannot be read or decoded may hold the user's only copy of their
// corrections, so it is reported and never silently replaced.
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vellumo {


namespace editoverlay {

enum class ReadKind { file, absent, malformed, unreadable };

// The outcome of reading an overlay file.
template <typename Overlay>
struct ReadOutcome {
    using Kind = ReadKind;
    Kind kind = Kind::absent;
    Overlay edits;
    std::error_code error;  // for `unreadable`

    bool isDamaged() const { return kind == Kind::malformed || kind == Kind::unreadable; }
    bool operator==(const ReadOutcome&) const = default;
};

template <typename Overlay, typename Decode>
ReadOutcome<Overlay> read(const std::filesystem::path& file, Decode decode)
{
    ReadOutcome<Overlay> outcome;
    FileRead contents = readFile(file);
    if (contents.missing()) return outcome;
    if (!contents.ok()) {
        outcome.kind = ReadKind::unreadable;
        outcome.error = contents.error;
        return outcome;
    }
    if (std::optional<Overlay> overlay = decode(contents.contents)) {
        outcome.kind = ReadKind::file;
        outcome.edits = std::move(*overlay);
    } else {
        outcome.kind = ReadKind::malformed;
    }
    return outcome;
}

// Replaces the file atomically; throws std::system_error. These three refuse (with
// too_many_symbolic_link_levels) a session folder or an overlay file that is a symbolic link.
void write(const std::filesystem::path& file, std::string_view contents);

// Removes a file; "no such file" is not an error. Throws std::system_error.
void removeIfPresent(const std::filesystem::path& file);

// Renames a damaged overlay to "<name>.damaged-<yyyyMMddTHHmmssZ>" beside it (with
// "-2", "-3"... when that name is taken) and returns the new location. Throws
// std::system_error when the rename fails; the file then stays where it was.
std::filesystem::path moveAside(const std::filesystem::path& file, const Clock& clock);

} // namespace editoverlay

// The file API both overlays share, over the overlay's own `fileName`, `decode` and
// `encode`: `struct TranscriptEdits : EditOverlayFile<TranscriptEdits>`.
template <typename Overlay>
struct EditOverlayFile {
    // `absent` is only "no such file"; `unreadable` is any other read failure.
    using ReadOutcome = editoverlay::ReadOutcome<Overlay>;

    static std::filesystem::path location(const std::filesystem::path& folder) { return folder / Overlay::fileName; }

    static ReadOutcome read(const std::filesystem::path& folder)
    {
        return editoverlay::read<Overlay>(location(folder), &Overlay::decode);
    }
    // These throw std::system_error.
    static void write(const Overlay& overlay, const std::filesystem::path& folder)
    {
        editoverlay::write(location(folder), overlay.encode());
    }
    static void deleteFile(const std::filesystem::path& folder) { editoverlay::removeIfPresent(location(folder)); }
    // Restoring the whole document: removes the overlay, but moves a damaged one aside
    // instead of deleting what cannot be read.
    static void discard(const std::filesystem::path& folder, const Clock& clock)
    {
        if (!discardIfMalformed(folder, clock)) deleteFile(folder);
    }
    static void discard(const std::filesystem::path& folder) { discard(folder, Clock::system()); }
    // Starting over after a damaged overlay: when the file still reads as malformed or
    // unreadable it is renamed to "<file name>.damaged-<UTC time>" so a fresh overlay can
    // be saved. Returns the new location, or nothing when the file was not damaged.
    static std::optional<std::filesystem::path> discardIfMalformed(const std::filesystem::path& folder,
                                                                  const Clock& clock)
    {
        if (!read(folder).isDamaged()) return std::nullopt;
        return editoverlay::moveAside(location(folder), clock);
    }
    static std::optional<std::filesystem::path> discardIfMalformed(const std::filesystem::path& folder)
    {
        return discardIfMalformed(folder, Clock::system());
    }

    bool operator==(const EditOverlayFile&) const = default;
};

// A damaged overlay file: it does not decode, or it exists but cannot be read.
class EditOverlayError : public std::runtime_error {
public:
    enum class Kind { malformed, unreadable };
    EditOverlayError(Kind kind, std::filesystem::path location, std::error_code error = {});

    Kind kind() const { return kind_; }
    const std::filesystem::path& location() const { return location_; }
    std::error_code error() const { return error_; }

    // Throws `Error` (a subclass) when the outcome says the file is damaged.
    template <typename Error, typename Outcome>
    static void throwIfDamaged(const Outcome& outcome, const std::filesystem::path& location)
    {
        if (outcome.kind == editoverlay::ReadKind::malformed) throw Error(Kind::malformed, location);
        if (outcome.kind == editoverlay::ReadKind::unreadable) throw Error(Kind::unreadable, location, outcome.error);
    }

private:
    Kind kind_;
    std::filesystem::path location_;
    std::error_code error_;
};

} // namespace vellumo
