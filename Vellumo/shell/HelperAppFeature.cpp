#include "shell/HelperAppFeature.h"

#include "helper/HelperConnectionModel.h"
#include "helper/HelperPairingChannel.h"
#include "helper/HelperProgram.h"
#include "helper/HelperSupervisor.h"
#include "helper/HelperWatch.h"
#include "foundation/SerialExecutor.h"
#include "log/PipelineLog.h"

namespace vellumo {

HelperAppFeature::HelperAppFeature(const FeatureContext& context)
{
    const auto& env = context.env;
    auto& defaults = context.defaults();
    if (env.secrets) {
        auto program = env.helperProgram;
        HelperConnectionModel::Dependencies helper;
        helper.openURL = env.shell.openURL;
        helper.appURL = [program]() -> std::optional<std::filesystem::path> {
            return program ? program : HelperProgram::find();
        };
        helper.openApp = [](const std::filesystem::path& program) {
            try {
                HelperProgram::launch(program);
            } catch (const std::exception& error) {
                // Shows only as the state staying "not running".
                PipelineLog::logError(PipelineStage::app, PipelineSeverity::warn, std::nullopt, error,
                                      [](const std::string& text) { return "starting the Helper failed: " + text; });
            }
        };
        helper.sendPairing = [](const HelperCredentials& credentials) {
            return HelperPairingChannel(HelperPairingChannel::defaultSocketPath()).pair(credentials);
        };
        helper.sendUnpairing = [](const std::string& token) {
            return HelperPairingChannel(HelperPairingChannel::defaultSocketPath()).unpair(token);
        };
        connection_ = HelperConnectionModel::make(defaults, *env.secrets, *env.mainThread, std::move(helper));
    }
    context.step("helperConnection", connection_ != nullptr);

    if (connection_ && env.superviseHelper) {
        auto program = env.helperProgram;
        HelperSupervisor::Dependencies keeper;
        keeper.isRunning = [] { return HelperProgram::isRunning(); };
        keeper.isInstalled = [program] { return program || HelperProgram::find(); };
        keeper.launch = [program](std::function<void(std::exception_ptr)> done) {
            std::exception_ptr failure;
            try {
                // Not installed: nothing to start, and no failure.
                if (auto found = program ? program : HelperProgram::find()) HelperProgram::launch(*found);
            } catch (...) {
                failure = std::current_exception();
            }
            done(failure);
        };
        keeper.watch = [](std::function<void()> changed) -> std::unique_ptr<HelperSupervisor::Watch> {
            struct Watch final : HelperSupervisor::Watch {
                explicit Watch(std::function<void()> changed)
                    : watch({.socket = HelperPairingChannel::defaultSocketPath()},
                            [changed = std::move(changed)](bool) { changed(); })
                {
                }
                void lookAgain() override { watch.lookAgain(); }
                HelperWatch watch;
            };
            try {
                return std::make_unique<Watch>(std::move(changed));
            } catch (const std::exception& error) {
                // Without it the Helper is still launched at start and relaunched when found gone.
                PipelineLog::logError(PipelineStage::app, PipelineSeverity::warn, std::nullopt, error,
                                      [](const std::string& text) { return "watching the Helper failed: " + text; });
                return nullptr;
            }
        };
        auto timer = std::make_shared<SerialExecutor>("app.vellumo.helper-supervisor-timer");
        keeper.after = [timer, main = env.mainThread](HelperSupervisor::Duration delay, std::function<void()> work) {
            timer->postAfter(delay, [main, work = std::move(work)] { main->post(work); });
        };
        // The continuous clock: an uptime that spans a sleep still counts as a run.
        keeper.now = [clock = &context.clock()] {
            return HelperSupervisor::Instant(std::chrono::duration_cast<HelperSupervisor::Instant::duration>(
                clock->continuous()));
        };
        supervisor_ = HelperSupervisor::make(*connection_, defaults, *env.mainThread, std::move(keeper));
    }
    context.step("helperSupervisor", supervisor_ != nullptr);
}

HelperAppFeature::~HelperAppFeature() = default;

bool HelperAppFeature::startSupervisor()
{
    if (!supervisor_) return false;
    supervisor_->start();
    return true;
}

void HelperAppFeature::stop()
{
    if (supervisor_) supervisor_->stop();
}

} // namespace vellumo
