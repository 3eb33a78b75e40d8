// The meetings list of a large archive: rows, day sections, and a search with
// its facet counts, as the list rebuilds them whenever an input changes.
#include "library/MeetingListItem.h"
#include "library/MeetingSearch.h"
#include "library/MeetingSection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vellumo;

const char* const locale = "en-US";
const SystemTime now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 30} + std::chrono::hours{8};

const char* const titles[] = {"Weekly sync", "Café planning", "Budget review", "1:1 Ann", "Kundengespräch Müller",
                              "Retro", "Hiring loop", "Roadmap", "Standup", "Design critique"};
const char* const names[] = {"Ann Lee", "Bob Brown", "Chloé Martin", "Dmitri Ivanov", "Eve Adams", "Farah Khan",
                             "Gus Olsen", "Hana Sato", "Ivan Petrov", "Joanne Smith", "Kai Müller", "Lena Weiß"};

// `count` sessions, one or two a day going back in time, a tenth untitled, a twentieth without a start.
struct Archive {
    std::vector<Session> sessions;
    std::map<std::string, std::vector<Participant>> participants;
    std::vector<MeetingGroup> groups{{"grp_a", "Team", 0, "", ""}, {"grp_b", "Clients", 1, "", ""}};
};

Archive makeArchive(int count)
{
    Archive archive;
    for (int i = 0; i < count; ++i) {
        Session session;
        char id[40];
        const SystemTime start = now - std::chrono::hours(13 * i + 1);
        std::snprintf(id, sizeof id, "meeting-%06d", count - i);
        session.id = id;
        session.url = std::string("/archive/") + id;
        session.durationSeconds = 300 + (i * 97) % 5000;
        if (i % 20 != 7)
            session.startedAt = start;
        if (i % 10 != 3)
            session.title = std::string(titles[i % 10]) + " " + std::to_string(i % 50);
        session.status = SessionStatus::done;
        session.filing = GroupFiling::user(i % 3 ? "grp_a" : "grp_b");
        std::vector<Participant> people;
        for (int p = 0; p < 3 + i % 4; ++p) {
            Participant participant;
            participant.label = "S" + std::to_string(p);
            participant.speakerID = "p" + std::to_string((i + p * 5) % 12);
            participant.speakerName = names[(i + p * 5) % 12];
            participant.speechSeconds = 100.0 * (p + 1);
            people.push_back(participant);
        }
        archive.participants.emplace(session.id, std::move(people));
        archive.sessions.push_back(std::move(session));
    }
    return archive;
}

void BM_MeetingListRows(benchmark::State& state)
{
    const Archive archive = makeArchive(static_cast<int>(state.range(0)));
    const Calendar calendar("Europe/Berlin", 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingListItem::build(archive.sessions, MeetingOverlay::Phase::ready, archive.participants,
                                                        archive.groups, locale, calendar));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeetingListRows)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MeetingListSections(benchmark::State& state)
{
    const Archive archive = makeArchive(static_cast<int>(state.range(0)));
    const Calendar calendar("Europe/Berlin", 2);
    const auto rows = MeetingListItem::build(archive.sessions, MeetingOverlay::Phase::ready, archive.participants,
                                             archive.groups, locale, calendar);
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingSection::sections(rows, now, calendar, locale));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeetingListSections)->Arg(10000)->Unit(benchmark::kMillisecond);

// A search with transcript hits for a fifth of the meetings, then the counts and a facet filter.
void BM_MeetingListSearch(benchmark::State& state)
{
    const Archive archive = makeArchive(static_cast<int>(state.range(0)));
    const Calendar calendar("Europe/Berlin", 2);
    const auto rows = MeetingListItem::build(archive.sessions, MeetingOverlay::Phase::ready, archive.participants,
                                             archive.groups, locale, calendar);
    std::map<std::string, SegmentMatch> spoken;
    for (std::size_t i = 0; i < rows.size(); i += 5)
        spoken.emplace(rows[i].id, SegmentMatch{3, "S1", 61000, 64000, "about the café budget"});
    for (auto _ : state) {
        auto hits = MeetingSearch::hits(rows, spoken, "cafe", locale);
        benchmark::DoNotOptimize(MeetingSearch::counts(hits, rows));
        benchmark::DoNotOptimize(MeetingSearch::filter(hits, {MeetingSearchFacet::people, MeetingSearchFacet::titles}));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeetingListSearch)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
