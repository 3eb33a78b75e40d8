#include "language/OpenAICompatibleEngine.h"

#include "foundation/Json.h"
#include "language/HttpExchange.h"

#include <algorithm>

namespace vellumo {

namespace {

// Ends a stream read on purpose at its "[DONE]" line.
struct StreamDone {};

} // namespace

void OpenAICompatibleEngine::prepare(const ModelProgressHandler&)
{
    if (configuration_.readiness) configuration_.readiness();
}

std::string OpenAICompatibleEngine::requestBody(const Prompt& prompt, const GenerationParameters& parameters,
                                                bool stream) const
{
    Json messages = Json::array();
    if (prompt.system && !prompt.system->empty()) messages.push_back(Json{{"role", "system"}, {"content", *prompt.system}});
    messages.push_back(Json{{"role", "user"}, {"content", prompt.user}});
    // Keys in the protocol's order, as the reply readers of other servers expect.
    return "{\"model\":" + Json(configuration_.wireModel).dump() + ",\"messages\":" + messages.dump() +
           ",\"temperature\":" + Json(parameters.temperature).dump() + ",\"stream\":" + (stream ? "true" : "false") +
           ",\"max_tokens\":" + std::to_string(parameters.maxResponseTokens) + "}";
}

HelperError OpenAICompatibleEngine::substituted(HelperError error) const
{
    if (!configuration_.providerDisplayName) return error;
    if (error.kind() == HelperError::Kind::providerNotInstalled)
        return HelperError::providerNotInstalled(*configuration_.providerDisplayName);
    if (error.kind() == HelperError::Kind::providerNotLoggedIn)
        return HelperError::providerNotLoggedIn(*configuration_.providerDisplayName);
    return error;
}

namespace {

HttpExchange::Request chatRequest(const OpenAICompatibleEngine::Configuration& configuration, std::string body)
{
    HttpExchange::Request request;
    request.method = "POST";
    request.url = configuration.baseURL + "/v1/chat/completions";
    request.headers = {"Content-Type: application/json"};
    if (configuration.token) request.headers.push_back("Authorization: Bearer " + *configuration.token);
    request.body = std::move(body);
    request.connectTimeout = configuration.timeout;
    request.idleTimeout = configuration.timeout;
    return request;
}

} // namespace

std::string OpenAICompatibleEngine::generate(const Prompt& prompt, const GenerationParameters& parameters,
                                             std::stop_token stop)
{
    auto request = chatRequest(configuration_, requestBody(prompt, parameters, false));
    HttpExchange::Response response;
    try {
        response = HttpExchange::perform(request, stop);
    } catch (...) {
        rethrowHelperTransportFailure();
    }
    if (response.status != 200) throw substituted(HelperError::fromResponse(response.status, response.body));
    auto completion = parseJson(response.body);
    if (completion && completion->is_object()) {
        auto choices = completion->find("choices");
        if (choices != completion->end() && choices->is_array() && !choices->empty()) {
            const Json& first = (*choices)[0];
            if (first.is_object() && first.contains("message") && first["message"].is_object()) {
                auto content = first["message"].find("content");
                if (content != first["message"].end() && content->is_string()) return content->get<std::string>();
            }
        }
    }
    throw HelperError::failed("The reply was not a chat completion.");
}

std::unique_ptr<TextStream> OpenAICompatibleEngine::stream(const Prompt& prompt, const GenerationParameters& parameters)
{
    auto request = chatRequest(configuration_, requestBody(prompt, parameters, true));
    auto self = *this; // the producer outlives no engine state: copy what it needs
    return TextStream::start([request, self](std::stop_token stop, TextStream::Sink& sink) {
        long status = 0;
        std::string errorBody;
        std::string pending;
        bool done = false;

        // One line of the event stream: true when it was the end.
        auto handleLine = [&](std::string line) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("data: ", 0) != 0) return false;
            std::string payload = line.substr(6);
            if (payload == "[DONE]") return true;
            auto json = parseJson(payload);
            if (!json || !json->is_object()) return false;
            auto choices = json->find("choices");
            bool isChunk = choices != json->end() && choices->is_array() &&
                           std::all_of(choices->begin(), choices->end(), [](const Json& choice) {
                               return choice.is_object() && choice.contains("delta") && choice["delta"].is_object();
                           });
            if (isChunk) {
                if (!choices->empty()) {
                    auto content = (*choices)[0]["delta"].find("content");
                    if (content != (*choices)[0]["delta"].end() && content->is_string() &&
                        !content->get_ref<const std::string&>().empty())
                        sink.yield(content->get<std::string>());
                }
                return false;
            }
            auto error = json->find("error");
            if (error != json->end() && error->is_object() && error->contains("code") && (*error)["code"].is_string() &&
                error->contains("message") && (*error)["message"].is_string())
                throw self.substituted(HelperError::fromResponse(500, payload));
            return false;
        };

        try {
            auto response = HttpExchange::stream(
                request,
                [&](long replyStatus, std::string_view piece) {
                    status = replyStatus;
                    if (status != 200) {
                        errorBody.append(piece);
                        return;
                    }
                    pending.append(piece);
                    std::size_t newline;
                    while ((newline = pending.find('\n')) != std::string::npos) {
                        std::string line = pending.substr(0, newline);
                        pending.erase(0, newline + 1);
                        if (handleLine(line)) {
                            done = true;
                            throw StreamDone{};
                        }
                    }
                },
                stop);
            status = response.status;
        } catch (const StreamDone&) {
            return;
        } catch (const HelperError&) {
            throw;
        } catch (...) {
            rethrowHelperTransportFailure();
        }
        if (status != 200 && !done) {
            throw self.substituted(HelperError::fromResponse(status, errorBody));
        }
        if (!pending.empty() && handleLine(pending)) return;
        throw HelperError::failed("The answer stopped before it was complete.");
    });
}

std::shared_ptr<OpenAICompatibleEngine> HelperEngines::makeEngine(const HelperModel& model,
                                                                  const std::optional<HelperCredentials>& credentials)
{
    OpenAICompatibleEngine::Configuration configuration;
    configuration.model = std::string(helperModelIDPrefix) + model.text();
    configuration.wireModel = model.text();
    configuration.contextTokens = 200'000;
    if (credentials) {
        configuration.baseURL = HelperClient::baseURL(credentials->port);
        configuration.token = credentials->token;
        configuration.providerDisplayName = model.providerName();
        configuration.readiness = [model, credentials = *credentials] { checkReadiness(model, credentials); };
    } else {
        configuration.baseURL = "http://127.0.0.1:1";
        configuration.readiness = [] { throw HelperError::notPaired(); };
    }
    return std::make_shared<OpenAICompatibleEngine>(std::move(configuration));
}

HelperEngines HelperEngines::live(const SettingsStore& settings, SecretStore& secrets)
{
    return HelperEngines{[&settings, &secrets](const HelperModel& model) -> std::shared_ptr<LanguageEngine> {
        return makeEngine(model, HelperCredentials::load(settings, secrets));
    }};
}

void HelperEngines::checkReadiness(const HelperModel& model, const HelperCredentials& credentials)
{
    auto report = HelperClient{credentials}.status();
    auto provider = std::find_if(report.providers.begin(), report.providers.end(),
                                 [&](const HelperStatusReport::Provider& p) { return p.id == model.provider; });
    if (provider == report.providers.end()) throw HelperError::providerNotInstalled(model.providerName());
    using State = HelperStatusReport::Provider::State;
    switch (provider->state) {
    case State::ready:
        if (std::find(provider->models.begin(), provider->models.end(), model.model) == provider->models.end())
            throw HelperError::unknownModel(model.text());
        return;
    case State::notInstalled: throw HelperError::providerNotInstalled(model.providerName());
    case State::notLoggedIn: throw HelperError::providerNotLoggedIn(model.providerName());
    case State::error: throw HelperError::failed(provider->message.value_or(model.providerName()));
    }
}

void HelperFailureRecordingEngine::prepare(const ModelProgressHandler&) { base_->prepare(); }

std::optional<HelperError> HelperFailureRecordingEngine::recorded() const
{
    std::lock_guard lock(lock_);
    return recorded_;
}

std::optional<HelperError> HelperFailureRecordingEngine::requestError() const
{
    std::lock_guard lock(lock_);
    return requestError_;
}

void HelperFailureRecordingEngine::record(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HelperError& helper) {
        std::lock_guard lock(lock_);
        if (helper.isConnectionFailure()) {
            if (!recorded_) recorded_ = helper;
        } else {
            requestError_ = helper;
        }
    } catch (...) {
    }
}

std::string HelperFailureRecordingEngine::generate(const Prompt& prompt, const GenerationParameters& parameters,
                                                   std::stop_token stop)
{
    {
        std::lock_guard lock(lock_);
        if (recorded_) throw *recorded_;
        requestError_.reset();
    }
    try {
        return base_->generate(prompt, parameters, stop);
    } catch (...) {
        record(std::current_exception());
        throw;
    }
}

std::unique_ptr<TextStream> HelperFailureRecordingEngine::stream(const Prompt& prompt, const GenerationParameters& parameters)
{
    {
        std::lock_guard lock(lock_);
        if (recorded_) return TextStream::failed(std::make_exception_ptr(*recorded_));
        requestError_.reset();
    }
    std::shared_ptr<TextStream> inner = base_->stream(prompt, parameters);
    return TextStream::start([this, inner](std::stop_token stop, TextStream::Sink& sink) {
        // Dropping this stream stops the wrapped one too.
        std::stop_callback cancelInner(stop, [inner] { inner->cancel(); });
        try {
            while (auto piece = inner->next()) {
                if (stop.stop_requested()) return;
                sink.yield(std::move(*piece));
            }
        } catch (...) {
            record(std::current_exception());
            throw;
        }
    });
}

} // namespace vellumo
