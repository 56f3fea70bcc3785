#pragma once
// Pictures kept together for a while (the photos and badges of a film, held
// from their collection to the end of its rendering), copied side by side
// into large blocks of memory advised into 2 MiB pages. A picture kept as it
// was decoded sits in fresh memory whose every 4 KiB page costs a fault when
// first written: some 1,200 faults for a photo fitted in 1,280 pixels, which
// on a virtual machine took several times as long as decoding it. In huge
// pages it takes two or three.
//
// Thread-safe. A block is freed once every picture in it is gone and the
// arena has moved on to another block or is gone itself; the untouched end
// of a block takes address space only.

#include <cstddef>
#include <memory>
#include <mutex>

#include <QImage>

namespace corvel {

class PictureArena {
public:
    /// Address space taken at a time; a larger picture gets a block of its own.
    static constexpr std::size_t blockBytes = std::size_t{32} << 20;

    PictureArena();
    ~PictureArena();
    PictureArena(const PictureArena&) = delete;
    PictureArena& operator=(const PictureArena&) = delete;

    /// The same picture (size, format, pixels, colour table and space,
    /// resolution, offset, texts) in the arena's memory. A null picture, or
    /// any picture when no memory can be mapped, comes back as it was.
    QImage keep(const QImage& picture);

private:
    struct Block;
    std::mutex mutex_;
    std::shared_ptr<Block> current_;
};

} // namespace corvel
