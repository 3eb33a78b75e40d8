#pragma once

#include <exception>
#include <string>

namespace vellumo {

// Why a model download ended without its files, sorted by what the user can do about it.
// The words shown for it are ours: a library's error text never reaches the screen.
struct DownloadFailure {
    enum class Kind {
        unreachable, // no connection to the server (no network, no name resolution, refused)
        server,      // the server answered with an error
        damaged,     // what arrived was not the file (size or checksum)
        disk,        // the file could not be written
        other,
    };

    static Kind kind(const std::exception_ptr& error);
    // The reason as a user reads it. `offline`: the network watcher knows the computer is
    // offline, which then is the reason whatever the transfer said.
    static std::string words(Kind kind, bool offline = false);
    static std::string words(const std::exception_ptr& error, bool offline = false) { return words(kind(error), offline); }
    // The reason for the log, safe to keep: the kind and the transfer's code or the server's
    // status ("unreachable (curl error 6)"); never a type name alone.
    static std::string logText(const std::exception_ptr& error);
};

} // namespace vellumo
