#include "CorvelRender/Photos/PictureArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QColorSpace>

#include <sys/mman.h>

#include "CorvelCore/Platform/HugePages.h"

namespace corvel {

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;
// Rows start on a cache line, as a QImage's own do.
constexpr std::size_t pictureAlignment = 64;

constexpr std::size_t arenaRoundedUp(std::size_t bytes, std::size_t step) { return (bytes + step - 1) / step * step; }

} // namespace

/// One mapping, aligned on a huge page so that all of it can be one.
struct PictureArena::Block {
    unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;

    static std::shared_ptr<Block> map(std::size_t atLeast)
    {
        const std::size_t size = arenaRoundedUp(std::max(atLeast, blockBytes), hugePage);
        // Mapped one huge page longer, then cut to an aligned start.
        void* raw = ::mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = arenaRoundedUp(start, hugePage);
        if (aligned > start)
            ::munmap(raw, aligned - start);
        if (const std::uintptr_t end = aligned + size; end < start + size + hugePage)
            ::munmap(reinterpret_cast<void*>(end), start + size + hugePage - end);
        auto block = std::make_shared<Block>();
        block->base = reinterpret_cast<unsigned char*>(aligned);
        block->size = size;
        adviseHugePages(block->base, size);
        return block;
    }

    ~Block()
    {
        if (base != nullptr)
            ::munmap(base, size);
    }
};

PictureArena::PictureArena() = default;
PictureArena::~PictureArena() = default;

QImage PictureArena::keep(const QImage& picture)
{
    if (picture.isNull())
        return picture;
    const auto bytes = static_cast<std::size_t>(picture.sizeInBytes());
    std::shared_ptr<Block> block;
    unsigned char* data = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (bytes > blockBytes) {
            // Alone in its block: the smaller pictures go on filling the current one.
            block = Block::map(bytes);
        } else {
            if (!current_ || current_->used + bytes > current_->size)
                current_ = Block::map(bytes);
            block = current_;
        }
        if (!block)
            return picture;
        data = block->base + block->used;
        block->used = arenaRoundedUp(block->used + bytes, pictureAlignment);
    }
    std::memcpy(data, picture.constBits(), bytes);
    // Each picture holds its block; the last one gone unmaps it.
    auto* holder = new std::shared_ptr<Block>(std::move(block));
    QImage kept(
        data, picture.width(), picture.height(), picture.bytesPerLine(), picture.format(),
        [](void* info) { delete static_cast<std::shared_ptr<Block>*>(info); }, holder);
    if (kept.isNull()) {
        delete holder;
        return picture;
    }
    // The setters below change the description only: a picture that alone
    // owns its writable memory is never copied by them.
    if (!picture.colorTable().isEmpty())
        kept.setColorTable(picture.colorTable());
    kept.setColorSpace(picture.colorSpace());
    kept.setDevicePixelRatio(picture.devicePixelRatio());
    kept.setDotsPerMeterX(picture.dotsPerMeterX());
    kept.setDotsPerMeterY(picture.dotsPerMeterY());
    kept.setOffset(picture.offset());
    for (const QString& key : picture.textKeys())
        kept.setText(key, picture.text(key));
    return kept;
}

} // namespace corvel
