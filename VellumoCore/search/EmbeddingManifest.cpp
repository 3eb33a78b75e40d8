/*
 * Turns the text of a session's embedding manifest into a struct and back. parse checks the fields
 * as it reads them and throws a Problem at the first one that is missing, of the wrong type or out
 * of line with the declared dimensions, so a caller gets a whole manifest or none. jsonData writes
 * the same keys without checking their values.
 */
#include "search/EmbeddingManifest.h"

#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "speakers/VectorCoding.h"

namespace vellumo {

namespace {

std::string describe(EmbeddingManifest::Problem::Kind kind, std::int64_t expected, std::int64_t actual)
{
    switch (kind) {
    case EmbeddingManifest::Problem::Kind::malformed:
        return "not an embeddings manifest";
    case EmbeddingManifest::Problem::Kind::undecodableVector:
        return "a vector that is not base64 float32";
    case EmbeddingManifest::Problem::Kind::wrongVectorWidth:
        // Leaves the switch for the message with numbers: 512 floats under a declared 768 read "a
        // vector of 512 dimensions in a manifest declaring 768".
        break;
    }
    return "a vector of " + std::to_string(actual) + " dimensions in a manifest declaring " + std::to_string(expected);
}

using Problem = EmbeddingManifest::Problem;

// The result refers into `object`, so it is valid only while that value lives; parse keeps the
// whole document in `json` until it returns.
const Json& member(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw Problem(Problem::Kind::malformed);
    return *it;
}

std::int64_t integer(const Json& object, const char* key)
{
    auto value = exactInteger(member(object, key));
    if (!value)
        throw Problem(Problem::Kind::malformed);
    return *value;
}

std::string text(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_string())
        throw Problem(Problem::Kind::malformed);
    return value.get<std::string>();
}

} // namespace

// `expected` and `actual` carry numbers for wrongVectorWidth; parse leaves both at 0 for the other
// kinds.
EmbeddingManifest::Problem::Problem(Kind kind, std::int64_t expected, std::int64_t actual)
    : std::runtime_error(describe(kind, expected, actual))
    , kind(kind)
    , expected(expected)
    , actual(actual)
{
}

EmbeddingManifest EmbeddingManifest::parse(std::string_view data)
{
    auto json = parseJson(data);
    if (!json || !json->is_object())
        throw Problem(Problem::Kind::malformed);
    EmbeddingManifest manifest;
    manifest.model = text(*json, "model");
    manifest.dimensions = integer(*json, "dimensions");
    manifest.variant = text(*json, "variant");
    if (manifest.variant != "original" && manifest.variant != "corrected")
        throw Problem(Problem::Kind::malformed);
    manifest.windowMS = integer(*json, "window_ms");
    const Json& source = member(*json, "source");
    // The modification time may be any JSON number, while the size below must pass as an exact
    // integer.
    if (!source.is_object() || !member(source, "mtime").is_number())
        throw Problem(Problem::Kind::malformed);
    manifest.source = {integer(source, "size"), member(source, "mtime").get<double>()};
    // A time that does not read (fractional seconds included) stands for the epoch, not a failure.
    auto created = Iso8601::parse(text(*json, "created_at"));
    manifest.createdAt = created ? Iso8601::format(*created) : "1970-01-01T00:00:00Z";
    const Json& chunks = member(*json, "chunks");
    if (!chunks.is_array())
        throw Problem(Problem::Kind::malformed);
    manifest.chunks.reserve(chunks.size());
    for (const Json& item : chunks) {
        if (!item.is_object())
            throw Problem(Problem::Kind::malformed);
        Chunk chunk{integer(item, "start_ms"), integer(item, "end_ms"), integer(item, "first_segment"),
                    integer(item, "last_segment"), {}};
        auto vector = VectorCoding::decodeBase64(text(item, "vector"));
        if (!vector)
            throw Problem(Problem::Kind::undecodableVector);
        // The dimensions were read before the chunks, so each vector can be compared with them at
        // once; a single vector of another width refuses the whole file.
        if (static_cast<std::int64_t>(vector->size()) != manifest.dimensions)
            throw Problem(Problem::Kind::wrongVectorWidth, manifest.dimensions, static_cast<std::int64_t>(vector->size()));
        chunk.vector = std::move(*vector);
        manifest.chunks.push_back(std::move(chunk));
    }
    return manifest;
}

// Vector widths and the variant are taken as they are: a manifest whose vectors differ from
// `dimensions` is written here but refused by parse.
std::string EmbeddingManifest::jsonData() const
{
    Json items = Json::array();
    for (const Chunk& chunk : chunks)
        items.push_back({{"start_ms", chunk.startMS},
                         {"end_ms", chunk.endMS},
                         {"first_segment", chunk.firstSegment},
                         {"last_segment", chunk.lastSegment},
                         {"vector", VectorCoding::encodeBase64(chunk.vector)}});
    Json document = {{"model", model},
                     {"dimensions", dimensions},
                     {"variant", variant},
                     {"window_ms", windowMS},
                     {"source", {{"size", source.size}, {"mtime", source.mtime}}},
                     {"created_at", createdAt},
                     {"chunks", std::move(items)}};
    return compactJson(document);
}

} // namespace vellumo
