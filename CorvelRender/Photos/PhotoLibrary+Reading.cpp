#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <sched.h>

#include "CorvelRender/Photos/PhotoRescan.h"

// The files a rescan reads (their metadata, their content keys), read on
// the cores this process may use: on photos of a camera's size, most of a
// first scan is this reading.

namespace corvel {

using namespace PhotoIndex;

namespace {

struct FileReading {
    MediaMetadata metadata;
    std::string unreadable;
    std::string key;
};

} // namespace

// At most eight: past that, a disk rather than the cores is what a scan waits for.
unsigned PhotoIndex::usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(count, 1, 8));
}

void PhotoLibrary::Rescan::readInTurn(const std::vector<const FoundFile*>& files, bool withMetadata,
                                      const std::function<void(const FoundFile&, const MediaMetadata&)>& use)
{
    // A chunk at a time: what was read is written, and progress told, as the scan goes.
    constexpr std::size_t chunk = 512;
    MediaMetadataReader::prepareExiv2();
    const unsigned cores = usableCores();
    std::vector<FileReading> readings;
    for (std::size_t from = 0; from < files.size() && !cancelled(); from += chunk) {
        const std::size_t count = std::min(chunk, files.size() - from);
        readings.assign(count, FileReading{});
        std::atomic<std::size_t> next{0};
        const auto readSome = [&] {
            for (std::size_t i = next++; i < count && !cancelled(); i = next++) {
                const FoundFile& file = *files[from + i];
                FileReading& reading = readings[i];
                if (withMetadata)
                    reading.metadata = readOrBlank(file.path, file.type, reading.unreadable);
                reading.key = contentKey(file.path);
            }
        };
        const unsigned helpers = std::min<unsigned>(cores, static_cast<unsigned>((count + 15) / 16)) - 1;
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < helpers; ++t)
            threads.emplace_back(readSome);
        readSome();
        threads.clear();
        for (std::size_t i = 0; i < count && !cancelled(); ++i) {
            const FoundFile& file = *files[from + i];
            // A file that could not be read is read again now, just before
            // it is told whether it vanished: read a while ago, it may
            // have been in a folder renamed and back meanwhile.
            if (!readings[i].unreadable.empty() || readings[i].key.empty()) {
                if (withMetadata)
                    readings[i].metadata = readOrBlank(file.path, file.type, readings[i].unreadable);
                readings[i].key = contentKey(file.path);
            }
            keys.insert_or_assign(file.path, std::move(readings[i].key));
            unreadable = std::move(readings[i].unreadable);
            use(file, readings[i].metadata);
        }
    }
}

} // namespace corvel
