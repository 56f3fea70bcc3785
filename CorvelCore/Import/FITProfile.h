#pragma once
// What the FIT profile fixes that both halves of the decoder read, its
// messages (FITDecoder+Messages.cpp) and its records (FITDecoder.cpp): the
// width of a base type's element and the field numbers of a record.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "CorvelCore/Import/FITDecoder.h"

namespace corvel::fitprofile {

// The bytes of one element of a numeric base type (its low five bits); 0 for
// the string and byte types and the numbers the profile leaves unused.
inline constexpr std::size_t numericWidth(std::uint8_t type) noexcept
{
    switch (type) {
    case 0: case 1: case 2: case 10: return 1;
    case 3: case 4: case 11: return 2;
    case 5: case 6: case 8: case 12: return 4;
    case 9: case 14: case 15: case 16: return 8;
    default: return 0;
    }
}

// The record field a field number of a record message stands for.
inline std::optional<FITRecordField> recordField(std::uint8_t fieldNumber) noexcept
{
    switch (fieldNumber) {
    case 253: return FITRecordField::timestamp;
    case 0: return FITRecordField::latitude;
    case 1: return FITRecordField::longitude;
    case 2: return FITRecordField::altitude;
    case 78: return FITRecordField::enhancedAltitude;
    case 3: return FITRecordField::heartRate;
    case 4: return FITRecordField::cadence;
    case 7: return FITRecordField::power;
    default: return std::nullopt;
    }
}

} // namespace corvel::fitprofile
