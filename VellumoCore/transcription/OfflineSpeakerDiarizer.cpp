#include "transcription/OfflineSpeakerDiarizer.h"

#include "audio/AudioSamples.h"
#include "models/ModelDownloadCopy.h"

#include <map>

namespace vellumo {

OfflineSpeakerDiarizer::OfflineSpeakerDiarizer(std::optional<std::filesystem::path> cacheDirectory,
    std::shared_ptr<SettingsStore> defaults, Loader loader)
    : cacheDirectory_(DiarizerModelCatalog(std::move(cacheDirectory)).cacheDirectory()),
      catalog_(cacheDirectory_),
      defaults_(std::move(defaults)),
      loader_(loader ? std::move(loader) : Loader(&OfflineSpeakerDiarizer::loadFromFolder))
{
}

OfflineSpeakerDiarizer::~OfflineSpeakerDiarizer()
{
    work_.drain();
}

SpeakerDiarizationConfiguration OfflineSpeakerDiarizer::configuration()
{
    SpeakerDiarizationConfiguration configuration;
    configuration.exposeChunkEmbeddings = true;
    return configuration;
}

std::shared_ptr<SpeakerDiarization> OfflineSpeakerDiarizer::loadFromFolder(const std::filesystem::path& folder,
    const SpeakerDiarizationConfiguration& configuration)
{
    return std::make_shared<SpeakerDiarization>(
        inference::SpeakerSegmentation::load(folder / DiarizerModelCatalog::segmentationFileName()),
        inference::SpeakerEmbedding::load(folder / DiarizerModelCatalog::embeddingFileName()), configuration);
}

DiarizationOutput OfflineSpeakerDiarizer::convert(const SpeakerDiarizationResult& result)
{
    DiarizationOutput output;
    for (const auto& segment : result.segments)
        output.turns.push_back({segment.speaker, static_cast<double>(segment.start), static_cast<double>(segment.end)});
    if (!result.chunkEmbeddings)
        return output;
    const auto& chunks = *result.chunkEmbeddings;
    bool allPlda = true;
    for (const auto& chunk : chunks)
        allPlda = allPlda && !chunk.plda.empty();
    const VoiceSpace space = allPlda ? VoiceSpace::plda128 : VoiceSpace::emb256;
    std::map<std::string, std::vector<std::pair<std::vector<float>, double>>> weighted;
    std::vector<std::string> order;
    for (const auto& chunk : chunks) {
        std::vector<float> vector = space == VoiceSpace::plda128 ? std::vector<float>(chunk.plda.begin(), chunk.plda.end())
                                                                  : chunk.embedding;
        if (vector.empty())
            continue;
        const double duration = chunk.end - chunk.start;
        auto [it, added] = weighted.try_emplace(chunk.speaker);
        if (added)
            order.push_back(chunk.speaker);
        it->second.emplace_back(std::move(vector), duration > 0 ? duration : 0.0);
    }
    for (const auto& speaker : order)
        if (auto print = Voiceprint::average(space, weighted[speaker]))
            output.prints[speaker] = std::move(*print);
    return output;
}

bool OfflineSpeakerDiarizer::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return manager_ != nullptr;
}

void OfflineSpeakerDiarizer::prepareNow(const ProgressHandler& progress)
{
    if (isLoaded())
        return;
    if (!catalog_.state().isReady())
        catalog_.downloadNow(progress, nullptr);
    auto engine = loader_(cacheDirectory_, configuration());
    std::lock_guard lock(mutex_);
    manager_ = std::move(engine);
}

std::shared_ptr<SpeakerDiarization> OfflineSpeakerDiarizer::preparedEngine()
{
    prepareNow([](const ModelDownloadProgress&) {});
    std::lock_guard lock(mutex_);
    if (!manager_)
        throw DiarizerError();
    return manager_;
}

std::future<void> OfflineSpeakerDiarizer::prepare(ProgressHandler progress)
{
    return work_.submit([this, progress = std::move(progress)] { prepareNow(progress); });
}

std::future<DiarizationOutput> OfflineSpeakerDiarizer::diarizeFile(const std::filesystem::path& file)
{
    return work_.submit([this, file] {
        auto engine = preparedEngine();
        return convert(engine->process(AudioSamples::read(file)));
    });
}

std::future<DiarizationOutput> OfflineSpeakerDiarizer::diarize(std::vector<float> samples)
{
    return work_.submit([this, samples = std::move(samples)] {
        auto engine = preparedEngine();
        return convert(engine->process(samples));
    });
}

std::future<void> OfflineSpeakerDiarizer::release()
{
    std::lock_guard lock(mutex_);
    manager_.reset();
    std::promise<void> done;
    done.set_value();
    return done.get_future();
}

} // namespace vellumo
