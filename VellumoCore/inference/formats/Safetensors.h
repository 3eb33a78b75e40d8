#pragma once

#include "inference/formats/GgmlFile.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::inference {

// What is wrong with a weights file or a weights folder. Sizes and offsets from a file are never
// trusted before they are checked, so a damaged file is refused here instead of read out of bounds.
class SafetensorsError : public std::runtime_error {
public:
    enum class Kind {
        unreadable,    // cannot open or map a file, or a file the index names is absent
        truncated,     // the file ends before its header or a tensor's data
        badHeader,     // the header is not the expected JSON, or a record makes no sense
        unknownDType,  // an element type we do not know
        shapeMismatch, // a tensor has other extents or another type than the model needs
        missingTensor, // a tensor the model needs is absent
    };
    SafetensorsError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Element types as the header spells them.
enum class SafetensorsDType {
    BOOL, U8, I8, U16, I16, U32, I32, U64, I64, F16, BF16, F32, F64, F8_E4M3, F8_E8M0,
};

size_t elementBytes(SafetensorsDType type);
const char* dtypeName(SafetensorsDType type);

float bf16ToFloat(uint16_t bits);
uint16_t floatToBf16(float value); // round to nearest even

// One tensor: extents outermost first (C order, last axis contiguous). The data may be unaligned.
struct SafeTensor {
    SafetensorsDType dtype = SafetensorsDType::F32;
    std::vector<int64_t> shape;
    const uint8_t* data = nullptr;
    size_t bytes = 0;

    int64_t elements() const;
    std::string shapeText() const;
    // Element i as a float; only for the float types and the integer types up to 32 bits.
    float floatAt(int64_t i) const;
    // Elements [begin, begin + count) as floats.
    void readFloats(int64_t begin, int64_t count, float* out) const;
    std::vector<float> toFloats() const;
};

// One ".safetensors" file: 8 bytes of header length, a JSON header, then the tensors' bytes.
class SafetensorsFile {
public:
    static SafetensorsFile open(const std::filesystem::path& path);
    // Parses bytes already in memory (tests, tools); `name` only labels errors.
    static SafetensorsFile parse(std::shared_ptr<const ModelBytes> bytes, const std::string& name);

    const std::map<std::string, SafeTensor>& tensors() const { return tensors_; }
    const std::map<std::string, std::string>& metadata() const { return metadata_; }

private:
    std::shared_ptr<const ModelBytes> bytes_;
    std::map<std::string, SafeTensor> tensors_;
    std::map<std::string, std::string> metadata_;
};

// All the weights of a model folder: the files "model.safetensors.index.json" names, or without an
// index every "model*.safetensors" file. Tensors stay in the mapped files.
class WeightSet {
public:
    static WeightSet open(const std::filesystem::path& folder);
    static WeightSet fromFiles(std::vector<SafetensorsFile> files);

    bool contains(const std::string& name) const { return tensors_.count(name) != 0; }
    // The tensor with this name; `missingTensor` when absent.
    const SafeTensor& get(const std::string& name) const;
    // The tensor with exactly these extents; `shapeMismatch` otherwise.
    const SafeTensor& get(const std::string& name, const std::vector<int64_t>& shape) const;
    const std::map<std::string, const SafeTensor*>& all() const { return tensors_; }

private:
    std::vector<std::shared_ptr<const SafetensorsFile>> files_;
    std::map<std::string, const SafeTensor*> tensors_;
};

// Reads a JSON file of a model folder; an absent or unparsable file is a typed error naming it.
nlohmann::json readModelJson(const std::filesystem::path& path);
// The same for a file a folder may leave out: absent reads as null.
nlohmann::json readOptionalModelJson(const std::filesystem::path& path);

// Where a chat model's text weights live: conversions that keep the vision side name them
// "language_model.model.…", text-only ones "model.…"; the stored embedding says which.
struct TextWeightNames {
    std::string prefix; // of the layers, the embedding and the final norm
    std::string head;   // of the untied output head
};
TextWeightNames textWeightNames(const WeightSet& weights);

// Writes a safetensors file (test fixtures and tools): tensors in the order given.
struct SafeTensorRecord {
    std::string name;
    SafetensorsDType dtype = SafetensorsDType::F32;
    std::vector<int64_t> shape;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> encodeSafetensors(const std::vector<SafeTensorRecord>& records,
    const std::map<std::string, std::string>& metadata = {});

} // namespace vellumo::inference
