#include "inference/formats/OnnxModel.h"

#include "inference/formats/GgmlFile.h"

#include <cstring>
#include <fmt/format.h>
#include <limits>

namespace vellumo::inference {

namespace {

// Protocol-buffer wire format: every field is a varint key (number << 3 | wire type) and a value.
enum WireType { varintWire = 0, fixed64Wire = 1, lengthWire = 2, fixed32Wire = 5 };

// Nested messages are read through sub-readers over their own byte range.
class WireReader {
public:
    WireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool done() const { return offset_ >= size_; }

    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (offset_ >= size_)
                throw OnnxError(OnnxError::Kind::truncated, "ONNX file ends inside a number");
            const uint8_t byte = data_[offset_++];
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw OnnxError(OnnxError::Kind::malformed, "ONNX number longer than ten bytes");
    }

    // Returns false at the end; sets field number and wire type.
    bool next(uint32_t& field, int& wire)
    {
        if (done())
            return false;
        const uint64_t key = varint();
        field = static_cast<uint32_t>(key >> 3);
        wire = static_cast<int>(key & 7);
        if (field == 0)
            throw OnnxError(OnnxError::Kind::malformed, "ONNX field number 0");
        return true;
    }

    WireReader bytes()
    {
        const uint64_t length = varint();
        if (length > size_ - offset_)
            throw OnnxError(OnnxError::Kind::truncated,
                fmt::format("ONNX field of {} bytes runs past the end of its message", length));
        WireReader sub(data_ + offset_, static_cast<size_t>(length));
        offset_ += static_cast<size_t>(length);
        return sub;
    }

    std::string text()
    {
        WireReader sub = bytes();
        return std::string(reinterpret_cast<const char*>(sub.data_), sub.size_);
    }

    uint32_t fixed32()
    {
        need(4);
        uint32_t v;
        std::memcpy(&v, data_ + offset_, 4);
        offset_ += 4;
        return v;
    }

    uint64_t fixed64()
    {
        need(8);
        uint64_t v;
        std::memcpy(&v, data_ + offset_, 8);
        offset_ += 8;
        return v;
    }

    void skip(int wire)
    {
        switch (wire) {
        case varintWire: varint(); return;
        case fixed64Wire: need(8); offset_ += 8; return;
        case lengthWire: bytes(); return;
        case fixed32Wire: need(4); offset_ += 4; return;
        default: throw OnnxError(OnnxError::Kind::malformed, fmt::format("ONNX wire type {}", wire));
        }
    }

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void need(size_t n) const
    {
        if (n > size_ - offset_)
            throw OnnxError(OnnxError::Kind::truncated, "ONNX file ends inside a fixed-size value");
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

void expectWire(int wire, int expected, const char* what)
{
    if (wire != expected)
        throw OnnxError(OnnxError::Kind::malformed, fmt::format("ONNX {} has wire type {}", what, wire));
}

int64_t signedVarint(WireReader& r)
{
    return static_cast<int64_t>(r.varint());
}

// Repeated integers come packed (one length-delimited run) or one per field.
void readInts(WireReader& r, int wire, std::vector<int64_t>& out)
{
    if (wire == lengthWire) {
        WireReader packed = r.bytes();
        while (!packed.done())
            out.push_back(signedVarint(packed));
    } else {
        expectWire(wire, varintWire, "integer list");
        out.push_back(signedVarint(r));
    }
}

float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void readFloats(WireReader& r, int wire, std::vector<float>& out)
{
    if (wire == lengthWire) {
        WireReader packed = r.bytes();
        if (packed.size() % 4 != 0)
            throw OnnxError(OnnxError::Kind::malformed, "ONNX packed floats not a multiple of 4 bytes");
        while (!packed.done())
            out.push_back(floatFromBits(packed.fixed32()));
    } else {
        expectWire(wire, fixed32Wire, "float list");
        out.push_back(floatFromBits(r.fixed32()));
    }
}

void readDoubles(WireReader& r, int wire, std::vector<float>& out)
{
    auto one = [&](WireReader& from) {
        const uint64_t bits = from.fixed64();
        double d;
        std::memcpy(&d, &bits, 8);
        out.push_back(static_cast<float>(d));
    };
    if (wire == lengthWire) {
        WireReader packed = r.bytes();
        if (packed.size() % 8 != 0)
            throw OnnxError(OnnxError::Kind::malformed, "ONNX packed doubles not a multiple of 8 bytes");
        while (!packed.done())
            one(packed);
    } else {
        expectWire(wire, fixed64Wire, "double list");
        one(r);
    }
}

OnnxTensor readTensor(WireReader r)
{
    OnnxTensor t;
    const uint8_t* raw = nullptr;
    size_t rawSize = 0;
    bool hasRaw = false;
    bool external = false;
    uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        switch (field) {
        case 1: readInts(r, wire, t.dims); break;
        case 2: expectWire(wire, varintWire, "tensor type"); t.dataType = static_cast<int32_t>(r.varint()); break;
        case 4: readFloats(r, wire, t.floats); break;
        case 5: readInts(r, wire, t.ints); break; // int32_data (also holds bool, int8, uint8)
        case 7: readInts(r, wire, t.ints); break; // int64_data
        case 8: expectWire(wire, lengthWire, "tensor name"); t.name = r.text(); break;
        case 9: {
            expectWire(wire, lengthWire, "tensor raw data");
            WireReader bytes = r.bytes();
            raw = bytes.data();
            rawSize = bytes.size();
            hasRaw = true;
            break;
        }
        case 10: readDoubles(r, wire, t.floats); break;
        case 14: expectWire(wire, varintWire, "tensor location"); external = r.varint() == 1; break;
        default: r.skip(wire);
        }
    }
    if (external)
        throw OnnxError(OnnxError::Kind::unsupportedType, fmt::format("tensor {} keeps its data in another file", t.name));
    int64_t count = 1;
    for (int64_t d : t.dims) {
        if (d < 0 || (d > 0 && count > std::numeric_limits<int32_t>::max() / d))
            throw OnnxError(OnnxError::Kind::malformed, fmt::format("tensor {} has impossible dimensions", t.name));
        count *= d;
    }
    const size_t n = static_cast<size_t>(count);
    auto wrongSize = [&](size_t have) {
        return OnnxError(OnnxError::Kind::malformed,
            fmt::format("tensor {} holds {} values where its dimensions need {}", t.name, have, n));
    };
    auto rawValues = [&](size_t width) {
        if (rawSize != n * width)
            throw wrongSize(rawSize / width);
    };
    switch (t.dataType) {
    case OnnxTensor::FLOAT:
        if (hasRaw) {
            rawValues(4);
            t.floats.resize(n);
            if (n)
                std::memcpy(t.floats.data(), raw, n * 4);
        }
        if (t.floats.size() != n)
            throw wrongSize(t.floats.size());
        break;
    case OnnxTensor::DOUBLE:
        if (hasRaw) {
            rawValues(8);
            t.floats.resize(n);
            for (size_t i = 0; i < n; ++i) {
                double d;
                std::memcpy(&d, raw + 8 * i, 8);
                t.floats[i] = static_cast<float>(d);
            }
        }
        if (t.floats.size() != n)
            throw wrongSize(t.floats.size());
        break;
    case OnnxTensor::INT64:
    case OnnxTensor::INT32:
    case OnnxTensor::INT8:
    case OnnxTensor::UINT8:
    case OnnxTensor::BOOL: {
        if (hasRaw) {
            const size_t width = t.dataType == OnnxTensor::INT64 ? 8 : t.dataType == OnnxTensor::INT32 ? 4 : 1;
            rawValues(width);
            t.ints.resize(n);
            for (size_t i = 0; i < n; ++i) {
                if (width == 8) {
                    int64_t v;
                    std::memcpy(&v, raw + 8 * i, 8);
                    t.ints[i] = v;
                } else if (width == 4) {
                    int32_t v;
                    std::memcpy(&v, raw + 4 * i, 4);
                    t.ints[i] = v;
                } else {
                    t.ints[i] = t.dataType == OnnxTensor::INT8 ? static_cast<int8_t>(raw[i]) : raw[i];
                }
            }
        }
        if (t.ints.size() != n)
            throw wrongSize(t.ints.size());
        break;
    }
    default:
        throw OnnxError(OnnxError::Kind::unsupportedType,
            fmt::format("tensor {} has element type {}", t.name, t.dataType));
    }
    return t;
}

OnnxAttribute readAttribute(WireReader r)
{
    OnnxAttribute a;
    uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        switch (field) {
        case 1: expectWire(wire, lengthWire, "attribute name"); a.name = r.text(); break;
        case 2: expectWire(wire, fixed32Wire, "float attribute"); a.f = floatFromBits(r.fixed32()); break;
        case 3: expectWire(wire, varintWire, "integer attribute"); a.i = signedVarint(r); break;
        case 4: expectWire(wire, lengthWire, "text attribute"); a.s = r.text(); break;
        case 5: expectWire(wire, lengthWire, "tensor attribute"); a.tensors.push_back(readTensor(r.bytes())); break;
        case 7: readFloats(r, wire, a.floats); break;
        case 8: readInts(r, wire, a.ints); break;
        default: r.skip(wire);
        }
    }
    return a;
}

OnnxNode readNode(WireReader r)
{
    OnnxNode n;
    uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        switch (field) {
        case 1: expectWire(wire, lengthWire, "node input"); n.inputs.push_back(r.text()); break;
        case 2: expectWire(wire, lengthWire, "node output"); n.outputs.push_back(r.text()); break;
        case 3: expectWire(wire, lengthWire, "node name"); n.name = r.text(); break;
        case 4: expectWire(wire, lengthWire, "node type"); n.opType = r.text(); break;
        case 5: expectWire(wire, lengthWire, "node attribute"); n.attributes.push_back(readAttribute(r.bytes())); break;
        case 7: expectWire(wire, lengthWire, "node domain"); n.domain = r.text(); break;
        default: r.skip(wire);
        }
    }
    if (n.opType.empty())
        throw OnnxError(OnnxError::Kind::malformed, "ONNX node without an operator");
    return n;
}

std::string valueInfoName(WireReader r)
{
    uint32_t field;
    int wire;
    std::string name;
    while (r.next(field, wire)) {
        if (field == 1 && wire == lengthWire)
            name = r.text();
        else
            r.skip(wire);
    }
    return name;
}

void readGraph(WireReader r, OnnxModel& model)
{
    std::vector<std::string> inputs;
    uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        switch (field) {
        case 1: expectWire(wire, lengthWire, "graph node"); model.nodes.push_back(readNode(r.bytes())); break;
        case 5: {
            expectWire(wire, lengthWire, "graph initialiser");
            OnnxTensor t = readTensor(r.bytes());
            const std::string name = t.name;
            model.initializers[name] = std::move(t);
            break;
        }
        case 11: expectWire(wire, lengthWire, "graph input"); inputs.push_back(valueInfoName(r.bytes())); break;
        case 12: expectWire(wire, lengthWire, "graph output"); model.outputs.push_back(valueInfoName(r.bytes())); break;
        default: r.skip(wire);
        }
    }
    for (auto& name : inputs)
        if (!model.initializers.contains(name))
            model.inputs.push_back(name);
}

} // namespace

int64_t OnnxTensor::elements() const
{
    int64_t n = 1;
    for (int64_t d : dims)
        n *= d;
    return n;
}

const OnnxAttribute* OnnxNode::attribute(const std::string& key) const
{
    for (const auto& a : attributes)
        if (a.name == key)
            return &a;
    return nullptr;
}

int64_t OnnxNode::intAttribute(const std::string& key, int64_t fallback) const
{
    const OnnxAttribute* a = attribute(key);
    return a ? a->i : fallback;
}

float OnnxNode::floatAttribute(const std::string& key, float fallback) const
{
    const OnnxAttribute* a = attribute(key);
    return a ? a->f : fallback;
}

std::vector<int64_t> OnnxNode::intsAttribute(const std::string& key) const
{
    const OnnxAttribute* a = attribute(key);
    return a ? a->ints : std::vector<int64_t>{};
}

OnnxModel OnnxModel::load(const std::filesystem::path& path)
{
    std::shared_ptr<const ModelBytes> bytes;
    try {
        bytes = ModelBytes::map(path);
    } catch (const ModelFileError& e) {
        throw OnnxError(OnnxError::Kind::unreadable, e.what());
    }
    return parse(bytes->data(), bytes->size());
}

OnnxModel OnnxModel::parse(const uint8_t* data, size_t size)
{
    OnnxModel model;
    WireReader r(data, size);
    bool hasGraph = false;
    uint32_t field;
    int wire;
    while (r.next(field, wire)) {
        switch (field) {
        case 1: expectWire(wire, varintWire, "IR version"); model.irVersion = signedVarint(r); break;
        case 2: expectWire(wire, lengthWire, "producer"); model.producer = r.text(); break;
        case 7:
            expectWire(wire, lengthWire, "graph");
            readGraph(r.bytes(), model);
            hasGraph = true;
            break;
        case 8: {
            expectWire(wire, lengthWire, "opset");
            WireReader set = r.bytes();
            std::string domain;
            int64_t version = 0;
            uint32_t f;
            int w;
            while (set.next(f, w)) {
                if (f == 1 && w == lengthWire)
                    domain = set.text();
                else if (f == 2 && w == varintWire)
                    version = signedVarint(set);
                else
                    set.skip(w);
            }
            if (domain.empty() || domain == "ai.onnx")
                model.opset = version;
            break;
        }
        case 14: {
            expectWire(wire, lengthWire, "metadata");
            WireReader entry = r.bytes();
            std::string key, value;
            uint32_t f;
            int w;
            while (entry.next(f, w)) {
                if (f == 1 && w == lengthWire)
                    key = entry.text();
                else if (f == 2 && w == lengthWire)
                    value = entry.text();
                else
                    entry.skip(w);
            }
            model.metadata[key] = value;
            break;
        }
        default: r.skip(wire);
        }
    }
    if (!hasGraph || model.irVersion <= 0)
        throw OnnxError(OnnxError::Kind::malformed, "not an ONNX model: no IR version or graph");
    model.indexConstants();
    return model;
}

void OnnxModel::indexConstants()
{
    for (const auto& node : nodes) {
        if (node.opType != "Constant" || node.outputs.empty())
            continue;
        const OnnxAttribute* value = node.attribute("value");
        if (value && value->tensors.size() == 1)
            constantNodes_[node.outputs[0]] = &value->tensors[0];
    }
}

const OnnxTensor* OnnxModel::constant(const std::string& name) const
{
    if (auto it = initializers.find(name); it != initializers.end())
        return &it->second;
    if (auto it = constantNodes_.find(name); it != constantNodes_.end())
        return it->second;
    return nullptr;
}

const OnnxTensor& OnnxModel::requireConstant(const std::string& name, const std::string& role) const
{
    const OnnxTensor* t = constant(name);
    if (!t || !t->isFloat())
        throw OnnxError(OnnxError::Kind::missingTensor, fmt::format("no {} weights (tensor \"{}\")", role, name));
    return *t;
}

std::vector<const OnnxNode*> OnnxModel::nodesOf(const std::string& opType) const
{
    std::vector<const OnnxNode*> found;
    for (const auto& n : nodes)
        if (n.opType == opType)
            found.push_back(&n);
    return found;
}

const OnnxNode* OnnxModel::consumerOf(const std::string& tensor) const
{
    for (const auto& n : nodes)
        for (const auto& in : n.inputs)
            if (in == tensor)
                return &n;
    return nullptr;
}

void OnnxModel::requireOperators(const std::set<std::string>& supported) const
{
    for (const auto& n : nodes) {
        const bool defaultDomain = n.domain.empty() || n.domain == "ai.onnx";
        if (!defaultDomain || !supported.contains(n.opType))
            throw OnnxError(OnnxError::Kind::unsupportedOperator,
                fmt::format("unsupported operator {}{}{} (node \"{}\")", n.domain, n.domain.empty() ? "" : ".",
                    n.opType, n.name));
    }
}

} // namespace vellumo::inference
