#pragma once
// What a copy's file says it was made from: the digest of its source's file
// and the edit made, never a figure. The rebuild makes the edit again on the
// source's own points and takes the device's count only when that gives the
// copy's points (`RecordingCopy.h`, `checkedCount`).

#include <optional>
#include <string>
#include <string_view>

namespace corvel {

enum class CopyEdit { copy, reverse, split, simplify, clean, merge };

struct CopySource {
    std::string digest; ///< SHA-256 (lowercase hex) of the source file's content
    CopyEdit edit = CopyEdit::copy;
    /// split: the index of the cut; simplify: the tolerance in metres; clean:
    /// the highest speed kept, in metres per second.
    double amount = 0;
    int half = 0;          ///< split: 1 for the first half, 2 for the second
    bool reversed = false; ///< merge: the piece taken backwards

    friend bool operator==(const CopySource&, const CopySource&) = default;
};

/// The stored names of the edits, as the files hold them.
constexpr std::string_view rawValue(CopyEdit edit) noexcept
{
    switch (edit) {
    case CopyEdit::copy: return "copy";
    case CopyEdit::reverse: return "reverse";
    case CopyEdit::split: return "split";
    case CopyEdit::simplify: return "simplify";
    case CopyEdit::clean: return "clean";
    case CopyEdit::merge: return "merge";
    }
    return "copy";
}

inline std::optional<CopyEdit> copyEditNamed(std::string_view name) noexcept
{
    for (const CopyEdit e : {CopyEdit::copy, CopyEdit::reverse, CopyEdit::split, CopyEdit::simplify, CopyEdit::clean,
                             CopyEdit::merge})
        if (rawValue(e) == name)
            return e;
    return std::nullopt;
}

} // namespace corvel
