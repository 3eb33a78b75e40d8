#pragma once

#include "TestSupport.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo::test {

// The result of a helper program run by the tests.
struct ProcessResult {
    int exitCode = -1;
    std::string output; // standard output
};

// Runs `argv` (no shell) with extra environment entries ("NAME=value") and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {});

// A private pulse server for one test, its runtime folder a fresh 0700 folder: either a
// PulseAudio daemon (user mode, no configuration files, only the modules the tests need) or
// PipeWire with WirePlumber and PipeWire's pulse server on a private D-Bus, chosen by
// VELLUMO_SOUND_SERVER ("pulseaudio", the default, or "pipewire") so one test program runs
// against both. The server starts with
//  - "speakers": a null sink, the default output; its monitor is what system audio records;
//  - "micfeed": a second null sink, and "mic": a remap source on its monitor, the default
//    input: audio played into "micfeed" arrives on "mic" paced in real time;
//  - "silence", a silent source. On PulseAudio it is looped into both sinks, so their monitors
//    deliver data from the first moment; PipeWire's graph clock runs the monitors without it.
// Every process is stopped by its process id when the object goes.
class PulseTestServer {
public:
    enum class Kind { pulseAudio, pipeWire };
    // The kind VELLUMO_SOUND_SERVER names.
    static Kind configuredKind();

    explicit PulseTestServer(Kind kind = configuredKind());
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    // Whether the server came up; tests skip when the machine has no such server.
    bool isRunning() const { return pid_ > 0; }
    Kind kind() const { return kind_; }
    const std::string& failure() const { return failure_; }
    // The server address for libpulse ("unix:/…/pulse/native").
    const std::string& server() const { return server_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // pactl against this daemon; its standard output. Fails the test on a non-zero exit.
    std::string pactl(const std::vector<std::string>& arguments);
    // Loads a module and returns its index.
    std::uint32_t loadModule(const std::string& name, const std::string& arguments);
    void unloadModule(std::uint32_t index);
    // A null sink (with a loopback from the silent source so its monitor flows at once);
    // returns the null sink's module index.
    std::uint32_t addNullSink(const std::string& name);
    // A virtual microphone `name` fed by a new null sink `<name>-feed`; returns the remap module's index.
    std::uint32_t addVirtualMicrophone(const std::string& name);

    // Plays a sound file into a sink; returns at once. `waitForPlayers` waits for all of them.
    void play(const std::filesystem::path& file, const std::string& sink);
    void waitForPlayers();
    // Starts a client program of this server (no shell) reading `input`; returns its process
    // id, or -1. It runs until stopClient or until the server object goes.
    pid_t startClient(const std::vector<std::string>& argv, const std::filesystem::path& input = "/dev/zero");
    void stopClient(pid_t pid);

    // Stops the daemon now (for "no server" cases); the destructor does it otherwise.
    void stop();

private:
    void startPulseAudio(const std::vector<std::string>& env);
    void startPipeWire(std::vector<std::string> env);
    // Waits until the pulse server answers; false (with failure_ set) when it does not.
    bool waitForServer(const std::string& name);

    Kind kind_;
    TempDir dir_;
    std::string server_;
    std::string failure_;
    pid_t pid_ = -1;
    // PipeWire's own daemons (D-Bus, pipewire, wireplumber), stopped after the pulse server.
    std::vector<pid_t> daemons_;
    std::vector<pid_t> players_;
    std::vector<pid_t> clients_;
};

// Test sounds made with sox and espeak-ng. Each returns the file, or none when the tool failed.
std::optional<std::filesystem::path> makeTone(const std::filesystem::path& file, double frequency, double seconds,
                                              int rate = 48000, int channels = 1, double amplitude = 0.5);
std::optional<std::filesystem::path> makeSpeech(const std::filesystem::path& file, const std::string& text,
                                                const std::string& voice = "en");

} // namespace vellumo::test
