#include "helper/HelperConnectionModel.h"

#include "language/HelperError.h"
#include "language/LanguageEngine.h"
#include "platform/SecretStore.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace vellumo {

std::shared_ptr<HelperConnectionModel> HelperConnectionModel::make(SettingsStore& defaults, SecretStore& secrets,
                                                                   MainThread& mainThread, Dependencies dependencies)
{
    std::shared_ptr<HelperConnectionModel> model(
        new HelperConnectionModel(defaults, secrets, mainThread, std::move(dependencies)));
    if (!model->dependencies_.statusFetcher) {
        model->dependencies_.statusFetcher = [](const HelperCredentials& credentials) {
            return HelperClient{credentials}.status();
        };
    }
    if (!model->dependencies_.after) {
        model->timer_ = std::make_unique<SerialExecutor>("app.vellumo.helper-connection-timer");
        model->dependencies_.after = [timer = model->timer_.get(), main = &mainThread](std::chrono::milliseconds delay,
                                                                                       std::function<void()> work) {
            timer->postAfter(delay, [main, work = std::move(work)] { main->post(work); });
        };
    }
    return model;
}

HelperConnectionModel::HelperConnectionModel(SettingsStore& defaults, SecretStore& secrets, MainThread& mainThread,
                                             Dependencies dependencies)
    : defaults_(defaults), secrets_(secrets), mainThread_(mainThread), dependencies_(std::move(dependencies))
{
}

HelperConnectionModel::~HelperConnectionModel() { requests_.waitForAll(); }

std::optional<HelperCredentials> HelperConnectionModel::loadCredentials()
{
    try {
        return HelperCredentials::load(defaults_, secrets_);
    } catch (const std::exception&) {
        // A keyring that cannot be asked holds no pairing we could use.
        return std::nullopt;
    }
}

void HelperConnectionModel::refresh(std::function<void()> done) { refresh(std::move(done), {}); }

void HelperConnectionModel::refresh(std::function<void()> done, std::function<bool()> stillWanted)
{
    auto credentials = loadCredentials();
    if (!credentials) {
        // Without a pairing the Helper is not asked.
        applyStatus(State::notPaired());
        if (done) done();
        return;
    }
    auto request = [weak = weak_from_this(), main = &mainThread_, fetch = dependencies_.statusFetcher,
                    credentials = *credentials, done = std::move(done), stillWanted = std::move(stillWanted)] {
        std::optional<State> answer;
        try {
            answer = State::connected(fetch(credentials));
        } catch (const HelperError& error) {
            if (error.kind() == HelperError::Kind::outdated) {
                answer = State::outdated();
            } else if (error.kind() == HelperError::Kind::notPaired) {
                answer = State::notPaired();
            } else {
                answer = State::notRunning();
            }
        } catch (const LanguageCancelled&) {
            // Cancelled: the state stays as it was.
        } catch (...) {
            answer = State::notRunning();
        }
        main->post([weak, answer = std::move(answer), done, stillWanted] {
            auto self = weak.lock();
            if (!self) return;
            if (answer && (!stillWanted || stillWanted())) self->applyStatus(*answer);
            if (done) done();
        });
    };
    if (dependencies_.runRequest) {
        dependencies_.runRequest(std::move(request));
    } else {
        requests_.start([request = std::move(request)](std::stop_token) { request(); });
    }
}

void HelperConnectionModel::applyStatus(State state)
{
    const bool reached = state.kind == State::Kind::connected;
    const bool running = state.kind != State::Kind::notRunning;
    setState(std::move(state));
    if (!hasStatus_) {
        hasStatus_ = true;
        if (onChange_) onChange_();
    }
    if (pending_ == Pending::opening && running) clearPending();
    if (pending_ == Pending::connecting && reached) clearPending();
}

void HelperConnectionModel::setState(State state)
{
    if (state == state_) return;
    state_ = std::move(state);
    if (onChange_) onChange_();
}

void HelperConnectionModel::setPending(std::optional<Pending> pending)
{
    if (pending == pending_) return;
    pending_ = pending;
    if (onChange_) onChange_();
}

void HelperConnectionModel::beginPending(Pending kind)
{
    setPending(kind);
    const auto generation = ++pendingGeneration_;
    pendingPoll(generation, 1);
}

// One poll of a pending action's wait: a second, then a refresh, at most `pendingPolls` times.
void HelperConnectionModel::pendingPoll(std::uint64_t generation, int poll)
{
    dependencies_.after(std::chrono::seconds(1), [weak = weak_from_this(), generation, poll] {
        auto self = weak.lock();
        if (!self || generation != self->pendingGeneration_ || !self->pending_) return;
        self->refresh(
            [weak, generation, poll] {
                auto self = weak.lock();
                if (!self || generation != self->pendingGeneration_ || !self->pending_) return;
                if (poll < pendingPolls) {
                    self->pendingPoll(generation, poll + 1);
                } else {
                    // The wait gives up; the state stays as the last refresh found it.
                    self->clearPending();
                }
            },
            [weak, generation] {
                auto self = weak.lock();
                return self && generation == self->pendingGeneration_;
            });
    });
}

void HelperConnectionModel::clearPending()
{
    ++pendingGeneration_;
    setPending(std::nullopt);
}

void HelperConnectionModel::startPolling()
{
    const auto generation = ++pollGeneration_;
    pollLoop(generation);
}

void HelperConnectionModel::stopPolling() { ++pollGeneration_; }

void HelperConnectionModel::pollLoop(std::uint64_t generation)
{
    auto stillWanted = [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        return self && generation == self->pollGeneration_;
    };
    refresh(
        [weak = weak_from_this(), generation] {
            auto self = weak.lock();
            if (!self || generation != self->pollGeneration_) return;
            self->dependencies_.after(std::chrono::seconds(5), [weak, generation] {
                auto self = weak.lock();
                if (self && generation == self->pollGeneration_) self->pollLoop(generation);
            });
        },
        stillWanted);
}

bool HelperConnectionModel::isInstalled() { return dependencies_.appURL && dependencies_.appURL().has_value(); }

void HelperConnectionModel::openHelper()
{
    auto app = dependencies_.appURL ? dependencies_.appURL() : std::nullopt;
    if (!app) {
        if (dependencies_.openURL) dependencies_.openURL(downloadPage);
        return;
    }
    if (dependencies_.openApp) dependencies_.openApp(*app);
    beginPending(Pending::opening);
}

void HelperConnectionModel::pair()
{
    Settings::setHelperDisconnected(false, defaults_);
    auto credentials = loadCredentials();
    if (!credentials) credentials = HelperCredentials{HelperCredentials::defaultPort, HelperCredentials::generateToken()};
    try {
        HelperCredentials::save(credentials->port, credentials->token, defaults_, secrets_);
    } catch (const std::exception&) {
        // Not reported here: the Helper still receives the pairing, and the next status check tells.
    }
    if (dependencies_.sendPairing) dependencies_.sendPairing(*credentials);
    beginPending(Pending::connecting);
}

void HelperConnectionModel::unpair()
{
    auto credentials = loadCredentials();
    Settings::setHelperDisconnected(true, defaults_);
    try {
        HelperCredentials::clear(defaults_, secrets_);
    } catch (const std::exception&) {
        // A token left in the keyring pairs nothing without its port.
        defaults_.remove(Settings::Key::helperPort);
    }
    Settings::setSummaryHelperModel(std::nullopt, defaults_);
    Settings::setAskHelperModel(std::nullopt, defaults_);
    if (credentials && dependencies_.sendUnpairing) dependencies_.sendUnpairing(credentials->token);
    clearPending();
    setState(State::notPaired());
}

} // namespace vellumo
