#pragma once
// The sheet "Disposition de l'étape" over the raid screen's stage layouts:
// the "MODÈLE" card, the profile toggle, the help text naming the raid
// film's format, the activity film's layout editor on the stage's track, and
// "Réinitialiser", "Annuler", "Enregistrer". A thin view; and the small
// picture of a layout that the stage rows show (`paintLayoutThumbnail`).

#include <QDialog>
#include <QRectF>

#include "video/Film/VideoLayout.h"

class QCheckBox;
class QLabel;
class QPainter;
class QPushButton;

namespace corvel {

class FilmTemplateBar;
class RaidStageLayouts;
class VideoLayoutEditor;

/// The layout in the largest frame of ratio `aspect` that fits `space`: a dark
/// frame, then the trace (blue), profile (teal) and media (orange) zones,
/// each at least 1 point wide and high.
void paintLayoutThumbnail(QPainter& painter, const QRectF& space, const VideoLayout& layout, double aspect);
/// That frame.
QRectF layoutThumbnailFrame(const QRectF& space, double aspect);

class RaidStageLayoutSheet final : public QDialog {
    Q_OBJECT

public:
    RaidStageLayoutSheet(RaidStageLayouts& layouts, QWidget* parent = nullptr);

    FilmTemplateBar* templateBar() const noexcept { return bar_; }
    QCheckBox* profileToggle() const noexcept { return profile_; }
    QLabel* helpLabel() const noexcept { return help_; }
    VideoLayoutEditor* layoutEditor() const noexcept { return editor_; }
    QPushButton* resetButton() const noexcept { return reset_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* saveButton() const noexcept { return save_; }

private:
    void refresh();

    RaidStageLayouts& layouts_;
    FilmTemplateBar* bar_;
    QCheckBox* profile_;
    QLabel* help_;
    VideoLayoutEditor* editor_;
    QPushButton* reset_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace corvel
