/*
 * Keeps rows in fixed-size blocks of slots and finds them by path through a separate hash table
 * whose entries hold a tag and a slot number. A lookup probes that table linearly, then checks
 * hash and path in the slot; an insertion fills a slot first and enters its number after. Erased
 * slots wait in gone_ for reuse, while used_ is one past the highest slot handed out, so it also
 * serves as the end position. Growing adds blocks or rebuilds the table, and neither moves a row
 * in memory.
 */
#include "CorvelRender/Photos/PhotoLibrary.h"

#include <bit>
#include <functional>
#include <utility>

#include "CorvelRender/Photos/PhotoIndex.h"

// The index's rows by path, as a rescan keeps them between its runs.

namespace corvel::PhotoIndex {

namespace {

std::size_t hashOf(std::string_view path)
{
    return std::hash<std::string_view>{}(path);
}

} // namespace

IndexedRows& IndexedRows::operator=(IndexedRows&& other) noexcept
{
    // Without this test, assigning a set to itself would end with the clears below emptying it.
    if (this == &other)
        return *this;
    blocks_ = std::move(other.blocks_);
    table_ = std::move(other.table_);
    gone_ = std::move(other.gone_);
    used_ = std::exchange(other.used_, 0);
    size_ = std::exchange(other.size_, 0);
    erasedEntries_ = std::exchange(other.erasedEntries_, 0);
    other.blocks_.clear();
    other.table_.clear();
    other.gone_.clear();
    return *this;
}

// The probes mask with the size less one, so it must be a power of two: 100 rows ask for 200
// entries and get 256. A smaller count never shrinks the table.
void IndexedRows::reserve(std::size_t count)
{
    // Kept at most half full: a path absent is told after a probe or two.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count * 2));
    if (capacity > table_.size())
        rehash(capacity);
    blocks_.reserve(count / blockRows + 1);
}

void IndexedRows::clear()
{
    blocks_.clear();
    table_.clear();
    gone_.clear();
    used_ = 0;
    size_ = 0;
    erasedEntries_ = 0;
}

// The probe for an absent path stops only at a never-filled entry, so the table must always keep
// one; the limit in enter sees to that.
std::optional<std::size_t> IndexedRows::entryOf(std::string_view path, std::size_t hash) const
{
    if (table_.empty())
        return std::nullopt;
    const std::size_t mask = table_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Entry& entry = table_[at];
        if (entry.slot == noSlot)
            return std::nullopt;
        if (entry.slot != erased && entry.tag == tag) {
            const Slot& slot = slotAt(entry.slot);
            if (slot.hash == hash && slot.row->first == path)
                return at;
        }
    }
}

std::size_t IndexedRows::slotOf(std::string_view path) const
{
    // The walk looks every file up, in none while the rows are being read.
    if (size_ == 0)
        return used_;
    const auto entry = entryOf(path, hashOf(path));
    return entry ? table_[*entry].slot : used_;
}

IndexedRows::iterator IndexedRows::find(std::string_view path)
{
    return iterator(&blocks_, slotOf(path), used_);
}

IndexedRows::const_iterator IndexedRows::find(std::string_view path) const
{
    return const_iterator(&blocks_, slotOf(path), used_);
}

std::size_t IndexedRows::freeSlot()
{
    // The slot freed last is reused first, and used_ grows only when none is free.
    if (!gone_.empty()) {
        const std::size_t slot = gone_.back();
        gone_.pop_back();
        return slot;
    }
    if (used_ == blocks_.size() * blockRows)
        blocks_.push_back(std::make_unique<Slot[]>(blockRows));
    return used_++;
}

void IndexedRows::rehash(std::size_t capacity)
{
    std::vector<Entry> table(capacity);
    const std::size_t mask = capacity - 1;
    for (const Entry& entry : table_) {
        if (entry.slot == noSlot || entry.slot == erased)
            continue;
        // The hash kept in the slot spares hashing the path again, and as the entries are distinct
        // already, the first empty place will do.
        std::size_t at = slotAt(entry.slot).hash & mask;
        while (table[at].slot != noSlot)
            at = (at + 1) & mask;
        table[at] = entry;
    }
    table_ = std::move(table);
    erasedEntries_ = 0;
}

// The slot must already hold its hash, and its path must not be entered yet, as no duplicate is
// looked for here. In a table of 16, the 13th row gives 52 > 48 and makes it 32; with 5 rows and 7
// erased entries it is rebuilt at 16.
void IndexedRows::enter(std::size_t slot)
{
    // Past three quarters full (erased entries counted), the table doubles, or is only cleaned up.
    if ((size_ + erasedEntries_ + 1) * 4 > table_.size() * 3)
        rehash(std::bit_ceil(std::max<std::size_t>(16, (size_ + 1) * 2)));
    const std::size_t hash = slotAt(slot).hash;
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    while (table_[at].slot != noSlot && table_[at].slot != erased)
        at = (at + 1) & mask;
    if (table_[at].slot == erased)
        --erasedEntries_;
    table_[at] = Entry{tagOf(hash), static_cast<std::uint32_t>(slot)};
    ++size_;
}

// A path already present keeps its row, and the one passed in is dropped.
std::pair<IndexedRows::iterator, bool> IndexedRows::emplace(std::string path, IndexedRow row)
{
    const std::size_t hash = hashOf(path);
    if (const auto entry = entryOf(path, hash))
        return {iterator(&blocks_, table_[*entry].slot, used_), false};
    const std::size_t slot = freeSlot();
    Slot& placed = slotAt(slot);
    placed.hash = hash;
    placed.row.emplace(std::move(path), std::move(row));
    enter(slot);
    return {iterator(&blocks_, slot, used_), true};
}

IndexedRow& IndexedRows::operator[](const std::string& path)
{
    // Looked up first, so that a known path is not copied for emplace.
    if (const auto entry = entryOf(path, hashOf(path)))
        return slotAt(table_[*entry].slot).row->second;
    return emplace(path, IndexedRow{}).first->second;
}

std::size_t IndexedRows::erase(std::string_view path)
{
    const auto entry = entryOf(path, hashOf(path));
    if (!entry)
        return 0;
    Entry& erasedEntry = table_[*entry];
    slotAt(erasedEntry.slot).row.reset();
    gone_.push_back(erasedEntry.slot);
    // Marked erased, not empty: a path placed further along because of this entry would otherwise
    // be cut off from its probe.
    erasedEntry.slot = erased;
    ++erasedEntries_;
    --size_;
    return 1;
}

// Takes the other's blocks over whole and enters their rows anew, since its table numbers slots
// from its own start. For a path in both, this set's row stays.
void IndexedRows::merge(IndexedRows&& other)
{
    if (other.blocks_.empty())
        return;
    // The slots left in this last block stay empty; the other's follow.
    for (std::size_t slot = used_; slot < blocks_.size() * blockRows; ++slot)
        gone_.push_back(static_cast<std::uint32_t>(slot));
    // If a block held 4 rows, 6 used slots would make this 8: slots 6 and 7 are free, and the
    // other's slot 3 becomes 11.
    const std::size_t first = blocks_.size() * blockRows;
    reserve(size_ + other.size_);
    for (auto& block : other.blocks_)
        blocks_.push_back(std::move(block));
    for (const std::uint32_t slot : other.gone_)
        gone_.push_back(static_cast<std::uint32_t>(first + slot));
    used_ = first + other.used_;
    for (std::size_t slot = first; slot < used_; ++slot) {
        // A slot without a row came over in the other's gone_ already, so it is not added again.
        Slot& joined = slotAt(slot);
        if (!joined.row)
            continue;
        if (entryOf(joined.row->first, joined.hash)) {
            joined.row.reset();
            gone_.push_back(static_cast<std::uint32_t>(slot));
            continue;
        }
        enter(slot);
    }
    // The other's block pointers are null by now, so its counts must go too.
    other.clear();
}

} // namespace corvel::PhotoIndex
