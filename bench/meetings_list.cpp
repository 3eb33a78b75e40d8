// The meetings list's model over 10,000 meetings: the first derivation of the rows (what the
// first frame waits for), a derivation with nothing changed (what every redraw pays), and
// search-as-you-type (one derivation per keystroke, title and name matching; the spoken
// matches come from the index and are not part of this figure), then the same keystrokes with
// what the list reads after each (the shown rows and their day sections). Prints the times and
// the resident memory after the first derivation.
#include "common/MainThread.h"
#include "meetings/MeetingSection.h"
#include "meetings/MeetingListModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace vellumo;
using Clock = std::chrono::steady_clock;

namespace {

class InlineMainThread : public MainThread {
public:
    void post(std::function<void()> work) override { work(); }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    static const char* words[] = {"budget", "roadmap", "hiring", "design", "customer", "board", "weekly", "review"};
    std::vector<Session> sessions;
    const auto start = *Iso8601::parse("2025-03-14T18:00:00Z");
    std::map<std::string, std::vector<Participant>> people;
    for (int n = 0; n < count; ++n) {
        Session s;
        s.id = "meeting-" + std::to_string(count - n);
        s.url = "/archive/Sessions/" + s.id;
        s.startedAt = start - std::chrono::hours(5 * n);
        s.durationSeconds = 600 + n % 3000;
        s.title = std::string(words[n % 8]) + " " + words[(n / 8) % 8] + " " + std::to_string(n);
        Participant p;
        p.label = "S1";
        p.speakerID = "p" + std::to_string(n % 40);
        p.speakerName = "Person " + std::to_string(n % 40);
        p.speechSeconds = 30;
        people[s.id] = {p};
        sessions.push_back(std::move(s));
    }
    MeetingListModel::Services services;
    services.revision = [] { return std::int64_t{1}; };
    services.sessions = [&]() -> const std::vector<Session>& { return sessions; };
    services.groups = [] { return std::vector<MeetingGroup>{}; };
    InlineMainThread main;
    MeetingListModel model(std::move(services), main, Calendar("UTC", 2), "en-GB");
    model.setOverlay(MeetingOverlay{}.merged(people));

    const long before = residentKiB();
    auto t0 = Clock::now();
    const auto rows = model.derive().filteredItems.size();
    const double first = ms(Clock::now() - t0);
    const long after = residentKiB();

    t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) model.derive();
    const double unchanged = ms(Clock::now() - t0) / 1000;

    // Each keystroke of a few searches typed letter by letter, five times over; `read` is what
    // follows the derivation.
    const auto type = [&](const std::function<void()>& read) {
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            for (const std::string word : {"roadmap", "person 3", "budget review"}) {
                for (std::size_t length = 1; length <= word.size(); ++length) {
                    model.setQuery(word.substr(0, length));
                    const auto began = Clock::now();
                    model.derive();
                    read();
                    times.push_back(ms(Clock::now() - began));
                }
                model.setQuery("");
            }
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const auto keystrokes = type([] {});
    std::size_t shown = 0;
    const auto withRows = type([&] {
        const auto state = model.listState();
        if (const auto* listed = std::get_if<MeetingListModel::Rows>(&state.state))
            for (const auto& section : MeetingSection::sections(*listed, start, model.calendar(), model.localeTag()))
                shown += section.items.size();
    });
    const auto at = [](const std::vector<double>& times, double q) {
        return times[static_cast<std::size_t>(q * (times.size() - 1))];
    };
    std::printf("meetings: %d (rows %zu)\n", count, rows);
    std::printf("first derivation: %.1f ms\n", first);
    std::printf("derivation, nothing changed: %.4f ms\n", unchanged);
    std::printf("search keystroke: p50 %.1f ms, p99 %.1f ms (%zu keystrokes)\n", at(keystrokes, 0.5),
                at(keystrokes, 0.99), keystrokes.size());
    std::printf("search keystroke with the shown rows by day: p50 %.1f ms, p99 %.1f ms (%zu rows shown in all)\n",
                at(withRows, 0.5), at(withRows, 0.99), shown);
    std::printf("resident memory: %ld KiB after the first derivation (+%ld KiB)\n", after, after - before);
    return 0;
}
