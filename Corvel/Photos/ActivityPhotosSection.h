#pragma once
// "Photos & vidéos": the section's header (the number of items, "Ajouter"
// that opens the photo picker, the switch "Sur la carte"), and under it the
// progress indicator, the refused access, the empty text or the grid of the
// activity's photos and videos. A thin view over the media state.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvel {

class ActivityMediaState;
class ActivitySectionHeader;
class PhotoThumbnailGrid;

class ActivityPhotosSection final : public QWidget {
    Q_OBJECT

public:
    /// Opens the picker over the library and gives the local identifiers chosen (none: cancelled).
    using Picker = std::function<std::vector<std::string>(QWidget& parent)>;

    explicit ActivityPhotosSection(ActivityMediaState& media, QWidget* parent = nullptr);

    /// Tests answer the picker themselves.
    void setPicker(Picker picker) { picker_ = std::move(picker); }

    ActivitySectionHeader* header() const noexcept { return header_; }
    QLabel* countLabel() const noexcept { return count_; }
    QPushButton* addButton() const noexcept { return add_; }
    QCheckBox* mapSwitch() const noexcept { return onMap_; }
    QProgressBar* progress() const noexcept { return progress_; }
    QWidget* deniedRow() const noexcept { return denied_; }
    QLabel* emptyLabel() const noexcept { return empty_; }
    /// "Dossier de photos indisponible : …" while a folder of the library is away.
    QLabel* unavailableLabel() const noexcept { return unavailable_; }
    PhotoThumbnailGrid* grid() const noexcept { return grid_; }

private:
    void refresh();
    void pick();

    ActivityMediaState& media_;
    Picker picker_;
    ActivitySectionHeader* header_;
    QLabel* count_;
    QPushButton* add_;
    QCheckBox* onMap_;
    QProgressBar* progress_;
    QWidget* denied_;
    QLabel* empty_;
    QLabel* unavailable_;
    PhotoThumbnailGrid* grid_;
};

} // namespace corvel
