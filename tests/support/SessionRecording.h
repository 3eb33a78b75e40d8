#pragma once

#include "PulseTestServer.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vellumo::test {

// One sound file played into one sink of the test server ("micfeed" or "speakers").
struct Playback {
    std::filesystem::path file;
    std::string sink;
};

// Records a whole session on the test server with the real recorders: starts both tracks, plays
// every file at once, waits for the players and a little more for the last buffers, finalises and
// closes the live feeds. Returns the session's folder under `dir / "Sessions"`; settings and the
// spool live in `dir` too.
std::filesystem::path recordSession(PulseTestServer& server, const std::filesystem::path& dir,
                                    const std::vector<Playback>& playbacks);

} // namespace vellumo::test
