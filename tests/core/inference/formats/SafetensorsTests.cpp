#include "inference/formats/Safetensors.h"

#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vellumo::inference;
using vellumo::test::TempDir;

namespace {

template <typename T>
std::vector<uint8_t> rawBytes(std::initializer_list<T> values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

std::vector<uint8_t> withHeader(const std::string& header, size_t dataBytes)
{
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(header.size()) >> (8 * i));
    out.insert(out.end(), header.begin(), header.end());
    out.resize(out.size() + dataBytes, 0);
    return out;
}

SafetensorsFile parseBytes(std::vector<uint8_t> bytes)
{
    return SafetensorsFile::parse(ModelBytes::adopt(std::move(bytes)), "test.safetensors");
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SafeTensorRecord f32Tensor(const std::string& name, std::vector<int64_t> shape, float first)
{
    SafeTensorRecord r{name, SafetensorsDType::F32, std::move(shape), {}};
    int64_t n = 1;
    for (auto d : r.shape)
        n *= d;
    std::vector<float> values(static_cast<size_t>(n));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = first + static_cast<float>(i);
    r.data.resize(values.size() * 4);
    std::memcpy(r.data.data(), values.data(), r.data.size());
    return r;
}

} // namespace

TEST(Safetensors, ReadsEveryDTypeFromUnalignedData)
{
    const uint16_t bfOneAndHalf = floatToBf16(1.5f), bfMinusTwo = floatToBf16(-2.0f);
    const std::vector<SafeTensorRecord> records = {
        {"f32", SafetensorsDType::F32, {2}, rawBytes<float>({0.25f, -3.0f})},
        {"f16", SafetensorsDType::F16, {2}, rawBytes<uint16_t>({0x3C00, 0xC100})}, // 1.0, -2.5
        {"bf16", SafetensorsDType::BF16, {2}, rawBytes<uint16_t>({bfOneAndHalf, bfMinusTwo})},
        {"f64", SafetensorsDType::F64, {1}, rawBytes<double>({6.5})},
        {"u32", SafetensorsDType::U32, {1, 2}, rawBytes<uint32_t>({7u, 0x01000000u})},
        {"i32", SafetensorsDType::I32, {1}, rawBytes<int32_t>({-9})},
        {"i8", SafetensorsDType::I8, {2}, rawBytes<int8_t>({-1, 5})},
        {"u8", SafetensorsDType::U8, {1}, rawBytes<uint8_t>({200})},
        {"i64", SafetensorsDType::I64, {1}, rawBytes<int64_t>({-4})},
        {"bool", SafetensorsDType::BOOL, {1}, rawBytes<uint8_t>({1})},
        {"f8", SafetensorsDType::F8_E4M3, {1}, rawBytes<uint8_t>({0x38})}, // 1.0
        {"scalar", SafetensorsDType::F32, {}, rawBytes<float>({42.0f})},
    };
    // An unpadded header leaves the data at an odd offset; make sure it does here.
    auto bytes = encodeSafetensors(records, {{"format", "mlx"}});
    if (bytes[0] % 2 == 0)
        bytes = encodeSafetensors(records, {{"format", "mlx"}, {"p", "x"}});
    ASSERT_EQ(bytes[0] % 2, 1);
    const auto file = parseBytes(bytes);
    ASSERT_EQ(file.metadata().at("format"), "mlx");
    const std::vector<std::pair<std::string, std::vector<float>>> expected = {
        {"f32", {0.25f, -3.0f}}, {"f16", {1.0f, -2.5f}}, {"bf16", {1.5f, -2.0f}}, {"f64", {6.5f}},
        {"u32", {7.0f, 16777216.0f}}, {"i32", {-9.0f}}, {"i8", {-1.0f, 5.0f}}, {"u8", {200.0f}},
        {"i64", {-4.0f}}, {"bool", {1.0f}}, {"f8", {1.0f}}, {"scalar", {42.0f}},
    };
    for (const auto& [name, values] : expected) {
        SCOPED_TRACE(name);
        const SafeTensor& t = file.tensors().at(name);
        EXPECT_EQ(t.toFloats(), values);
    }
    EXPECT_EQ(file.tensors().at("u32").shape, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(file.tensors().at("scalar").elements(), 1);
}

TEST(Safetensors, Bf16RoundsToNearestEven)
{
    EXPECT_EQ(floatToBf16(1.0f), 0x3F80);
    // 1 + 2^-8 lies halfway between two bf16 values: ties go to the even one (1.0).
    EXPECT_EQ(floatToBf16(1.00390625f), 0x3F80);
    EXPECT_EQ(floatToBf16(1.01171875f), 0x3F82); // halfway above an odd mantissa rounds up
    EXPECT_EQ(bf16ToFloat(0xC000), -2.0f);
}

TEST(Safetensors, RefusesDamagedFiles)
{
    const std::string good = R"({"t":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]}})";
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
        SafetensorsError::Kind kind;
    };
    using K = SafetensorsError::Kind;
    const std::vector<Case> cases = {
        {"shorter than the header length", [] { return std::vector<uint8_t>{1, 0, 0}; }, K::truncated},
        {"header longer than the file", [&] { auto b = withHeader(good, 16); b[0] = 0xF0; b[1] = 0x0F; return b; }, K::truncated},
        {"absurd header length", [&] { auto b = withHeader(good, 16); b[6] = 1; return b; }, K::badHeader},
        {"header not JSON", [] { return withHeader("{\"t\": [", 16); }, K::badHeader},
        {"header an array", [] { return withHeader("[1,2]", 0); }, K::badHeader},
        {"record without offsets", [] { return withHeader(R"({"t":{"dtype":"F32","shape":[1]}})", 4); }, K::badHeader},
        {"unknown dtype", [] { return withHeader(R"({"t":{"dtype":"Q4_K","shape":[1],"data_offsets":[0,4]}})", 4); }, K::unknownDType},
        {"size disagrees with shape", [] { return withHeader(R"({"t":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8); }, K::badHeader},
        {"negative extent", [] { return withHeader(R"({"t":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4); }, K::badHeader},
        {"offsets backwards", [] { return withHeader(R"({"t":{"dtype":"U8","shape":[0],"data_offsets":[4,0]}})", 4); }, K::badHeader},
        {"overflowing shape", [] { return withHeader(R"({"t":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]}})", 0); }, K::badHeader},
        {"data cut short", [&] { return withHeader(good, 12); }, K::truncated},
        {"metadata not an object", [] { return withHeader(R"({"__metadata__":3})", 0); }, K::badHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parseBytes(c.bytes());
            ADD_FAILURE() << "accepted";
        } catch (const SafetensorsError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
    EXPECT_NO_THROW(parseBytes(withHeader(good, 16)));
}

TEST(Safetensors, WeightSetMergesTheShardsItsIndexNames)
{
    TempDir dir;
    writeFile(dir / "model-00001-of-00002.safetensors", encodeSafetensors({f32Tensor("a", {2, 3}, 1), f32Tensor("b", {4}, 10)}));
    writeFile(dir / "model-00002-of-00002.safetensors", encodeSafetensors({f32Tensor("c", {1}, 100)}));
    const nlohmann::json index = {{"metadata", {{"total_size", 44}}},
        {"weight_map", {{"a", "model-00001-of-00002.safetensors"}, {"b", "model-00001-of-00002.safetensors"},
                           {"c", "model-00002-of-00002.safetensors"}}}};
    vellumo::test::writeText(dir / "model.safetensors.index.json", index.dump());

    const auto set = WeightSet::open(dir.path());
    EXPECT_EQ(set.all().size(), 3u);
    EXPECT_EQ(set.get("a", {2, 3}).toFloats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(set.get("c").toFloats(), (std::vector<float>{100}));
    try {
        set.get("a", {3, 2});
        ADD_FAILURE() << "a transposed shape was accepted";
    } catch (const SafetensorsError& e) {
        EXPECT_EQ(e.kind(), SafetensorsError::Kind::shapeMismatch);
        EXPECT_NE(std::string(e.what()).find("F32 [2, 3]"), std::string::npos) << e.what();
    }
    try {
        set.get("d");
        ADD_FAILURE();
    } catch (const SafetensorsError& e) {
        EXPECT_EQ(e.kind(), SafetensorsError::Kind::missingTensor);
    }
}

TEST(Safetensors, WeightSetRefusesIncompleteFolders)
{
    using K = SafetensorsError::Kind;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        K kind;
    };
    const auto shard = [](const std::filesystem::path& dir) {
        writeFile(dir / "model-00001-of-00002.safetensors", encodeSafetensors({f32Tensor("a", {1}, 0)}));
    };
    const auto index = [](const std::filesystem::path& dir, const nlohmann::json& map) {
        vellumo::test::writeText(dir / "model.safetensors.index.json", nlohmann::json{{"weight_map", map}}.dump());
    };
    const std::vector<Case> cases = {
        {"no weights at all", [](const auto&) {}, K::unreadable},
        {"a shard the index names is missing", [&](const auto& d) {
             shard(d);
             index(d, {{"a", "model-00001-of-00002.safetensors"}, {"b", "model-00002-of-00002.safetensors"}});
         }, K::unreadable},
        {"a tensor the index names is not in its shard", [&](const auto& d) {
             shard(d);
             index(d, {{"a", "model-00001-of-00002.safetensors"}, {"z", "model-00001-of-00002.safetensors"}});
         }, K::missingTensor},
        {"the index points outside the folder", [&](const auto& d) {
             shard(d);
             index(d, {{"a", "../model-00001-of-00002.safetensors"}});
         }, K::badHeader},
        {"the index is not JSON", [&](const auto& d) {
             shard(d);
             vellumo::test::writeText(d / "model.safetensors.index.json", "{");
         }, K::badHeader},
        {"two shards hold the same tensor", [&](const auto& d) {
             shard(d);
             writeFile(d / "model-00002-of-00002.safetensors", encodeSafetensors({f32Tensor("a", {1}, 0)}));
         }, K::badHeader},
        {"a shard is cut short", [&](const auto& d) {
             const auto bytes = encodeSafetensors({f32Tensor("a", {8}, 0)});
             writeFile(d / "model.safetensors", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
         }, K::truncated},
        // Walking or copying a value this deep would overflow the stack.
        {"the index nests 100,000 levels deep", [&](const auto& d) {
             shard(d);
             vellumo::test::writeText(d / "model.safetensors.index.json",
                                      "{\"weight_map\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
         }, K::badHeader},
        {"a shard's header nests 100,000 levels deep", [&](const auto& d) {
             const std::string header = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
             std::vector<uint8_t> bytes(8);
             for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(header.size() >> (8 * i));
             bytes.insert(bytes.end(), header.begin(), header.end());
             writeFile(d / "model.safetensors", bytes);
         }, K::badHeader},
        // A FIFO would block the loading thread for ever; /dev/zero would grow without end.
        {"the index is a FIFO", [&](const auto& d) {
             shard(d);
             ASSERT_EQ(::mkfifo((d / "model.safetensors.index.json").c_str(), 0644), 0);
         }, K::unreadable},
        {"the index is a link to an endless device", [&](const auto& d) {
             shard(d);
             std::filesystem::create_symlink("/dev/zero", d / "model.safetensors.index.json");
         }, K::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir.path());
        try {
            WeightSet::open(dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const SafetensorsError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}

TEST(Safetensors, WeightSetWithoutIndexTakesEveryModelFile)
{
    TempDir dir;
    writeFile(dir / "model.safetensors", encodeSafetensors({f32Tensor("x", {2}, 5)}));
    writeFile(dir / "other.safetensors", encodeSafetensors({f32Tensor("ignored", {1}, 0)}));
    const auto set = WeightSet::open(dir.path());
    EXPECT_TRUE(set.contains("x"));
    EXPECT_FALSE(set.contains("ignored"));
}
