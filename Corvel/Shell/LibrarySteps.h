#pragma once
// The undo steps of a window's library items that add or remove an activity:
// a deletion, and a copy made by an edit. Each names its activities by
// identifier and works through the hub, never through the screen or the list
// that recorded it, so it lasts while the window does, whatever the window
// shows. An activity taken away waits in the store's trash with every part of
// it, its file still in the synced folder; it is deleted for good (the file
// this store made goes too) when its step goes while the activity is away:
// the step dropped, the window closed, the program ended. Main thread only.

#include <QString>

#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"

class QUndoStack;

namespace corvel {

class AppServices;

/// `ids`, already in the trash, come back on undo and go again on redo.
void recordDeletion(QUndoStack& steps, AppServices& hub, std::vector<Uuid> ids, const QString& name);
/// `copy`, just made, goes to the trash on undo and comes back on redo.
void recordCopy(QUndoStack& steps, AppServices& hub, Uuid copy, const QString& name);

/// "Supprimer l'activité", "Supprimer le parcours", "Supprimer 3 activités",
/// "Supprimer 2 parcours", "Supprimer 3 éléments" (activities and routes).
QString deletionStepName(const std::vector<ActivitySummary>& deleted);

} // namespace corvel
