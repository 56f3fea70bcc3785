#pragma once
// A FIT file that says what it is and nothing else: a file_id message (type:
// activity) without its creation time, and no record. Devices write such
// files when a recording is started and stopped at once.

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::test {

inline std::string fitWithoutPointOrTime()
{
    const std::vector<std::uint8_t> data{
        0x40, 0, 0, 0, 0, 1, 0, 1, 0x00, // definition: local 0, global 0 (file_id), field 0 (type), 1 byte, enum
        0x00, 4,                         // data: type = activity
    };
    std::vector<std::uint8_t> file{12, 0x10, 0x08, 0x08};
    for (int shift = 0; shift < 32; shift += 8)
        file.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    file.insert(file.end(), {'.', 'F', 'I', 'T'});
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), {0, 0}); // the file's CRC, which no reader here checks
    return std::string(file.begin(), file.end());
}

} // namespace corvel::test
