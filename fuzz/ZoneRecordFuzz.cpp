// What the storage zone's account API answers for a zone: any bytes through
// the record's reader. It reads a record or says why not, never more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvelRender/Publishing/BunnyStorageService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace corvel;
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const auto record = BunnyStorageService::parseZoneRecord(body, "storage.example");
        // A record read names a folder and a host that addresses can be made of.
        if (record.name.empty() || record.name.find('/') != std::string::npos || record.host.empty()
            || record.host.find_first_of("/@?#") != std::string::npos)
            __builtin_trap();
    } catch (const BunnyStorageError& error) {
        if (error.kind() != BunnyStorageError::Kind::zoneRecordUnreadable)
            __builtin_trap();
    }
    return 0;
}
