#pragma once

#include "inference/runtime/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::inference {

// What went wrong reading a model file; the reader never trusts sizes it has not checked.
class ModelFileError : public std::runtime_error {
public:
    enum class Kind {
        unreadable,      // cannot open or map the file
        badMagic,        // not a ggml model file
        truncated,       // the file ends inside a record
        malformed,       // a header value or tensor record makes no sense
        unsupportedType, // a tensor element type we cannot compute with
        missingTensor,   // a tensor the model needs is absent or has the wrong shape
    };
    ModelFileError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

constexpr uint32_t kGgmlMagic = 0x67676d6c; // "ggml" read as a little-endian 32-bit word

// The bytes of a model: a read-only memory map of a file, or a buffer built in memory.
class ModelBytes {
public:
    static std::shared_ptr<const ModelBytes> map(const std::filesystem::path& path);
    static std::shared_ptr<const ModelBytes> adopt(std::vector<uint8_t> bytes);
    ~ModelBytes();
    ModelBytes(const ModelBytes&) = delete;
    ModelBytes& operator=(const ModelBytes&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Tells the system that the mapped pages over [from, from + bytes) will not be read again soon,
    // so they stop counting as resident (a later read maps them in from the file again). Does
    // nothing for bytes held in memory.
    void release(const uint8_t* from, size_t bytes) const;

private:
    ModelBytes() = default;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> owned_;
};

// Sequential little-endian reads with bounds checks; running off the end is `truncated`.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t i32();
    uint32_t u32();
    std::string text(size_t length);
    std::vector<float> floats(size_t count);
    const uint8_t* skip(size_t bytes);
    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }
    bool atEnd() const { return offset_ == size_; }

private:
    void need(size_t bytes) const;
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// The named tensors of a model file, each a view into the file's bytes.
class TensorTable {
public:
    // Reads tensor records (dims, name length, type, extents, name, data) until the end of the bytes.
    static TensorTable read(ByteReader& reader);

    bool contains(const std::string& name) const { return tensors_.count(name) != 0; }
    // The tensor with this name and exactly these extents (innermost first); `missingTensor` otherwise.
    const TensorView& get(const std::string& name, std::initializer_list<int64_t> extents) const;
    const std::map<std::string, TensorView>& all() const { return tensors_; }

private:
    std::map<std::string, TensorView> tensors_;
};

// Appends a tensor record in the same layout, for tools that build model files.
void appendTensorRecord(std::vector<uint8_t>& out, const std::string& name, DType type,
    std::initializer_list<int64_t> extents, const float* values);
void appendI32(std::vector<uint8_t>& out, int32_t value);

} // namespace vellumo::inference
