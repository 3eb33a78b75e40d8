/*
 * Checks which pipeline records reach the system log and in what form. A factory passed to the
 * target supplies one fake handle per stage category; the handles append what they receive to a
 * shared vector, which the tests then compare. The last test uses a real handle from SystemLog
 * instead.
 */
#include "log/PipelineUnifiedLogTarget.h"

#include <gtest/gtest.h>

using namespace vellumo;

namespace {

// Defaulted equality lets a whole vector be compared at once, which also catches extra, lost or
// reordered lines.
struct Logged {
    std::string subsystem, category;
    SystemLogLevel level;
    std::string text;
    bool operator==(const Logged&) const = default;
};

// Keeps a reference to the sink, so the vector must outlive the handle. log() records without
// asking isEnabled, so a target that skipped that question would leave a visible entry.
class FakeHandle : public SystemLogHandle {
public:
    FakeHandle(std::string subsystem, std::string category, std::vector<Logged>& sink, bool errorsOnly)
        : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(sink), errorsOnly_(errorsOnly)
    {
    }
    bool isEnabled(SystemLogLevel level) const override { return !errorsOnly_ || level == SystemLogLevel::error; }
    void log(SystemLogLevel level, std::string_view text) override
    {
        sink_.push_back({subsystem_, category_, level, std::string(text)});
    }

private:
    std::string subsystem_, category_;
    std::vector<Logged>& sink_;
    bool errorsOnly_;
};

PipelineLogRecord record(PipelineStage stage, PipelineSeverity severity, std::optional<std::string> session,
                         std::string message, PipelinePrivacy privacy = PipelinePrivacy::safe)
{
    return PipelineLogRecord{SystemTime{}, stage, severity, std::move(session), std::move(message), privacy};
}

} // namespace

TEST(PipelineUnifiedLogTarget, ForwardsOnlySafeWarningsAndErrorsPerStage)
{
    std::vector<Logged> logged;
    std::vector<std::string> categories;
    PipelineUnifiedLogTarget target("com.tessaloom.vellumo", [&](std::string subsystem, std::string category) {
        // The name is copied here before the next statement moves it into the handle.
        categories.push_back(category);
        return std::make_shared<FakeHandle>(std::move(subsystem), std::move(category), logged, false);
    });
    // No record has been written yet, so this shows that the handles are requested during
    // construction, in this order.
    EXPECT_EQ(categories, (std::vector<std::string>{"app", "detection", "recording", "transcription", "review",
                                                    "summary", "store", "mcp"}));

    // The first two records must vanish: one is below warn, the other is an error marked
    // sensitive. The other two pass, warn as standard and error as error. A session is put before
    // the message, giving "S M"; without one the text stays as it is, line break included.
    target.write(record(PipelineStage::app, PipelineSeverity::info, std::nullopt, "launched"));
    target.write(record(PipelineStage::summary, PipelineSeverity::error, "S", "Dana said", PipelinePrivacy::sensitive));
    target.write(record(PipelineStage::transcription, PipelineSeverity::warn, "S", "M"));
    target.write(record(PipelineStage::mcp, PipelineSeverity::error, std::nullopt, "port in use\nretrying"));

    EXPECT_EQ(logged, (std::vector<Logged>{
                          {"com.tessaloom.vellumo", "transcription", SystemLogLevel::standard, "S M"},
                          {"com.tessaloom.vellumo", "mcp", SystemLogLevel::error, "port in use\nretrying"},
                      }));
}

TEST(PipelineUnifiedLogTarget, SkipsLevelsTheSystemLogHasOffAndStagesWithoutAHandle)
{
    std::vector<Logged> logged;
    // The return type is spelled out because nullptr and a shared pointer to FakeHandle would
    // deduce different types.
    PipelineUnifiedLogTarget target("sub", [&](std::string subsystem, std::string category) -> std::shared_ptr<SystemLogHandle> {
        if (category == "store") return nullptr;
        return std::make_shared<FakeHandle>(std::move(subsystem), std::move(category), logged, true);
    });
    // warn maps to standard, which an errors-only handle reports as off. The store record has no
    // handle at all, so the target must skip it rather than dereference null.
    target.write(record(PipelineStage::app, PipelineSeverity::warn, std::nullopt, "quiet"));
    target.write(record(PipelineStage::store, PipelineSeverity::error, std::nullopt, "no handle"));
    target.write(record(PipelineStage::app, PipelineSeverity::error, std::nullopt, "loud"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "loud");
}

TEST(SystemLog, RealHandlesAcceptRecordsWithOrWithoutAJournal)
{
    // Without a journal the syslog fallback is used; either way logging never fails.
    auto handle = SystemLog::handle("com.tessaloom.vellumo", "app");
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->isEnabled(SystemLogLevel::error));
    handle->log(SystemLogLevel::error, "vellumo test record, safe to ignore");
}
