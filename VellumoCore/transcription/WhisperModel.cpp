#include "transcription/WhisperModel.h"

#include "foundation/AppPaths.h"

namespace vellumo {

namespace {

const std::string modelRepository = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

WhisperModel::File publishedFile(const std::string& name, std::int64_t bytes, const std::string& sha1)
{
    return {name, modelRepository + name, bytes, ExpectedDigest{DigestAlgorithm::sha1, sha1}};
}

} // namespace

const WhisperModel& WhisperModel::largeV3Q5()
{
    static const WhisperModel model{"whisper-cpp", "whisper-large-v3-q5_0",
                                    publishedFile("ggml-large-v3-q5_0.bin", 1081140203,
                                            "e6e2ed78495d403bef4b7cff42ef4aaadcfea8de")};
    return model;
}

const WhisperModel& WhisperModel::largeV3F16()
{
    static const WhisperModel model{"whisper-cpp-f16", "whisper-large-v3-f16",
                                    publishedFile("ggml-large-v3.bin", 3095033483,
                                            "ad82bf6a9043ceed055076d0fd39f5f186ff8062")};
    return model;
}

const WhisperModel& WhisperModel::largeV3Turbo()
{
    static const WhisperModel model{"whisper-cpp-turbo", "whisper-large-v3-turbo",
                                    publishedFile("ggml-large-v3-turbo.bin", 1624555275,
                                            "4af2b29d7ec73d781377bfd1758ca957a807e941")};
    return model;
}

std::vector<WhisperModel> WhisperModel::all() { return {largeV3Q5(), largeV3F16(), largeV3Turbo()}; }

std::filesystem::path speechModelsFolder(const WhisperModel& model)
{
    return AppPaths::dataRoot() / "SpeechModels" / model.identifier;
}

} // namespace vellumo
