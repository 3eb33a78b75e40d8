// The summary pipeline's own cost over a three-hour meeting: planning, chunking, prompt
// building, reply parsing and folding, with an engine that answers at once.
#include "summarising/SummaryPipeline.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace vellumo;

namespace {

// Measures what SummaryPipeline::run costs when the language model takes no time. InstantEngine
// returns one of two fixed JSON replies, picked by how the prompt begins, so the pipeline still
// has replies to parse. The transcript, engine and parameters are built once before the timed loop
// and reused by each iteration.
class InstantEngine : public LanguageEngine {
public:
    using LanguageEngine::generate;
    using LanguageEngine::prepare;
    using LanguageEngine::stream;
    std::string model() const override { return "instant"; }
    std::int64_t contextTokens() const override { return 262'144; }
    void prepare(const ModelProgressHandler&) override {}
    std::string generate(const Prompt& prompt, const GenerationParameters&, std::stop_token) override
    {
        // rfind with position 0 is a prefix test. It depends on the pipeline's exact wording: if
        // that opening changes, prompts for transcript parts fall through to the reply below,
        // which has a different shape.
        if (prompt.user.rfind("Part of a meeting transcript:", 0) == 0)
            return R"({"notes": ["The team compared the two vendors on price and support.", "Latency figures were shared."],
                       "questions": ["Who signs the contract?"], "actions": [{"text": "Send the figures", "owner": "Priya"}]})";
        return R"({"title": "Vendor choice", "summary": "The team chose a vendor.", "topics": ["Price", "Support", "Latency"],
                   "highlights": [1, 3], "decisions": ["Go with the second vendor"], "questions": [],
                   "actions": [{"text": "Sign the contract", "owner": "them-1"}]})";
    }
    // Nothing is streamed here, so this engine only suits callers that go through generate.
    std::unique_ptr<TextStream> stream(const Prompt&, const GenerationParameters&) override { return nullptr; }
    void unload() override {}
};

// A segment every four seconds for three hours, with some accented and emoji text.
std::vector<Transcript::Segment> threeHourTranscript()
{
    std::vector<Transcript::Segment> segments;
    const char* phrases[] = {"so the next item on the agenda is the vendor comparison and the price per seat",
                             "I think the support contract matters more than the raw latency numbers",
                             "Zoë said the café tests ran fine 👍 but the rollout plan is still open",
                             "right, let's write that down and come back to it next week"};
    // This makes 2700 segments, each 3.8 s long with a 0.2 s gap. For i = 5 the speaker is
    // "them-2", the time is 20000 to 23800 ms and the phrase is number 1. Speakers repeat every 3
    // segments and phrases every 4, so a pairing recurs only after 12.
    for (int i = 0; i < 3 * 3600 / 4; ++i)
        segments.push_back({i % 3 ? "them-" + std::to_string(i % 3) : "me", i * 4000, i * 4000 + 3800, phrases[i % 4], 0.9f, 0.5f});
    return segments;
}

void SummaryPipelineOverThreeHours(benchmark::State& state)
{
    const auto segments = threeHourTranscript();
    auto engine = std::make_shared<InstantEngine>();
    const SummaryParameters parameters = SummaryParameters::defaults(LanguageModelKind::gemma4_12b);
    // Declared outside the loop because each run is destroyed at the end of its iteration; the
    // counter below reports the count from the last one.
    std::size_t chunks = 0;
    for (auto _ : state) {
        SummaryRun run = SummaryPipeline::run(segments, parameters, engine);
        chunks = run.chunks.size();
        benchmark::DoNotOptimize(run);
    }
    state.counters["segments"] = static_cast<double>(segments.size());
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(SummaryPipelineOverThreeHours)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
