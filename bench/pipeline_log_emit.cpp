// The cost a caller pays to log: one lock, a copy of the target list, one queued item.
#include "log/PipelineLog.h"

#include <benchmark/benchmark.h>

namespace {

class NullTarget : public vellumo::PipelineLogTarget {
public:
    void write(const vellumo::PipelineLogRecord& record) override { benchmark::DoNotOptimize(record.message.size()); }
};

void BM_Emit(benchmark::State& state)
{
    using namespace vellumo;
    PipelineLog::install({std::make_shared<NullTarget>(), std::make_shared<NullTarget>(), std::make_shared<NullTarget>()});
    int i = 0;
    for (auto _ : state) {
        PipelineLog::log(PipelineStage::transcription, PipelineSeverity::info, std::string("2025.03.12-1405"),
                         PipelinePrivacy::safe, "chunk done");
        // Keep the queue from growing without bound while measuring the caller's side.
        if (++i % 4096 == 0) {
            state.PauseTiming();
            PipelineLog::flush();
            state.ResumeTiming();
        }
    }
    PipelineLog::flush();
    PipelineLog::install({});
}
BENCHMARK(BM_Emit);

} // namespace

BENCHMARK_MAIN();
