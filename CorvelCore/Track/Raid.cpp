/*
 * Folds all the fields that equality compares into one seed, in a fixed order. A field hashed here
 * but not compared would let equal raids hash apart.
 */
#include "CorvelCore/Track/Raid.h"

#include "CorvelCore/Track/RecordHash.h"

std::size_t std::hash<corvel::Raid>::operator()(const corvel::Raid& r) const noexcept
{
    using namespace corvel::RecordHash;
    std::size_t seed = 0;
    add(seed, r.id);
    add(seed, r.name);
    add(seed, r.subtitle);
    add(seed, r.place);
    add(seed, r.notes);
    add(seed, r.startDate);
    add(seed, r.endDate);
    add(seed, r.coverImageData);
    addRange(seed, r.participants);
    add(seed, r.createdAt);
    add(seed, r.updatedAt);
    add(seed, r.isPublished);
    return seed;
}
