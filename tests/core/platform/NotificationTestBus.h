#pragma once

// A private session bus with python3-dbusmock's notification daemon on it, for the
// tests of the freedesktop notification centre. Both processes are started here and
// stopped by their process ids.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vellumo::test {

// One Notify call as the mock daemon recorded it.
struct NotifyCall {
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> textHints;
    int timeout = 0;
};

class NotificationTestBus {
public:
    NotificationTestBus()
    {
        startDaemon();
        startMock();
        connect();
        waitForName();
    }

    ~NotificationTestBus()
    {
        if (bus_) sd_bus_flush_close_unref(bus_);
        stop(mockPid_);
        stop(daemonPid_);
    }

    const std::string& address() const { return address_; }

    std::vector<NotifyCall> notifyCalls()
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "org.freedesktop.DBus.Mock", "GetMethodCalls", &error, &reply, "s", "Notify");
        sd_bus_error_free(&error);
        if (r < 0) throw std::runtime_error("GetMethodCalls failed");
        std::vector<NotifyCall> calls;
        check(sd_bus_message_enter_container(reply, 'a', "(tav)"));
        while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
            std::uint64_t stamp = 0;
            check(sd_bus_message_read(reply, "t", &stamp));
            check(sd_bus_message_enter_container(reply, 'a', "v"));
            NotifyCall call;
            const char* s = nullptr;
            readVariant(reply, "s", [&] { check(sd_bus_message_read(reply, "s", &s)); call.appName = s; });
            readVariant(reply, "u", [&] { check(sd_bus_message_read(reply, "u", &call.replacesId)); });
            readVariant(reply, "s", [&] { check(sd_bus_message_read(reply, "s", &s)); call.icon = s; });
            readVariant(reply, "s", [&] { check(sd_bus_message_read(reply, "s", &s)); call.summary = s; });
            readVariant(reply, "s", [&] { check(sd_bus_message_read(reply, "s", &s)); call.body = s; });
            readVariant(reply, "as", [&] {
                check(sd_bus_message_enter_container(reply, 'a', "s"));
                while (sd_bus_message_read(reply, "s", &s) > 0) call.actions.emplace_back(s);
                check(sd_bus_message_exit_container(reply));
            });
            readVariant(reply, "a{sv}", [&] {
                check(sd_bus_message_enter_container(reply, 'a', "{sv}"));
                while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                    const char* key = nullptr;
                    check(sd_bus_message_read(reply, "s", &key));
                    std::string name = key;
                    const char* contents = nullptr;
                    char type = 0;
                    check(sd_bus_message_peek_type(reply, &type, &contents));
                    if (contents && std::strcmp(contents, "s") == 0) {
                        check(sd_bus_message_read(reply, "v", "s", &s));
                        call.textHints[name] = s;
                    } else {
                        check(sd_bus_message_skip(reply, "v"));
                    }
                    check(sd_bus_message_exit_container(reply));
                }
                check(sd_bus_message_exit_container(reply));
            });
            readVariant(reply, "i", [&] { check(sd_bus_message_read(reply, "i", &call.timeout)); });
            check(sd_bus_message_exit_container(reply));
            check(sd_bus_message_exit_container(reply));
            calls.push_back(std::move(call));
        }
        sd_bus_message_unref(reply);
        return calls;
    }

    // Makes the daemon emit one of the service's signals, as a real server would.
    void emitActionInvoked(std::uint32_t id, const std::string& action) { emit("ActionInvoked", "us", id, action.c_str()); }
    void emitClosed(std::uint32_t id, std::uint32_t reason) { emit("NotificationClosed", "uu", id, reason); }

private:
    static void check(int r)
    {
        if (r < 0) throw std::runtime_error(std::string("D-Bus message: ") + std::strerror(-r));
    }

    template <typename Read>
    static void readVariant(sd_bus_message* m, const char* contents, Read read)
    {
        check(sd_bus_message_enter_container(m, 'v', contents));
        read();
        check(sd_bus_message_exit_container(m));
    }

    template <typename A, typename B>
    void emit(const char* name, const char* signature, A a, B b)
    {
        sd_bus_message* call = nullptr;
        check(sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                             "org.freedesktop.DBus.Mock", "EmitSignal"));
        check(sd_bus_message_append(call, "sss", "org.freedesktop.Notifications", name, signature));
        check(sd_bus_message_open_container(call, 'a', "v"));
        char first[2] = {signature[0], 0}, second[2] = {signature[1], 0};
        check(sd_bus_message_append(call, "v", first, a));
        check(sd_bus_message_append(call, "v", second, b));
        check(sd_bus_message_close_container(call));
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call(bus_, call, 5'000'000, &error, nullptr);
        sd_bus_error_free(&error);
        sd_bus_message_unref(call);
        check(r);
    }

    void startDaemon()
    {
        // --fork returns once the daemon listens; it prints its address and pid.
        FILE* out = ::popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
        if (!out) throw std::runtime_error("cannot run dbus-daemon");
        char line[1024];
        if (std::fgets(line, sizeof line, out)) address_ = line;
        if (std::fgets(line, sizeof line, out)) daemonPid_ = static_cast<pid_t>(std::atoi(line));
        ::pclose(out);
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
        if (address_.empty() || daemonPid_ <= 0) throw std::runtime_error("dbus-daemon did not start");
    }

    void startMock()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env.emplace_back(*e);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        int r = ::posix_spawn(&mockPid_, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) throw std::runtime_error("cannot start python3-dbusmock");
    }

    void connect()
    {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_start(bus_) < 0)
            throw std::runtime_error("cannot connect to the private bus");
    }

    void waitForName()
    {
        // Readiness, not timing: the mock owns its name once it has loaded the template.
        for (int attempt = 0; attempt < 600; ++attempt) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", &error, &reply, "s", "org.freedesktop.Notifications");
            int owned = 0;
            if (r >= 0) sd_bus_message_read(reply, "b", &owned);
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
            if (owned) return;
            int status = 0;
            if (::waitpid(mockPid_, &status, WNOHANG) == mockPid_) {
                mockPid_ = -1;
                throw std::runtime_error("python3-dbusmock exited early");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the mock notification daemon never appeared");
    }

    static void stop(pid_t& pid)
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0); // the daemon forked away from us: ECHILD, which is fine
        pid = -1;
    }

    std::string address_;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
    sd_bus* bus_ = nullptr;
};

} // namespace vellumo::test
