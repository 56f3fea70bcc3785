#pragma once
// A field where a title or a name is typed, held to the title limit as the
// store holds titles (`titleMaxCharacters` code points): Qt counts a field's
// length in UTF-16 units, in which a flag or an emoji takes two or more, so
// its own limit would cut a stored title at the limit inside a character.
// Main thread.

class QLineEdit;

namespace corvel {

/// `field` shows a title at the limit whole, and what is typed or pasted past
/// the limit is cut after its last whole character (a flag, emojis joined
/// into one, a letter and its accents), never inside one.
void holdToTitleLimit(QLineEdit& field);

} // namespace corvel
