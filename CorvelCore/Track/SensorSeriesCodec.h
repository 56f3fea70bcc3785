#pragma once
// The stored form of an activity's sensor series (`sensorData`): one JSON
// object with the key "t" and one key per present column.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Track/SensorSeries.h"

namespace corvel::SensorSeriesCodec {

/// Same as the SensorSeries constructor from samples.
SensorSeries makeSeries(std::span<const SensorSample> samples);

/// Nothing for a series without instants. Throws RecordEncodingError when a
/// value is not finite: the caller keeps what it had stored.
std::optional<std::vector<std::uint8_t>> encode(const SensorSeries& series);

/// No data, zero bytes or a document that does not read as a whole give no
/// series. Column lengths are not compared with "t".
std::optional<SensorSeries> decode(std::span<const std::uint8_t> bytes);

} // namespace corvel::SensorSeriesCodec
