#include "inference/transducer/ParakeetModelFile.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace vellumo::inference;

namespace {

std::vector<uint8_t> fixtureBytes(const std::string& name)
{
    std::ifstream in(std::filesystem::path(VELLUMO_FIXTURES_DIR) / "parakeet" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putI32(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Offsets in the public test model.
constexpr size_t kFileTypeAt = 4 + 6 * 4;
constexpr size_t kFftAt = 4 + 7 * 4;
constexpr size_t kFilterBankAt = 64;
constexpr size_t kWindowAt = 2184;
constexpr size_t kDurationsAt = 2444;
constexpr size_t kVocabularyAt = 2452;
constexpr size_t kTensorsAt = 2515;   // encoder.pre_encode.out.weight [8, 8]
constexpr size_t kLastTensorAt = 16513; // joint.joint_net.2.bias, ends at the end of the file

} // namespace

TEST(ParakeetModelFile, LoadsThePublicTestModel)
{
    const auto file = ParakeetModelFile::load(std::filesystem::path(VELLUMO_FIXTURES_DIR) / "parakeet" / "for-tests-ggml-parakeet-tdt.bin");
    EXPECT_EQ(file.hparams, (ParakeetHyperParameters{10, 3200, 8, 2, 1, 16, 0, 64, 8, 4, 3, 8, 1, 2, 5}));
    EXPECT_EQ(file.filterBins, 33);
    ASSERT_EQ(file.melFilters.size(), 16u * 33u);
    ASSERT_EQ(file.window.size(), 64u);
    EXPECT_NEAR(file.window[0], 0.258229f, 1e-6);
    EXPECT_NEAR(file.window[1], 1.564718f, 1e-6);
    EXPECT_EQ(file.durations, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(file.pieces, (std::vector<std::string>{"<unk>", "<s>", "</s>", "a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(file.blank(), 10);
    EXPECT_EQ(file.tensors.all().size(), 51u);
    // The batch-norm counter is stored as a one-element tensor here and as a scalar by the converter.
    EXPECT_EQ(file.tensors.all().at("encoder.layers.0.conv.batch_norm.num_batches_tracked").elements(), 1);
}

// Every damaged file is refused with the kind of damage, never read past its end or half loaded.
TEST(ParakeetModelFile, RefusesDamagedFilesWithTypedErrors)
{
    const auto good = fixtureBytes("for-tests-ggml-parakeet-tdt.bin");
    ASSERT_EQ(good.size(), 16603u);
    using Kind = ModelFileError::Kind;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        Kind kind;
    };
    auto truncateAt = [](size_t size) { return [size](std::vector<uint8_t>& b) { b.resize(size); }; };
    auto patch = [](size_t at, int32_t value) { return [at, value](std::vector<uint8_t>& b) { putI32(b, at, value); }; };
    const std::vector<Case> cases{
        {"empty file", truncateAt(0), Kind::truncated},
        {"inside the magic", truncateAt(3), Kind::truncated},
        {"inside the header", truncateAt(40), Kind::truncated},
        {"inside the filter bank", truncateAt(kFilterBankAt + 100), Kind::truncated},
        {"inside the window", truncateAt(kWindowAt + 10), Kind::truncated},
        {"inside the durations", truncateAt(kDurationsAt + 6), Kind::truncated},
        {"inside the vocabulary", truncateAt(kVocabularyAt + 9), Kind::truncated},
        {"inside a tensor record header", truncateAt(kTensorsAt + 6), Kind::truncated},
        {"inside tensor data", truncateAt(kLastTensorAt + 60), Kind::truncated},
        {"last tensor cut off whole", truncateAt(kLastTensorAt), Kind::missingTensor},
        {"wrong magic", patch(0, 0x46554747), Kind::badMagic},
        {"zero FFT size", patch(kFftAt, 0), Kind::malformed},
        {"FFT larger than the largest model", patch(kFftAt, 1024), Kind::malformed},
        {"negative layer count", patch(4 + 4 * 4, -1), Kind::malformed},
        {"4-bit weights", patch(kFileTypeAt, 2002), Kind::unsupportedType},
        {"unknown file type", patch(kFileTypeAt, 5), Kind::unsupportedType},
        {"filter bank of the wrong width", patch(kFilterBankAt + 4, 32), Kind::malformed},
        {"window longer than the FFT", patch(kWindowAt, 65), Kind::malformed},
        {"vocabulary size differs from the header", patch(kVocabularyAt, 9), Kind::malformed},
        {"huge vocabulary piece", patch(kVocabularyAt + 4, 1 << 30), Kind::malformed},
        {"unknown tensor element type", patch(kTensorsAt + 8, 99), Kind::unsupportedType},
        {"4-bit tensor", patch(kTensorsAt + 8, 2), Kind::unsupportedType},
        {"tensor of the wrong shape, same size",
            [](std::vector<uint8_t>& b) {
                putI32(b, kTensorsAt + 12, 4);
                putI32(b, kTensorsAt + 16, 16);
            },
            Kind::missingTensor},
        {"tensor with five dimensions", patch(kTensorsAt, 5), Kind::malformed},
        {"huge tensor extent", patch(kTensorsAt + 12, 0x7fffffff), Kind::truncated},
        {"unexpected tensor name", [](std::vector<uint8_t>& b) { b[kTensorsAt + 20] = 'X'; }, Kind::malformed},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        c.damage(bytes);
        try {
            ParakeetModelFile::parse(ModelBytes::adopt(bytes));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ModelFileError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
        }
    }
    // The published model with n_fft = 0 is refused too.
    EXPECT_THROW(ParakeetModelFile::parse(ModelBytes::adopt(fixtureBytes("for-tests-ggml-parakeet-tdt-bad-nfft0.bin"))),
        ModelFileError);
}

// A file we write ourselves reads back with the same header and tensor types.
TEST(ParakeetModelFile, WrittenModelsReadBack)
{
    ParakeetFileContents contents;
    contents.hparams = {6, 5000, 32, 2, 1, 16, 2007, 64, 8, 4, 3, 32, 1, 3, 4};
    contents.melFilters.assign(16 * 33, 0.01f);
    contents.window.assign(40, 0.5f);
    contents.durations = {0, 1, 2};
    contents.pieces = {"<unk>", "\xE2\x96\x81" "a", "b", "c", ".", ","};
    const auto bytes = writeParakeetModel(contents, DType::Q8_0,
        [](const std::string&, int64_t count) { return std::vector<float>(static_cast<size_t>(count), 0.25f); });
    const auto file = ParakeetModelFile::parse(ModelBytes::adopt(bytes));
    EXPECT_EQ(file.hparams, contents.hparams);
    EXPECT_EQ(file.pieces, contents.pieces);
    EXPECT_EQ(file.tensors.all().at("encoder.layers.0.feed_forward1.linear1.weight").type, DType::Q8_0);
    EXPECT_EQ(file.tensors.all().at("encoder.layers.0.conv.depthwise_conv.weight").type, DType::F32);
    EXPECT_EQ(file.tensors.all().at("joint.enc.bias").type, DType::F32);
}
