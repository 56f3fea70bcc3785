#pragma once
// The keys of an editor's undo stack on a screen: Ctrl+Z undoes and
// Ctrl+Maj+Z (and the desktop's own redo keys) redoes wherever the pointer is
// in the screen's window, while the screen is shown; a text field with the
// focus keeps the keys for its own undo. The screen also makes its stack the
// window's active one while it is shown, so that the Edit menu's "Annuler" and
// "Rétablir" name and run its steps (the menu's items show the keys without
// taking them: two shortcuts on one key in a window would both be refused).

#include <QString>

#include <functional>

class QUndoGroup;
class QUndoStack;
class QWidget;

namespace corvel {

/// Ctrl+Z and Ctrl+Maj+Z on `screen` (window-wide while it is visible).
void addUndoKeys(QWidget& screen, std::function<void()> undo, std::function<void()> redo);

/// `stack` is `group`'s active stack while `screen` is shown: from each show
/// until it is hidden or goes, whichever outlives the other.
void activateWhileShown(QWidget& screen, QUndoGroup& group, QUndoStack& stack);

/// The Edit menu's titles: "Annuler « Renommer »", "Annuler" when the step has no name.
QString undoMenuTitle(const QString& stepName);
QString redoMenuTitle(const QString& stepName);

} // namespace corvel
