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
    bool libraryMissing = false;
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
    // A chunk at a time: what was read is written, and progress told, as the
    // scan goes; the next chunk is read on the other cores while one is
    // handed in turn (written on this thread), then on this one too.
    constexpr std::size_t chunk = 512;
    MediaMetadataReader::prepareExiv2();
    const unsigned cores = usableCores();
    struct Chunk {
        std::size_t from = 0;
        std::size_t count = 0;
        std::vector<FileReading> readings;
        std::atomic<std::size_t> next{0};
    };
    const auto begin = [&](Chunk& c, std::size_t from) {
        c.from = from;
        c.count = from < files.size() ? std::min(chunk, files.size() - from) : 0;
        c.readings.assign(c.count, FileReading{});
        c.next = 0;
    };
    const auto readSome = [&](Chunk& c) {
        for (std::size_t i = c.next++; i < c.count && !cancelled(); i = c.next++) {
            const FoundFile& file = *files[c.from + i];
            FileReading& reading = c.readings[i];
            if (withMetadata)
                reading.metadata = readOrBlank(file.path, file.type, reading.unreadable, reading.libraryMissing);
            reading.key = contentKey(file.path);
        }
    };
    const auto helpersFor = [&](const Chunk& c) {
        return c.count == 0 ? 0U : std::min<unsigned>(cores, static_cast<unsigned>((c.count + 15) / 16)) - 1;
    };
    Chunk current;
    Chunk coming;
    begin(current, 0);
    {
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < helpersFor(current); ++t)
            threads.emplace_back([&] { readSome(current); });
        readSome(current);
    }
    while (current.count > 0 && !cancelled()) {
        begin(coming, current.from + current.count);
        const unsigned helpers = coming.count == 0 || cores == 1 ? 0 : std::max(1U, helpersFor(coming));
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < helpers; ++t)
            threads.emplace_back([&] { readSome(coming); });
        for (std::size_t i = 0; i < current.count && !cancelled(); ++i) {
            const FoundFile& file = *files[current.from + i];
            FileReading& reading = current.readings[i];
            // A file that could not be read is read again now, just before
            // it is told whether it vanished: read a while ago, it may
            // have been in a folder renamed and back meanwhile.
            if (!reading.unreadable.empty() || reading.key.empty()) {
                if (withMetadata)
                    reading.metadata = readOrBlank(file.path, file.type, reading.unreadable, reading.libraryMissing);
                reading.key = contentKey(file.path);
            }
            keys.insert_or_assign(file.path, std::move(reading.key));
            unreadable = std::move(reading.unreadable);
            libraryMissing = reading.libraryMissing;
            use(file, reading.metadata);
        }
        readSome(coming);
        threads.clear();
        std::swap(current.from, coming.from);
        std::swap(current.count, coming.count);
        std::swap(current.readings, coming.readings);
    }
}

} // namespace corvel
