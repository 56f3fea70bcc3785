#pragma once
// The film layout of each stage of the raid screen and the sheet that edits
// one: the stored layouts (an activity's "videoLayoutData", which its own
// film uses too), the layout being edited with the stage's track preview,
// the profile toggle and the sheet's buttons, and the templates of its
// "MODÈLE" card over the user's list shared with the activity's film. The
// selected template belongs to the open sheet only; a new template takes
// the layout being edited and the raid film's settings. No widgets; main
// thread, the store read and written off it.

#include <QObject>
#include <QPointF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Film/FilmTemplateChoice.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "video/Film/VideoLayout.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {

class ItemSession;
class Settings;

class RaidStageLayouts final : public QObject, public FilmTemplateChoice {
    Q_OBJECT

public:
    /// `session` (the raid screen's) outlives the model.
    explicit RaidStageLayouts(ItemSession& session, QObject* parent = nullptr);

    // ---- The raid film's format ("raidVideoFormat")

    VideoFormat format() const;
    /// "square" and "portrait" as named, any other text landscape.
    static VideoFormat formatOf(const Settings& defaults);
    /// Width over height of the film frame.
    double aspect() const;
    /// "Glissez les zones … Format : Paysage 16:9."
    QString helpText() const;

    // ---- The stored layouts

    /// Replaces the layouts read from the store (the screen's loads).
    void setStoredLayouts(std::map<Uuid, VideoLayout> layouts);
    /// The stage's layout, else the format's default.
    VideoLayout layoutForStage(const Uuid& stageId) const;

    // ---- The sheet

    /// The stage whose sheet is open; none: closed.
    const std::optional<Uuid>& editingStageId() const noexcept { return editingStageId_; }
    const VideoLayout& editingLayout() const noexcept { return editingLayout_; }
    /// The stage's track in the unit square, empty until read.
    const ActivityFilm::TracePreview& editingTracePoints() const noexcept { return editingTracePoints_; }
    const std::optional<std::string>& editingTemplateId() const noexcept { return editingTemplateId_; }

    /// Opens the sheet on the stage's layout, with the first template that has
    /// it selected, and reads the stage's track for the preview.
    void openStageLayoutEditor(const ActivitySummary& stage);
    /// A drag on the canvas.
    void setEditingLayout(const VideoLayout& layout);
    bool hasProfile() const noexcept { return editingLayout_.profile.has_value(); }
    /// On: the format default's profile zone; off: none. Trace and media stay.
    void setProfile(bool on);
    /// "Réinitialiser": the format's default; the selected template stays.
    void resetEditingLayout();
    /// "Annuler": closes the sheet, nothing stored.
    void cancelLayoutEditing();
    /// "Enregistrer": the stage's layout for this screen at once, stored with
    /// the activity (not waited for; a layout that cannot be written leaves
    /// the stored one as it is), then the sheet closes.
    void saveStageLayout();

    // ---- Templates

    std::vector<VideoTemplate> userTemplates() const override;
    /// The built-in ones, then the user's.
    std::vector<VideoTemplate> templates() const;
    std::optional<VideoTemplate> selectedTemplate() const override;
    bool isSelected(const std::string& templateId) const override;
    bool matchesSelectedTemplate() const override;
    QString selectedTemplateName() const override;
    /// "<name> copie", else "Ma disposition".
    QString proposedTemplateName() const override;
    /// Only the layout being edited changes; the raid film's settings stay.
    void applyTemplate(const VideoTemplate& t) override;
    bool saveTemplateAs(const QString& name) override;
    bool renameSelectedTemplate(const QString& name) override;
    void updateSelectedTemplate() override;
    void deleteSelectedTemplate() override;
    /// A user template of the layout being edited and the raid film's settings.
    VideoTemplate makeTemplate(std::string id, std::string name) const;

    /// Stored layouts written so far (or failed), for the tests.
    int layoutWrites() const noexcept { return layoutWrites_; }

signals:
    /// The stages' layouts were read, or one changed (the rows' thumbnails).
    void layoutsChanged();
    /// The sheet opened or closed, or its layout or template changed.
    void editingChanged();
    void previewChanged();
    /// A stored layout was written, or its write failed.
    void layoutStored();

private:
    Settings& defaults() const;
    void loadEditingTracePoints(Uuid stageId);

    ItemSession& session_;
    std::map<Uuid, VideoLayout> stageLayouts_;
    std::optional<Uuid> editingStageId_;
    VideoLayout editingLayout_ = VideoLayout::defaultLayout(VideoFormat::landscape);
    ActivityFilm::TracePreview editingTracePoints_;
    std::optional<std::string> editingTemplateId_;
    /// One per opening of the sheet: a preview read for an earlier one is dropped.
    std::uint64_t opening_ = 0;
    int layoutWrites_ = 0;
};

} // namespace corvel
