// The Ask pipeline's own work on a synthetic index: building the planning
// context, the fetches, the ladder, the budget and the prompts, with a model that
// answers at once. Prints the median and 95th percentile per question; asserts nothing.
//
//   bench_ask_pipeline [meetings=2000] [questions=100]
#include "asking/AskPipeline.h"
#include "settings/SettingsStore.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "database/Connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

const char* const words[] = {"budget", "release", "customer", "timeline", "review", "design", "hiring", "travel", "pricing",
                             "launch", "roadmap", "support", "contract", "security", "migration", "invoice"};
const char* const titles[] = {"Weekly sync", "Design review", "Customer call", "Planning", "One to one", "Retro"};

// Answers every prompt at once: a plan chosen by the question's number, or a short answer.
class InstantEngine : public LanguageEngine {
public:
    std::string model() const override { return "instant"; }
    std::int64_t contextTokens() const override { return 262144; }
    void prepare(const ModelProgressHandler&) override {}
    void unload() override {}

    std::string generate(const Prompt& prompt, const GenerationParameters&, std::stop_token) override
    {
        if (prompt.system && *prompt.system == AskAnswerTask::defaultSystemPrompt())
            return "The meetings agreed to trim the budget and move the launch.";
        const std::size_t at = prompt.user.rfind("Question: q");
        const int n = at == std::string::npos ? 0 : std::atoi(prompt.user.c_str() + at + 11);
        switch (n % 7) {
        case 0: return R"({"intent":"digest","text":["budget review","launch"]})";
        case 1: return R"({"intent":"meetings","speaker_ids":["spkr_3"],"period":"last_month"})";
        case 2: return R"({"intent":"utterances","text":["customer pricing"],"speaker_ids":"spkr_5"})";
        case 3: return R"({"intent":"actions","series":"weekly sync","series_scope":"all"})";
        case 4: return R"({"intent":"stats","period":"last_30_days"})";
        case 5: return R"({"intent":"digest","text":"zebra crossing"})"; // nothing: planned again, then the ladder
        default: return R"({"intent":"meetings"})";                        // too broad: planned again
        }
    }

    std::unique_ptr<TextStream> stream(const Prompt& prompt, const GenerationParameters& parameters) override
    {
        std::string whole = generate(prompt, parameters, {});
        return TextStream::start([whole](std::stop_token, TextStream::Sink& sink) { sink.yield(whole); });
    }
};

void fill(Connection& db, int meetings)
{
    std::mt19937 rng(20261214);
    auto word = [&rng] { return std::string(words[rng() % std::size(words)]); };
    const std::int64_t newest = 1765000000;
    db.run("BEGIN");
    for (int p = 0; p < 12; ++p)
        db.run("INSERT INTO speakers (id, name, is_self, state, created_at, updated_at) VALUES (?, ?, ?, 'named', 0, 0)",
               {fmt::format("spkr_{}", p), fmt::format("Person {}", p), p == 0 ? 1 : 0});
    for (int m = 0; m < meetings; ++m) {
        const std::string id = fmt::format("mtg_{:05}", m);
        db.run("INSERT INTO meetings (id, folder, title, started_at, duration_seconds, status) VALUES (?, ?, ?, ?, ?, 'ready')",
               {id, "folder-" + id, std::string(titles[m % std::size(titles)]), newest - m * 14400, 1800 + (m % 5) * 600});
        for (int l = 0; l < 3; ++l)
            db.run("INSERT INTO participations (meeting_id, label, track, speaker_id, speech_seconds) VALUES (?, ?, 'system', ?, 60)",
                   {id, fmt::format("S{}", l), fmt::format("spkr_{}", (m + l * 5) % 12)});
        for (int s = 0; s < 20; ++s) {
            std::string text;
            for (int w = 0; w < 12; ++w)
                text += (w ? " " : "") + word();
            db.run("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text) VALUES (?, 'original', ?, ?, ?, ?, ?)",
                   {id, s, fmt::format("S{}", s % 3), s * 15000, s * 15000 + 14000, text});
        }
        if (m % 2 == 0) {
            db.run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, title, summary) "
                   "VALUES (?, 'm', 'summary-v1', 'm', 'original', 20, 0, NULL, ?)",
                   {id, "We discussed the " + word() + " and the " + word() + ", and agreed next steps on the " + word() + "."});
            db.run("INSERT INTO action_items (meeting_id, ordinal, text, owner) VALUES (?, 0, ?, 'Person 1')", {id, "Follow up on the " + word()});
        }
    }
    db.run("COMMIT");
}

} // namespace

int main(int argc, char** argv)
{
    const int meetings = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int questions = argc > 2 ? std::atoi(argv[2]) : 100;
    const fs::path dir = fs::temp_directory_path() / fmt::format("vellumo-ask-bench-{}", getpid());
    fs::create_directories(dir / "Sessions");
    {
        auto db = Schema::open(dir / "index.sqlite");
        fill(*db, meetings);
    }
    std::vector<double> millis;
    int answered = 0;
    {
        SettingsStore settings{dir / "settings.json"};
        Store store(dir / "index.sqlite", dir / "Sessions", settings);
        auto engine = std::make_shared<InstantEngine>();
        const AskParameters parameters = AskParameters::defaults();
        const SystemTime today = SystemTime{std::chrono::seconds{1765000000 + 3600}};
        for (int q = 0; q < questions; ++q) {
            const auto start = std::chrono::steady_clock::now();
            AskContext context = store.askContext(today, AskCalendar{"UTC", 2}, parameters.contextMeetings,
                                                  static_cast<std::size_t>(parameters.contextSeries)).get();
            AskOutcome outcome = AskPipeline::run(fmt::format("q{}", q), {}, context, engine, store.semanticSearcher(nullptr), parameters,
                                                  std::nullopt, {}, {});
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            answered += outcome.kind == AskOutcome::Kind::answered;
        }
    }
    fs::remove_all(dir);
    std::sort(millis.begin(), millis.end());
    auto percentile = [&millis](double p) { return millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))]; };
    std::printf("ask pipeline, %d meetings, %d questions (%d answered)\n", meetings, questions, answered);
    std::printf("  median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(0.5), percentile(0.95), millis.back());
    return 0;
}
