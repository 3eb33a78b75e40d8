/*
 * Runs a throwaway sound server as child processes of the test, along with the players, clients
 * and tools that talk to it. The constructor prepares a private runtime folder and environment,
 * starts the chosen server, polls it until it answers and then sets up its sinks, sources and
 * defaults. A server that does not start leaves a reason in failure_ and pid_ at -1. Programs go
 * through spawn: short ones run in runProcess, which collects their output, while long-running
 * ones are kept as process ids in pid_, daemons_, players_ and clients_ until they are stopped or
 * waited for.
 */
#include "PulseTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <map>
#include <thread>

extern char** environ;

namespace vellumo::test {

namespace {

// The caller's environment with `extra` entries replacing or adding names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    // Keyed by the part before the first "=", so a later entry for a name overwrites an earlier
    // one: with "HOME=/tmp/t" in `extra`, the inherited HOME entry is replaced, not duplicated.
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        entries[text.substr(0, text.find('='))] = text;
    }
    for (const auto& text : extra) entries[text.substr(0, text.find('='))] = text;
    std::vector<std::string> result;
    for (auto& [name, text] : entries) result.push_back(text);
    return result;
}

// A null-terminated pointer array, as posix_spawnp wants for arguments and environment. The
// pointers lead into the strings of `texts`, so that vector must outlive the result and stay
// unchanged meanwhile.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts a program; its standard output goes to `outFd` (or /dev/null when -1), its
// standard error to `errPath` (or /dev/null).
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra, int outFd,
            const std::string& errPath = "/dev/null", const std::string& inPath = "/dev/null")
{
    auto env = environmentWith(extra);
    auto argp = pointers(argv);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    if (outFd >= 0) {
        // The copy on descriptor 1 does not carry the close-on-exec flag that runProcess puts on
        // the pipe, so it stays open in the started program.
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGTERM, then SIGKILL when the process has not ended within five seconds.
void stopProcess(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // With WNOHANG, 0 means the child still runs; its id means it has ended and is reaped, and an
    // error ends the loop too. After SIGKILL a blocking wait is enough, since that signal cannot
    // be caught.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(argv, extraEnvironment, pipeFds[1]);
    // The parent's write end must go before the reading starts: the loop ends at end of file,
    // which comes once no write end is open. If spawn failed, this makes the first read return 0,
    // and exitCode stays -1.
    close(pipeFds[1]);
    ProcessResult result;
    char chunk[4096];
    ssize_t got;
    // The output is drained before the wait. Waiting first could hang, as a child that fills the
    // pipe blocks until someone reads.
    while ((got = read(pipeFds[0], chunk, sizeof chunk)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (pid > 0) result.exitCode = waitFor(pid);
    return result;
}

PulseTestServer::Kind PulseTestServer::configuredKind()
{
    const char* name = std::getenv("VELLUMO_SOUND_SERVER");
    return name != nullptr && std::string_view(name) == "pipewire" ? Kind::pipeWire : Kind::pulseAudio;
}

PulseTestServer::PulseTestServer(Kind kind) : kind_(kind)
{
    const auto runtime = dir_.path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    server_ = "unix:" + (runtime / "pulse" / "native").string();
    // These replace the caller's entries of the same names, so settings, state and sockets land in
    // the test's own folder and not in the user's.
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.string(),
                                       "HOME=" + dir_.path().string(),
                                       "XDG_CONFIG_HOME=" + (dir_.path() / "config").string(),
                                       "XDG_STATE_HOME=" + (dir_.path() / "state").string(),
                                       "PULSE_SERVER=",
                                       "DISPLAY="};
    if (kind_ == Kind::pulseAudio) {
        startPulseAudio(env);
    } else {
        startPipeWire(env);
    }
}

void PulseTestServer::startPulseAudio(const std::vector<std::string>& env)
{
    // Modules load in the order given: the silent source and each sink come before the loopback
    // that names them, and "mic" comes after the sink whose monitor it reads.
    pid_ = spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--realtime=no",
                  "--high-priority=no", "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                  "--load=module-native-protocol-unix auth-anonymous=1",
                  // The loopbacks stay on the silent source: left free, they would follow the
                  // default input to "mic" and feed the microphone back into both sinks.
                  "--load=module-null-source source_name=silence rate=48000",
                  "--load=module-null-sink sink_name=speakers rate=48000",
                  "--load=module-loopback source=silence sink=speakers latency_msec=20 source_dont_move=true sink_dont_move=true",
                  "--load=module-null-sink sink_name=micfeed rate=48000",
                  "--load=module-loopback source=silence sink=micfeed latency_msec=20 source_dont_move=true sink_dont_move=true",
                  "--load=module-remap-source source_name=mic master=micfeed.monitor channels=1 "
                  "master_channel_map=front-left channel_map=mono"},
                 env, -1, (dir_.path() / "pulseaudio.log").string());
    if (pid_ <= 0) {
        failure_ = "pulseaudio could not be started";
        pid_ = -1;
        return;
    }
    if (!waitForServer("pulseaudio")) return;
    pactl({"set-default-sink", "speakers"});
    pactl({"set-default-source", "mic"});
}

void PulseTestServer::startPipeWire(std::vector<std::string> env)
{
    const auto runtime = dir_.path() / "runtime";
    // WirePlumber does not run without a session bus; this one is the test's own.
    const auto bus = "unix:path=" + (runtime / "bus").string();
    // The bus is kept in daemons_, not pid_, so isRunning stays false until pipewire-pulse has
    // been started.
    const pid_t dbus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, env, -1,
                             (dir_.path() / "dbus.log").string());
    if (dbus <= 0) {
        failure_ = "dbus-daemon could not be started";
        return;
    }
    daemons_.push_back(dbus);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    // The bus must listen before WirePlumber looks for it.
    const auto busDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(runtime / "bus") && std::chrono::steady_clock::now() < busDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The order matters: pipewire creates the socket that wireplumber connects to. The wait at the
    // end of the body holds back the second program for it, and passes at once in the second round
    // when the file is already there.
    for (const char* program : {"pipewire", "wireplumber"}) {
        const pid_t pid = spawn({program}, env, -1, (dir_.path() / (std::string(program) + ".log")).string());
        if (pid <= 0) {
            failure_ = std::string(program) + " could not be started";
            stop();
            return;
        }
        daemons_.push_back(pid);
        // WirePlumber and the pulse server give up at once when PipeWire's socket is not there yet.
        const auto socketDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(runtime / "pipewire-0") && std::chrono::steady_clock::now() < socketDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pid_ = spawn({"pipewire-pulse"}, env, -1, (dir_.path() / "pipewire-pulse.log").string());
    if (pid_ <= 0) {
        pid_ = -1;
        failure_ = "pipewire-pulse could not be started";
        stop();
        return;
    }
    if (!waitForServer("pipewire-pulse")) return;
    // PipeWire's pulse server has no null source: a null sink shown as a source stands in.
    loadModule("module-null-sink", "sink_name=silence media.class=Audio/Source/Virtual channel_map=mono rate=48000");
    loadModule("module-null-sink", "sink_name=speakers rate=48000");
    loadModule("module-null-sink", "sink_name=micfeed rate=48000");
    loadModule("module-remap-source",
               "source_name=mic master=micfeed.monitor channels=1 master_channel_map=front-left channel_map=mono");
    // The defaults live in WirePlumber's metadata, which may come up after the pulse server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Calls runProcess rather than pactl(), which would mark the test as failed on the first
        // refusal, while refusals are expected here until WirePlumber is ready. The defaults are
        // also read back, since an accepted request need not have taken effect yet; pactl ends the
        // name with a line break, hence "mic\n".
        if (runProcess({"pactl", "--server=" + server_, "set-default-sink", "speakers"}).exitCode == 0 &&
            runProcess({"pactl", "--server=" + server_, "set-default-source", "mic"}).exitCode == 0 &&
            runProcess({"pactl", "--server=" + server_, "get-default-source"}).output == "mic\n" &&
            runProcess({"pactl", "--server=" + server_, "get-default-sink"}).output == "speakers\n") {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = "WirePlumber did not take the default devices: " + readText(dir_.path() / "wireplumber.log");
    stop();
}

bool PulseTestServer::waitForServer(const std::string& name)
{
    // Under a loaded CI machine the server may take a few seconds; it normally answers in 0.3 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A match means the server has ended and this call has reaped it. pid_ is cleared before
        // stop() so that no signal goes to an id the system may have given to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            failure_ = name + " exited: " + readText(dir_.path() / (name + ".log"));
            pid_ = -1;
            stop();
            return false;
        }
        if (runProcess({"pactl", "--server=" + server_, "info"}).exitCode == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = name + " did not answer";
    stop();
    return false;
}

PulseTestServer::~PulseTestServer()
{
    while (!clients_.empty()) stopClient(clients_.back());
    // Lets sounds still playing run to their end while the server is up; stop() would kill the
    // players. Clients are stopped rather than waited for because they may never end by
    // themselves, as with an endless input like /dev/zero.
    waitForPlayers();
    stop();
}

pid_t PulseTestServer::startClient(const std::vector<std::string>& argv, const std::filesystem::path& input)
{
    const pid_t pid = spawn(argv, {"PULSE_SERVER=" + server_}, -1, "/dev/null", input.string());
    // Just real ids are kept: stopClient passes them to kill, where -1 would mean every process
    // the user may signal.
    if (pid > 0) clients_.push_back(pid);
    return pid;
}

void PulseTestServer::stopClient(pid_t pid)
{
    auto it = std::find(clients_.begin(), clients_.end(), pid);
    // An id that is not in the list, such as one stopped before, is ignored, so a process id
    // reused by the system is not killed by mistake.
    if (it == clients_.end()) return;
    clients_.erase(it);
    kill(pid, SIGKILL);
    waitFor(pid);
}

// Can be called more than once: the lists are emptied and pid_ is reset, so a second call, such as
// the destructor's after a test's own, finds nothing to do. Clients and players go first, while
// their server still runs.
void PulseTestServer::stop()
{
    while (!clients_.empty()) stopClient(clients_.back());
    for (pid_t player : players_) {
        kill(player, SIGKILL);
        waitFor(player);
    }
    players_.clear();
    if (pid_ > 0) stopProcess(pid_);
    pid_ = -1;
    // The session manager and the graph go after the pulse server, the bus last.
    while (!daemons_.empty()) {
        stopProcess(daemons_.back());
        daemons_.pop_back();
    }
}

std::string PulseTestServer::pactl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"pactl", "--server=" + server_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << "pactl " << (arguments.empty() ? "" : arguments.front()) << " failed";
    return result.output;
}

std::uint32_t PulseTestServer::loadModule(const std::string& name, const std::string& arguments)
{
    std::vector<std::string> argv{"load-module", name};
    if (!arguments.empty()) argv.push_back(arguments);
    const auto output = pactl(argv);
    // pactl prints the new index on a line: "27\n" becomes 27, as strtoul stops at the line break.
    // Output without a number gives 0.
    return static_cast<std::uint32_t>(std::strtoul(output.c_str(), nullptr, 10));
}

void PulseTestServer::unloadModule(std::uint32_t index) { pactl({"unload-module", std::to_string(index)}); }

std::uint32_t PulseTestServer::addNullSink(const std::string& name)
{
    const auto sink = loadModule("module-null-sink", "sink_name=" + name + " rate=48000");
    if (kind_ == Kind::pulseAudio) {
        loadModule("module-loopback",
                   "source=silence sink=" + name + " latency_msec=20 source_dont_move=true sink_dont_move=true");
    }
    return sink;
}

std::uint32_t PulseTestServer::addVirtualMicrophone(const std::string& name)
{
    // The feed must exist before the remap source that names its monitor. For "usb" the sink is
    // "usb-feed" and the master "usb-feed.monitor"; a sound played into "usb-feed" arrives on
    // "usb".
    addNullSink(name + "-feed");
    return loadModule("module-remap-source", "source_name=" + name + " master=" + name +
                                                 "-feed.monitor channels=1 master_channel_map=front-left "
                                                 "channel_map=mono");
}

void PulseTestServer::play(const std::filesystem::path& file, const std::string& sink)
{
    // A quarter of a second queued ahead: on a busy machine the player may wait that long for the
    // processor without the sink running dry, so a stutter of the player is not taken for a
    // dropout of the recorder under test.
    const pid_t pid =
        spawn({"paplay", "--server=" + server_, "--device=" + sink, "--latency-msec=250", file.string()}, {}, -1);
    if (pid > 0) players_.push_back(pid);
}

void PulseTestServer::waitForPlayers()
{
    for (pid_t player : players_) waitFor(player);
    players_.clear();
}

std::optional<std::filesystem::path> makeTone(const std::filesystem::path& file, double frequency, double seconds,
                                              int rate, int channels, double amplitude)
{
    // sox makes the sound from nothing ("-n" as input) in 16-bit samples. Numbers go through
    // std::to_string, so 440.0 arrives as "440.000000"; `amplitude` scales the sine, 0.5 halving
    // its peak.
    auto result = runProcess({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
                              file.string(), "synth", std::to_string(seconds), "sine", std::to_string(frequency),
                              "vol", std::to_string(amplitude)});
    if (result.exitCode != 0) return std::nullopt;
    return file;
}

std::optional<std::filesystem::path> makeSpeech(const std::filesystem::path& file, const std::string& text,
                                                const std::string& voice)
{
    auto result = runProcess({"espeak-ng", "-v", voice, "-w", file.string(), text});
    if (result.exitCode != 0) return std::nullopt;
    return file;
}

} // namespace vellumo::test
