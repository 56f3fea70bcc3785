#pragma once
// The import commands of the menus and panes: they ask an open panel for the
// files or folder, then hand the hub the chosen paths. Nobody waits for the
// hub's follow-up; it publishes through the hub.

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvel {

class AppServices;
class OpenPanel;

/// "Importer des fichiers GPX/FIT…": the picked track files go to the review.
void importFiles(AppServices& hub, OpenPanel& panel);
/// The export folder of Apple Health, scanned for workouts with a route.
void importAppleHealthExport(AppServices& hub, OpenPanel& panel);
/// A Strava bulk export, imported at once.
void importStravaExport(AppServices& hub, OpenPanel& panel);
/// Scans the stored watched folder, or asks for one first and keeps it.
QCoro::Task<> importFromWatchedFolder(AppServices& hub, std::shared_ptr<OpenPanel> panel);

} // namespace corvel
