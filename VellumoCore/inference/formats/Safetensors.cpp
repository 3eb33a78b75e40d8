#include "inference/formats/Safetensors.h"

#include "inference/runtime/ModelText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <set>
#include <sstream>

namespace vellumo::inference {

namespace {

using Kind = SafetensorsError::Kind;

struct DTypeName {
    SafetensorsDType type;
    const char* name;
    size_t bytes;
};

constexpr DTypeName kDTypes[] = {
    {SafetensorsDType::BOOL, "BOOL", 1},
    {SafetensorsDType::U8, "U8", 1},
    {SafetensorsDType::I8, "I8", 1},
    {SafetensorsDType::U16, "U16", 2},
    {SafetensorsDType::I16, "I16", 2},
    {SafetensorsDType::U32, "U32", 4},
    {SafetensorsDType::I32, "I32", 4},
    {SafetensorsDType::U64, "U64", 8},
    {SafetensorsDType::I64, "I64", 8},
    {SafetensorsDType::F16, "F16", 2},
    {SafetensorsDType::BF16, "BF16", 2},
    {SafetensorsDType::F32, "F32", 4},
    {SafetensorsDType::F64, "F64", 8},
    {SafetensorsDType::F8_E4M3, "F8_E4M3", 1},
    {SafetensorsDType::F8_E8M0, "F8_E8M0", 1},
};

const DTypeName& entryFor(SafetensorsDType type)
{
    for (const auto& e : kDTypes)
        if (e.type == type)
            return e;
    return kDTypes[0];
}

// The header's largest sane size; real headers are a few hundred kilobytes.
constexpr uint64_t kMaxHeaderBytes = 256ull << 20;

uint64_t readU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float f8e4m3ToFloat(uint8_t b)
{
    const int sign = b >> 7, exponent = (b >> 3) & 0xF, mantissa = b & 7;
    float v;
    if (exponent == 0xF && mantissa == 7)
        v = std::numeric_limits<float>::quiet_NaN();
    else if (exponent == 0)
        v = std::ldexp(static_cast<float>(mantissa) / 8.0f, -6);
    else
        v = std::ldexp(1.0f + static_cast<float>(mantissa) / 8.0f, exponent - 7);
    return sign ? -v : v;
}

void checkedName(const std::string& fileName, const std::filesystem::path& folder)
{
    // The index comes from outside: a file it names must be a plain name inside the folder.
    const std::filesystem::path p(fileName);
    if (fileName.empty() || p.has_parent_path() || p.is_absolute() || fileName == "." || fileName == "..")
        throw SafetensorsError(Kind::badHeader,
            fmt::format("the weights index of {} names a file outside the folder: {}", folder.filename().string(), fileName));
}

} // namespace

size_t elementBytes(SafetensorsDType type) { return entryFor(type).bytes; }
const char* dtypeName(SafetensorsDType type) { return entryFor(type).name; }

float bf16ToFloat(uint16_t bits)
{
    const uint32_t word = static_cast<uint32_t>(bits) << 16;
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

uint16_t floatToBf16(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    if ((word & 0x7fffffffu) > 0x7f800000u)
        return static_cast<uint16_t>((word >> 16) | 0x40);
    word += 0x7fffu + ((word >> 16) & 1u);
    return static_cast<uint16_t>(word >> 16);
}

int64_t SafeTensor::elements() const
{
    int64_t n = 1;
    for (const int64_t d : shape)
        n *= d;
    return n;
}

std::string SafeTensor::shapeText() const
{
    std::string text = fmt::format("{} [", dtypeName(dtype));
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

float SafeTensor::floatAt(int64_t i) const
{
    const uint8_t* p = data + static_cast<size_t>(i) * elementBytes(dtype);
    switch (dtype) {
    case SafetensorsDType::F32: return load<float>(p);
    case SafetensorsDType::F16: return halfToFloat(load<uint16_t>(p));
    case SafetensorsDType::BF16: return bf16ToFloat(load<uint16_t>(p));
    case SafetensorsDType::F64: return static_cast<float>(load<double>(p));
    case SafetensorsDType::F8_E4M3: return f8e4m3ToFloat(*p);
    case SafetensorsDType::F8_E8M0: return *p == 0xFF ? std::numeric_limits<float>::quiet_NaN() : std::ldexp(1.0f, int(*p) - 127);
    case SafetensorsDType::BOOL:
    case SafetensorsDType::U8: return static_cast<float>(*p);
    case SafetensorsDType::I8: return static_cast<float>(static_cast<int8_t>(*p));
    case SafetensorsDType::U16: return static_cast<float>(load<uint16_t>(p));
    case SafetensorsDType::I16: return static_cast<float>(load<int16_t>(p));
    case SafetensorsDType::U32: return static_cast<float>(load<uint32_t>(p));
    case SafetensorsDType::I32: return static_cast<float>(load<int32_t>(p));
    case SafetensorsDType::U64: return static_cast<float>(load<uint64_t>(p));
    case SafetensorsDType::I64: return static_cast<float>(load<int64_t>(p));
    }
    return 0.0f;
}

void SafeTensor::readFloats(int64_t begin, int64_t count, float* out) const
{
    if (dtype == SafetensorsDType::F32) {
        std::memcpy(out, data + static_cast<size_t>(begin) * 4, static_cast<size_t>(count) * 4);
        return;
    }
    if (dtype == SafetensorsDType::BF16) {
        const uint8_t* p = data + static_cast<size_t>(begin) * 2;
        for (int64_t i = 0; i < count; ++i)
            out[i] = bf16ToFloat(load<uint16_t>(p + 2 * i));
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        out[i] = floatAt(begin + i);
}

std::vector<float> SafeTensor::toFloats() const
{
    std::vector<float> out(static_cast<size_t>(elements()));
    readFloats(0, elements(), out.data());
    return out;
}

SafetensorsFile SafetensorsFile::open(const std::filesystem::path& path)
{
    std::shared_ptr<const ModelBytes> bytes;
    try {
        bytes = ModelBytes::map(path);
    } catch (const ModelFileError& e) {
        throw SafetensorsError(Kind::unreadable, e.what());
    }
    return parse(std::move(bytes), path.filename().string());
}

SafetensorsFile SafetensorsFile::parse(std::shared_ptr<const ModelBytes> bytes, const std::string& name)
{
    const size_t size = bytes->size();
    if (size < 8)
        throw SafetensorsError(Kind::truncated, fmt::format("{} ends before its header length", name));
    const uint64_t headerBytes = readU64(bytes->data());
    if (headerBytes > kMaxHeaderBytes)
        throw SafetensorsError(Kind::badHeader, fmt::format("{} declares a header of {} bytes", name, headerBytes));
    if (headerBytes > size - 8)
        throw SafetensorsError(Kind::truncated, fmt::format("{} ends inside its header", name));

    nlohmann::json header;
    try {
        header = parseModelJson(std::string_view(reinterpret_cast<const char*>(bytes->data()) + 8, headerBytes),
                                fmt::format("the header of {}", name));
    } catch (const ModelTextError& e) {
        throw SafetensorsError(Kind::badHeader, e.what());
    }
    if (!header.is_object())
        throw SafetensorsError(Kind::badHeader, fmt::format("the header of {} is not a JSON object", name));

    SafetensorsFile file;
    const uint8_t* dataStart = bytes->data() + 8 + headerBytes;
    const uint64_t dataBytes = size - 8 - headerBytes;
    for (const auto& [key, record] : header.items()) {
        if (key == "__metadata__") {
            if (!record.is_object())
                throw SafetensorsError(Kind::badHeader, fmt::format("the metadata of {} is not an object", name));
            for (const auto& [mk, mv] : record.items())
                if (mv.is_string())
                    file.metadata_[mk] = mv.get<std::string>();
            continue;
        }
        const auto bad = [&, &tensorName = key](const std::string& why) {
            return SafetensorsError(Kind::badHeader, fmt::format("tensor {} of {}: {}", tensorName, name, why));
        };
        if (!record.is_object() || !record.contains("dtype") || !record["dtype"].is_string()
            || !record.contains("shape") || !record["shape"].is_array() || !record.contains("data_offsets")
            || !record["data_offsets"].is_array() || record["data_offsets"].size() != 2)
            throw bad("the record lacks dtype, shape or data_offsets");
        SafeTensor tensor;
        const std::string dtype = record["dtype"].get<std::string>();
        const auto known = std::find_if(std::begin(kDTypes), std::end(kDTypes), [&](const DTypeName& e) { return dtype == e.name; });
        if (known == std::end(kDTypes))
            throw SafetensorsError(Kind::unknownDType, fmt::format("tensor {} of {} has the unknown dtype {}", key, name, dtype));
        tensor.dtype = known->type;
        uint64_t elements = 1;
        bool overflow = false;
        for (const auto& d : record["shape"]) {
            if (!d.is_number_unsigned())
                throw bad("an extent is not a non-negative integer");
            const uint64_t extent = d.get<uint64_t>();
            if (extent > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                throw bad("an extent is too large");
            if (extent != 0 && elements > std::numeric_limits<uint64_t>::max() / extent)
                overflow = true;
            elements *= extent;
            tensor.shape.push_back(static_cast<int64_t>(extent));
        }
        const auto& offsets = record["data_offsets"];
        if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned())
            throw bad("data_offsets are not non-negative integers");
        const uint64_t begin = offsets[0].get<uint64_t>(), end = offsets[1].get<uint64_t>();
        if (begin > end)
            throw bad("data_offsets run backwards");
        if (overflow || elements > std::numeric_limits<uint64_t>::max() / known->bytes || end - begin != elements * known->bytes)
            throw bad(fmt::format("{} bytes of data do not fit the shape {}", end - begin, SafeTensor{tensor.dtype, tensor.shape}.shapeText()));
        if (end > dataBytes)
            throw SafetensorsError(Kind::truncated, fmt::format("{} ends inside the data of tensor {}", name, key));
        tensor.data = dataStart + begin;
        tensor.bytes = static_cast<size_t>(end - begin);
        file.tensors_.emplace(key, std::move(tensor));
    }
    file.bytes_ = std::move(bytes);
    return file;
}

WeightSet WeightSet::fromFiles(std::vector<SafetensorsFile> files)
{
    WeightSet set;
    for (auto& f : files) {
        auto shared = std::make_shared<const SafetensorsFile>(std::move(f));
        for (const auto& [name, tensor] : shared->tensors())
            if (!set.tensors_.emplace(name, &tensor).second)
                throw SafetensorsError(Kind::badHeader, fmt::format("tensor {} is stored twice", name));
        set.files_.push_back(std::move(shared));
    }
    return set;
}

WeightSet WeightSet::open(const std::filesystem::path& folder)
{
    const auto indexPath = folder / "model.safetensors.index.json";
    std::error_code ec;
    std::vector<SafetensorsFile> files;
    const auto indexStatus = std::filesystem::status(indexPath, ec);
    if (ec && indexStatus.type() != std::filesystem::file_type::not_found)
        throw SafetensorsError(Kind::unreadable, fmt::format("cannot read model.safetensors.index.json: {}", ec.message()));
    if (indexStatus.type() != std::filesystem::file_type::not_found) {
        const nlohmann::json index = readModelJson(indexPath);
        if (!index.is_object() || !index.contains("weight_map") || !index["weight_map"].is_object())
            throw SafetensorsError(Kind::badHeader, "model.safetensors.index.json has no weight_map");
        std::map<std::string, std::vector<std::string>> byFile;
        for (const auto& [tensor, file] : index["weight_map"].items()) {
            if (!file.is_string())
                throw SafetensorsError(Kind::badHeader, fmt::format("the weights index names no file for {}", tensor));
            checkedName(file.get<std::string>(), folder);
            byFile[file.get<std::string>()].push_back(tensor);
        }
        if (byFile.empty())
            throw SafetensorsError(Kind::badHeader, "model.safetensors.index.json lists no tensors");
        for (const auto& [fileName, names] : byFile) {
            if (!std::filesystem::exists(folder / fileName, ec))
                throw SafetensorsError(Kind::unreadable, fmt::format("the weights file {} is missing", fileName));
            auto file = SafetensorsFile::open(folder / fileName);
            for (const auto& n : names)
                if (!file.tensors().count(n))
                    throw SafetensorsError(Kind::missingTensor, fmt::format("{} lacks the tensor {} its index names", fileName, n));
            files.push_back(std::move(file));
        }
    } else {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string fileName = entry.path().filename().string();
            if (fileName.rfind("model", 0) == 0 && entry.path().extension() == ".safetensors")
                paths.push_back(entry.path());
        }
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw SafetensorsError(Kind::unreadable, fmt::format("cannot list {}: {}", folder.string(), ec.message()));
        if (paths.empty())
            throw SafetensorsError(Kind::unreadable, fmt::format("{} holds no weights file", folder.filename().string()));
        std::sort(paths.begin(), paths.end());
        for (const auto& p : paths)
            files.push_back(SafetensorsFile::open(p));
    }
    return fromFiles(std::move(files));
}

const SafeTensor& WeightSet::get(const std::string& name) const
{
    const auto it = tensors_.find(name);
    if (it == tensors_.end())
        throw SafetensorsError(Kind::missingTensor, fmt::format("the weights lack the tensor {}", name));
    return *it->second;
}

const SafeTensor& WeightSet::get(const std::string& name, const std::vector<int64_t>& shape) const
{
    const SafeTensor& t = get(name);
    if (t.shape != shape)
        throw SafetensorsError(Kind::shapeMismatch, fmt::format("tensor {} is {}, expected {}", name, t.shapeText(),
            SafeTensor{t.dtype, shape}.shapeText()));
    return t;
}

nlohmann::json readOptionalModelJson(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return nullptr;
    return readModelJson(path);
}

TextWeightNames textWeightNames(const WeightSet& weights)
{
    if (weights.contains("language_model.model.embed_tokens.weight"))
        return {"language_model.model.", "language_model.lm_head"};
    if (weights.contains("model.embed_tokens.weight")) return {"model.", "lm_head"};
    throw SafetensorsError(SafetensorsError::Kind::missingTensor, "the weights hold no token embedding");
}

nlohmann::json readModelJson(const std::filesystem::path& path)
{
    std::string text;
    try {
        text = readModelText(path);
    } catch (const ModelTextError& e) {
        throw SafetensorsError(Kind::unreadable, e.what());
    }
    try {
        return parseModelJson(text, path.filename().string());
    } catch (const ModelTextError& e) {
        throw SafetensorsError(Kind::badHeader, e.what());
    }
}

std::vector<uint8_t> encodeSafetensors(const std::vector<SafeTensorRecord>& records, const std::map<std::string, std::string>& metadata)
{
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    if (!metadata.empty())
        header["__metadata__"] = metadata;
    uint64_t offset = 0;
    for (const auto& r : records) {
        header[r.name] = {{"dtype", dtypeName(r.dtype)}, {"shape", r.shape}, {"data_offsets", {offset, offset + r.data.size()}}};
        offset += r.data.size();
    }
    const std::string text = header.dump();
    std::vector<uint8_t> out(8);
    const uint64_t n = text.size();
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    out.insert(out.end(), text.begin(), text.end());
    for (const auto& r : records)
        out.insert(out.end(), r.data.begin(), r.data.end());
    return out;
}

} // namespace vellumo::inference
