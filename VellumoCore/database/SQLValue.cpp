#include "database/SQLValue.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vellumo {

SQLValue::SQLValue(const std::optional<std::string>& value)
{
    if (value)
        storage_ = *value;
}

SQLValue::SQLValue(const std::optional<std::int64_t>& value)
{
    if (value)
        storage_ = *value;
}

SQLValue::SQLValue(const std::optional<double>& value)
{
    if (value)
        storage_ = *value;
}

namespace {

bool canonicallyEqual(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return false;
    icu::UnicodeString left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    icu::UnicodeString right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

} // namespace

bool operator==(const SQLValue& a, const SQLValue& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case SQLValue::Kind::Int:
        return *a.asInt() == *b.asInt();
    case SQLValue::Kind::Double:
        return *a.asDouble() == *b.asDouble();
    case SQLValue::Kind::Text:
        return canonicallyEqual(*a.asText(), *b.asText());
    case SQLValue::Kind::Blob:
        return *a.asBlob() == *b.asBlob();
    case SQLValue::Kind::Null:
        return true;
    }
    return false;
}

} // namespace vellumo
