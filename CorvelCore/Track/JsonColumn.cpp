/*
 * Reads typed values out of parsed JSON and turns documents back into bytes. The optional readers
 * share one path: present folds an absent key and a null into nothing, then a kind check throws
 * Unreadable for a value of another kind. The required readers sit on top of them and throw where
 * nothing came back. No state is kept between calls.
 */
#include "CorvelCore/Track/JsonColumn.h"

#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Track/RecordEncodingError.h"

namespace corvel::JsonColumn {

Json parse(std::span<const std::uint8_t> bytes)
{
    auto document = JsonText::parse(bytes);
    if (!document)
        throw Unreadable{};
    return std::move(*document);
}

// Hands back its own argument by reference, so the result lives only as long as the document it
// came from.
const Json& object(const Json& value)
{
    if (!value.is_object())
        throw Unreadable{};
    return value;
}

const Json& array(const Json& value)
{
    if (!value.is_array())
        throw Unreadable{};
    return value;
}

// The pointer leads into o and must not outlive it or a change to it.
const Json* present(const Json& o, std::string_view key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return nullptr;
    return &*it;
}

double requiredNumber(const Json& o, std::string_view key)
{
    // A null counts as missing here, since optionalNumber gives nothing for both.
    if (auto value = optionalNumber(o, key))
        return *value;
    throw Unreadable{};
}

std::string requiredString(const Json& o, std::string_view key)
{
    if (auto value = optionalString(o, key))
        return std::move(*value);
    throw Unreadable{};
}

Uuid requiredUuid(const Json& o, std::string_view key)
{
    if (auto value = optionalUuid(o, key))
        return *value;
    throw Unreadable{};
}

std::optional<double> optionalNumber(const Json& o, std::string_view key)
{
    const Json* v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        throw Unreadable{};
    return v->get<double>();
}

std::optional<std::string> optionalString(const Json& o, std::string_view key)
{
    const Json* v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw Unreadable{};
    return v->get<std::string>();
}

std::optional<bool> optionalBoolean(const Json& o, std::string_view key)
{
    const Json* v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        throw Unreadable{};
    return v->get<bool>();
}

std::optional<Uuid> optionalUuid(const Json& o, std::string_view key)
{
    auto text = optionalString(o, key);
    if (!text)
        return std::nullopt;
    // Text that is a string but no identifier is as unreadable as a value of the wrong kind, not
    // an absent one.
    auto id = Uuid::parse(*text);
    if (!id)
        throw Unreadable{};
    return id;
}

std::optional<std::vector<std::uint8_t>> optionalBase64(const Json& o, std::string_view key)
{
    auto text = optionalString(o, key);
    if (!text)
        return std::nullopt;
    auto bytes = Base64::decode(*text);
    if (!bytes)
        throw Unreadable{};
    return bytes;
}

std::vector<std::uint8_t> encode(const Json& document, std::string_view column)
{
    // The failure surfaces as RecordEncodingError, not Unreadable, so a codec's handler for bad
    // input does not swallow a failed write.
    auto bytes = JsonText::dumpBytes(document);
    if (!bytes)
        throw RecordEncodingError(RecordEncodingErrorKind::nonFiniteNumber, std::string(column));
    return std::move(*bytes);
}

} // namespace corvel::JsonColumn
