/*
 * Connects a screen to undo and redo, both by keys and through a QUndoGroup's active stack. The
 * shortcuts call the functions they are given, while a child object of the screen watches its show
 * and hide events to set or clear the stack. Two helpers build the menu titles from a step's name.
 */
#include "Corvel/Shell/UndoKeys.h"

#include <QEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QUndoGroup>
#include <QUndoStack>
#include <QWidget>

namespace corvel {

void addUndoKeys(QWidget& screen, std::function<void()> undo, std::function<void()> redo)
{
    // The screen is both parent and connection context, so the shortcut and its callback end with
    // it.
    auto* undoKeys = new QShortcut(QKeySequence::Undo, &screen);
    QObject::connect(undoKeys, &QShortcut::activated, &screen, std::move(undo));
    auto* redoKeys = new QShortcut(&screen);
    QList<QKeySequence> redoSequences = QKeySequence::keyBindings(QKeySequence::Redo);
    // The one the menu and the buttons name, whatever the desktop's own.
    if (const QKeySequence named(QStringLiteral("Ctrl+Shift+Z")); !redoSequences.contains(named))
        redoSequences.append(named);
    redoKeys->setKeys(redoSequences);
    QObject::connect(redoKeys, &QShortcut::activated, &screen, std::move(redo));
}

namespace {

/// A child of the screen: its show and hide events move the group's active stack.
class ShownStack final : public QObject {
public:
    ShownStack(QWidget& screen, QUndoGroup& group, QUndoStack& stack)
        : QObject(&screen), group_(&group), stack_(&stack)
    {
        screen.installEventFilter(this);
        // A screen that is already visible may send no further show event, so its stack is
        // activated here.
        if (screen.isVisible())
            activate();
    }
    // Also covers a screen destroyed without being hidden; it touches only the guarded pointers,
    // not the screen.
    ~ShownStack() override { deactivate(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            activate();
        else if (event->type() == QEvent::Hide)
            deactivate();
        return QObject::eventFilter(watched, event);
    }

private:
    void activate()
    {
        if (!group_ || !stack_)
            return;
        group_->addStack(stack_); // nothing when it is in already
        group_->setActiveStack(stack_);
    }
    void deactivate()
    {
        // If another screen was shown before this one hides, its stack is already the active one
        // and must not be cleared.
        if (group_ && stack_ && group_->activeStack() == stack_)
            group_->setActiveStack(nullptr);
    }

    // Either object may be destroyed before the screen; the pointer then reads null and both
    // methods do nothing with it.
    QPointer<QUndoGroup> group_;
    QPointer<QUndoStack> stack_;
};

} // namespace

void activateWhileShown(QWidget& screen, QUndoGroup& group, QUndoStack& stack)
{
    new ShownStack(screen, group, stack);
}

QString undoMenuTitle(const QString& stepName)
{
    return stepName.isEmpty() ? QStringLiteral("Annuler") : QStringLiteral("Annuler « %1 »").arg(stepName);
}

QString redoMenuTitle(const QString& stepName)
{
    return stepName.isEmpty() ? QStringLiteral("Rétablir") : QStringLiteral("Rétablir « %1 »").arg(stepName);
}

} // namespace corvel
