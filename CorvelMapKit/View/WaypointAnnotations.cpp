/*
 * Keeps a list of annotations in step with the markers it is given. sync compares the markers'
 * signature with the stored one: if equal, it patches selection, label and stage index in place
 * and reports the changed positions, otherwise it rebuilds the list. Those three fields are
 * therefore absent from markerSignature, since including one would turn its every change into a
 * rebuild.
 */
#include "CorvelMapKit/View/WaypointAnnotations.h"

#include <fmt/format.h>

#include "CorvelMapKit/View/TrackSignature.h"

namespace corvel {

std::string WaypointAnnotations::markerSignature(const WaypointMarker& m)
{
    // The name is written with its length so that no name can pass for another field.
    const std::string name = m.name ? fmt::format("{}:{}", m.name->size(), *m.name) : "-";
    return fmt::format("{}|{}|{}|{},{}|{}|{}|{}{}", m.id.toString(), m.index, rawValue(m.role),
                       TrackSignature::degrees(m.coordinate.latitude), TrackSignature::degrees(m.coordinate.longitude),
                       m.isPreview ? "true" : "false", name, m.isArrival ? "a" : "-", m.isDeparture ? "d" : "-");
}

std::string WaypointAnnotations::signature(std::span<const WaypointMarker> markers)
{
    std::string out;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (i)
            out += ';';
        out += markerSignature(markers[i]);
    }
    return out;
}

WaypointAnnotations::Change WaypointAnnotations::sync(std::span<const WaypointMarker> markers)
{
    Change change;
    std::string sig = signature(markers);
    // The size test keeps annotations_[i] below within range.
    if (sig == signature_ && markers.size() == annotations_.size()) {
        // Same markers in the same order: position i is marker i, duplicates included.
        for (std::size_t i = 0; i < markers.size(); ++i) {
            auto& a = annotations_[i];
            const auto& m = markers[i];
            if (a.isSelected == m.isSelected && a.label == m.label && a.stageIndex == m.stageIndex)
                continue;
            a.isSelected = m.isSelected;
            a.label = m.label;
            a.stageIndex = m.stageIndex;
            change.updated.push_back(i);
        }
        return change;
    }
    // Signature and annotations are replaced together, so the next call can again match them by
    // position. updated stays empty here, as rebuilt stands for the whole list.
    signature_ = std::move(sig);
    annotations_.clear();
    annotations_.reserve(markers.size());
    for (const auto& m : markers)
        annotations_.push_back(WaypointAnnotation::of(m));
    change.rebuilt = true;
    return change;
}

} // namespace corvel
