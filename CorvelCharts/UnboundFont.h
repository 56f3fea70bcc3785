#pragma once
// A copy of a font with a state of its own. Measuring a font caches the
// measuring thread's font engine in the state that all its copies share (the
// application's default font is one such state, shared by every `QFont()`).
// A font measured on one thread and used or dropped on another hands that
// engine to a second thread's font cache, which frees it there and leaves the
// first thread's cache a dangling face, to crash at exit. So text measured or
// drawn off the GUI thread, and layouts handed between threads, use such
// copies. Any thread.

#include <QFont>

namespace corvel {

QFont unboundFont(const QFont& font);

} // namespace corvel
