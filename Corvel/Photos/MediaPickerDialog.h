#pragma once
// The photo picker of the photos section: every photo and video of the
// library in a grid of thumbnails, newest first, with its date; several can
// be chosen at once. A double click (or "Aperçu") opens the file with the
// desktop's own application. The list is read and the thumbnails are made
// off the main thread, each the first time its cell is shown.

#include <QAbstractListModel>
#include <QDialog>
#include <QImage>

#include <map>
#include <string>
#include <vector>

#include "CorvelRender/Photos/PhotoAsset.h"

class QLabel;
class QListView;
class QPushButton;

namespace corvel {

class ActivityMediaState;

/// The library's items as the picker's grid shows them.
class MediaPickerListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MediaPickerListModel(ActivityMediaState& media, QObject* parent = nullptr);

    void setAssets(std::vector<PhotoAsset> assets);
    const std::vector<PhotoAsset>& assets() const noexcept { return assets_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// "14 nov. 2023 22:10" in the computer's zone; "Sans date" without one.
    static QString dateText(const PhotoAsset& asset);

private:
    void request(int row) const;

    ActivityMediaState& media_;
    std::vector<PhotoAsset> assets_;
    mutable std::map<std::string, QImage> images_;
    mutable std::map<std::string, bool> asked_;
};

class MediaPickerDialog final : public QDialog {
    Q_OBJECT
public:
    explicit MediaPickerDialog(ActivityMediaState& media, QWidget* parent = nullptr);

    /// Shows the picker and gives the chosen local identifiers (none when cancelled).
    static std::vector<std::string> pick(ActivityMediaState& media, QWidget& parent);

    std::vector<std::string> chosen() const;
    bool isListed() const noexcept { return listed_; }
    QListView* grid() const noexcept { return grid_; }
    QPushButton* addButton() const noexcept { return add_; }
    MediaPickerListModel& items() noexcept { return *model_; }
    /// Opens the file of a row with the desktop's default application.
    void quickLook(int row) const;

private:
    void refresh();

    ActivityMediaState& media_;
    MediaPickerListModel* model_;
    QListView* grid_;
    QLabel* status_;
    QPushButton* preview_;
    QPushButton* add_;
    bool listed_ = false;
};

} // namespace corvel
