#include "inference/formats/GgmlFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellumo::inference {

std::shared_ptr<const ModelBytes> ModelBytes::map(const std::filesystem::path& path)
{
    // Non-blocking so a FIFO in place of the model cannot stall the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw ModelFileError(ModelFileError::Kind::unreadable,
            fmt::format("cannot open {}: {}", path.filename().string(), std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ModelFileError(ModelFileError::Kind::unreadable, fmt::format("{} is not a regular file", path.filename().string()));
    }
    std::shared_ptr<ModelBytes> bytes(new ModelBytes());
    bytes->size_ = static_cast<size_t>(st.st_size);
    if (bytes->size_ > 0) {
        void* address = ::mmap(nullptr, bytes->size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw ModelFileError(ModelFileError::Kind::unreadable,
                fmt::format("cannot map {}: {}", path.filename().string(), std::strerror(error)));
        }
        bytes->data_ = static_cast<const uint8_t*>(address);
        bytes->mapped_ = true;
    }
    ::close(fd);
    return bytes;
}

std::shared_ptr<const ModelBytes> ModelBytes::adopt(std::vector<uint8_t> owned)
{
    std::shared_ptr<ModelBytes> bytes(new ModelBytes());
    bytes->owned_ = std::move(owned);
    bytes->data_ = bytes->owned_.data();
    bytes->size_ = bytes->owned_.size();
    return bytes;
}

void ModelBytes::release(const uint8_t* from, size_t bytes) const
{
    if (!mapped_ || from < data_ || from + bytes > data_ + size_)
        return;
    // Only whole pages inside the range: a neighbour's page may still be in use.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) / page * page;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(from) + bytes) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

ModelBytes::~ModelBytes()
{
    if (mapped_)
        ::munmap(const_cast<uint8_t*>(data_), size_);
}

void ByteReader::need(size_t bytes) const
{
    if (bytes > size_ - offset_)
        throw ModelFileError(ModelFileError::Kind::truncated,
            fmt::format("model file ends at byte {} where {} more bytes were expected", size_, bytes));
}

int32_t ByteReader::i32()
{
    need(4);
    int32_t v;
    std::memcpy(&v, data_ + offset_, 4);
    offset_ += 4;
    return v;
}

uint32_t ByteReader::u32()
{
    need(4);
    uint32_t v;
    std::memcpy(&v, data_ + offset_, 4);
    offset_ += 4;
    return v;
}

std::string ByteReader::text(size_t length)
{
    need(length);
    std::string s(reinterpret_cast<const char*>(data_ + offset_), length);
    offset_ += length;
    return s;
}

std::vector<float> ByteReader::floats(size_t count)
{
    if (count > remaining() / 4)
        need(remaining() + 1);
    std::vector<float> v(count);
    if (count)
        std::memcpy(v.data(), data_ + offset_, count * 4);
    offset_ += count * 4;
    return v;
}

const uint8_t* ByteReader::skip(size_t bytes)
{
    need(bytes);
    const uint8_t* p = data_ + offset_;
    offset_ += bytes;
    return p;
}

TensorTable TensorTable::read(ByteReader& reader)
{
    constexpr int64_t kMaxElements = int64_t{1} << 40;
    TensorTable table;
    while (!reader.atEnd()) {
        const int32_t dims = reader.i32();
        const int32_t nameLength = reader.i32();
        const int32_t type = reader.i32();
        if (dims < 0 || dims > 4)
            throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("tensor with {} dimensions", dims));
        if (nameLength <= 0 || nameLength > 512)
            throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("tensor name of length {}", nameLength));
        TensorView view;
        view.dims = dims;
        int64_t elements = 1;
        for (int i = 0; i < dims; ++i) {
            const int32_t extent = reader.i32();
            if (extent <= 0)
                throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("tensor extent {}", extent));
            view.ne[static_cast<size_t>(i)] = extent;
            // Checked before multiplying: a patched extent must not overflow the count.
            if (extent > kMaxElements / elements)
                throw ModelFileError(ModelFileError::Kind::malformed, "tensor too large");
            elements *= extent;
        }
        const std::string name = reader.text(static_cast<size_t>(nameLength));
        if (!isSupportedDType(type))
            throw ModelFileError(ModelFileError::Kind::unsupportedType,
                fmt::format("tensor {} has element type {}", name, type));
        view.type = static_cast<DType>(type);
        if (view.type != DType::F32 && view.type != DType::F16 && view.ne[0] % kQuantBlock != 0)
            throw ModelFileError(ModelFileError::Kind::malformed,
                fmt::format("quantised tensor {} rows of {} values", name, view.ne[0]));
        view.data = reader.skip(view.bytes());
        if (!table.tensors_.emplace(name, view).second)
            throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("tensor {} appears twice", name));
    }
    return table;
}

const TensorView& TensorTable::get(const std::string& name, std::initializer_list<int64_t> extents) const
{
    const auto it = tensors_.find(name);
    if (it == tensors_.end())
        throw ModelFileError(ModelFileError::Kind::missingTensor, fmt::format("tensor {} is missing", name));
    const TensorView& view = it->second;
    size_t i = 0;
    bool same = true;
    for (const int64_t extent : extents)
        same = same && view.ne[i++] == extent;
    for (; i < 4; ++i)
        same = same && view.ne[i] == 1;
    if (!same)
        throw ModelFileError(ModelFileError::Kind::missingTensor,
            fmt::format("tensor {} has shape {}", name, view.shapeText()));
    return view;
}

void appendI32(std::vector<uint8_t>& out, int32_t value)
{
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    out.insert(out.end(), b, b + 4);
}

void appendTensorRecord(std::vector<uint8_t>& out, const std::string& name, DType type,
    std::initializer_list<int64_t> extents, const float* values)
{
    appendI32(out, static_cast<int32_t>(extents.size()));
    appendI32(out, static_cast<int32_t>(name.size()));
    appendI32(out, static_cast<int32_t>(type));
    int64_t elements = 1;
    for (const int64_t e : extents) {
        appendI32(out, static_cast<int32_t>(e));
        elements *= e;
    }
    out.insert(out.end(), name.begin(), name.end());
    const int64_t row = extents.size() ? *extents.begin() : 1;
    const size_t rb = rowBytes(type, row);
    const size_t start = out.size();
    out.resize(start + rb * static_cast<size_t>(elements / row));
    for (int64_t r = 0; r < elements / row; ++r)
        encodeRow(type, values + r * row, out.data() + start + rb * static_cast<size_t>(r), row);
}

} // namespace vellumo::inference
