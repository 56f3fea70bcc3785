#pragma once
// The setter of an observable value: the field takes the new value and its
// change signal is emitted only when the value really differs, so a view
// never redraws (or a model never reloads) for a write that changed nothing.
// Lists that must notify on every write do not go through here.

#include <QString>

#include <utility>

namespace corvel {

/// Whether an observable value stays the same. A QString's null stands for
/// "no text" and differs from an empty text, which QString's == does not tell.
template <typename T>
bool sameObservableValue(const T& a, const T& b)
{
    return a == b;
}
bool sameObservableValue(const QString& a, const QString& b);

/// Stores `value` in `field`; true when it differed.
template <typename T, typename U>
bool setIfChanged(T& field, U&& value)
{
    if (sameObservableValue(field, static_cast<const T&>(value)))
        return false;
    field = std::forward<U>(value);
    return true;
}

/// Stores `value` in `field` and emits `owner`'s `changed` when it differed;
/// true when it did.
template <typename T, typename U, typename Owner, typename Signal>
bool setIfChanged(T& field, U&& value, Owner* owner, Signal changed)
{
    if (!setIfChanged(field, std::forward<U>(value))) {
        return false;
    }
    Q_EMIT (owner->*changed)();
    return true;
}

} // namespace corvel
