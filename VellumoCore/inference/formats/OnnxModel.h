#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::inference {

// What went wrong reading an ONNX file; sizes and lengths from the file are checked before use.
class OnnxError : public std::runtime_error {
public:
    enum class Kind {
        unreadable,          // cannot open or map the file
        truncated,           // a field runs past the end of its message
        malformed,           // a wire type, length or tensor size that makes no sense
        unsupportedType,     // a tensor element type or storage we do not read
        unsupportedOperator, // a node this runtime has no kernel for
        missingTensor,       // a tensor the network needs is absent or has the wrong shape
    };
    OnnxError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A tensor decoded to host values: floating types become floats, integer types int64s.
struct OnnxTensor {
    enum DataType : int32_t { FLOAT = 1, UINT8 = 2, INT8 = 3, INT32 = 6, INT64 = 7, BOOL = 9, DOUBLE = 11 };
    std::string name;
    std::vector<int64_t> dims;
    int32_t dataType = 0;
    std::vector<float> floats;
    std::vector<int64_t> ints;

    int64_t elements() const;
    bool isFloat() const { return dataType == FLOAT || dataType == DOUBLE; }
};

struct OnnxAttribute {
    std::string name;
    float f = 0;
    int64_t i = 0;
    std::string s;
    std::vector<float> floats;
    std::vector<int64_t> ints;
    std::vector<OnnxTensor> tensors; // the single tensor of a tensor attribute
};

struct OnnxNode {
    std::string name;
    std::string opType;
    std::string domain;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<OnnxAttribute> attributes;

    const OnnxAttribute* attribute(const std::string& key) const;
    int64_t intAttribute(const std::string& key, int64_t fallback) const;
    float floatAttribute(const std::string& key, float fallback) const;
    std::vector<int64_t> intsAttribute(const std::string& key) const;
    std::string input(size_t index) const { return index < inputs.size() ? inputs[index] : std::string(); }
};

// The parts of a model file our runtimes read: the graph's nodes in file order, its initialisers,
// the default-domain opset and the metadata. Everything else in the file is skipped.
struct OnnxModel {
    int64_t irVersion = 0;
    int64_t opset = 0;
    std::string producer;
    std::map<std::string, std::string> metadata;
    std::vector<OnnxNode> nodes;
    std::map<std::string, OnnxTensor> initializers;
    std::vector<std::string> inputs;  // graph inputs that are not initialisers
    std::vector<std::string> outputs;

    OnnxModel() = default;
    // Constant lookups point into the nodes, so a model moves but is never copied.
    OnnxModel(const OnnxModel&) = delete;
    OnnxModel& operator=(const OnnxModel&) = delete;
    OnnxModel(OnnxModel&&) = default;
    OnnxModel& operator=(OnnxModel&&) = default;

    static OnnxModel load(const std::filesystem::path& path);
    static OnnxModel parse(const uint8_t* data, size_t size);

    // An initialiser or the value of a Constant node; null when the name is neither.
    const OnnxTensor* constant(const std::string& name) const;
    // `constant`, or missingTensor naming `role`.
    const OnnxTensor& requireConstant(const std::string& name, const std::string& role) const;
    // The nodes of one type in file order.
    std::vector<const OnnxNode*> nodesOf(const std::string& opType) const;
    // The first node reading `tensor`, or null.
    const OnnxNode* consumerOf(const std::string& tensor) const;
    // unsupportedOperator naming the first node outside `supported` (or outside the default domain).
    void requireOperators(const std::set<std::string>& supported) const;

private:
    std::map<std::string, const OnnxTensor*> constantNodes_;
    void indexConstants();
};

} // namespace vellumo::inference
