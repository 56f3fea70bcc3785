/*
 * Holds the video layouts of a raid's stages and the state of the one layout being edited. Opening
 * an edit copies the stage's layout into a working copy, and edits change that copy until saving
 * puts it in the map and queues a write to the database, or cancelling drops it. An edit is open
 * exactly while editingStageId_ has a value. Templates live in the settings and are read again on
 * each request; here only the id of the selected one is kept. Views follow through three signals:
 * layoutsChanged for the map, editingChanged for the edit and previewChanged for the trace points.
 */
#include "Corvel/Raid/RaidStageLayouts.h"

#include <QPointer>

#include <algorithm>

#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace Keys = PreferenceKeys;

RaidStageLayouts::RaidStageLayouts(ItemSession& session, QObject* parent) : QObject(parent), session_(session)
{
    // Another raid in place: its own layouts come with its load, and the
    // sheet of a stage of the former one closes.
    connect(&session_, &ItemSession::identityChanged, this, [this] {
        // The map is emptied at once, so between this signal and the next setStoredLayouts call
        // every stage reports the default layout instead of one from the former raid.
        stageLayouts_.clear();
        emit layoutsChanged();
        if (editingStageId_) {
            editingStageId_.reset();
            emit editingChanged();
        }
    });
}

Settings& RaidStageLayouts::defaults() const { return session_.hub().defaults(); }

VideoFormat RaidStageLayouts::formatOf(const Settings& defaults)
{
    // Anything other than the two texts tested, an empty one included, means landscape.
    const std::string text = defaults.value(Keys::raidVideoFormat);
    return text == "square" ? VideoFormat::square : text == "portrait" ? VideoFormat::portrait : VideoFormat::landscape;
}

VideoFormat RaidStageLayouts::format() const { return formatOf(defaults()); }

double RaidStageLayouts::aspect() const { return aspectRatio(format()); }

QString RaidStageLayouts::helpText() const
{
    const std::string_view name = label(format());
    // The label is a string view, which need not end in a null character, so its size is passed
    // along.
    return QStringLiteral("Glissez les zones pour les déplacer, la poignée (coin) pour les redimensionner. Format : ") +
           QString::fromUtf8(name.data(), qsizetype(name.size())) + QStringLiteral(".");
}

// ---- The stored layouts

void RaidStageLayouts::setStoredLayouts(std::map<Uuid, VideoLayout> layouts)
{
    // Replaces the whole map: a stage absent from the new one goes back to the default layout.
    stageLayouts_ = std::move(layouts);
    emit layoutsChanged();
}

VideoLayout RaidStageLayouts::layoutForStage(const Uuid& stageId) const
{
    const auto found = stageLayouts_.find(stageId);
    // The default is computed on each call and not stored, so a stage without its own layout
    // follows a change of the raid's format.
    return found != stageLayouts_.end() ? found->second : VideoLayout::defaultLayout(format());
}

// ---- The sheet

void RaidStageLayouts::openStageLayoutEditor(const ActivitySummary& stage)
{
    // The working copy, the points and the selection are all set before the first signal, so
    // listeners never see the new stage with values from the previous one.
    editingLayout_ = layoutForStage(stage.id);
    editingTracePoints_ = {};
    editingTemplateId_.reset();
    // No template is recorded with a stage, so the selection is found again by comparing layouts.
    // The first equal one wins, and without a match nothing is selected.
    for (const VideoTemplate& t : templates())
        if (t.layout == editingLayout_) {
            editingTemplateId_ = t.id;
            break;
        }
    editingStageId_ = stage.id;
    // Marks results of earlier loads as stale. If stage A opens as 1 and stage B as 2 before A's
    // track is read, A's points arrive with 1 and are dropped.
    ++opening_;
    emit editingChanged();
    emit previewChanged();
    loadEditingTracePoints(stage.id);
}

void RaidStageLayouts::loadEditingTracePoints(Uuid stageId)
{
    const std::uint64_t opening = opening_;
    QPointer<RaidStageLayouts> self(this);
    // A track that cannot be read or decoded leaves the canvas without a preview.
    session_.load(
        this,
        [reader = session_.trackReader(), stageId]() -> ActivityFilm::TracePreview {
            // Works on captured copies of the reader and the stage id and touches no member of
            // this object. A missing track, an empty one and an exception all end in an empty
            // preview.
            try {
                const auto blob = reader(stageId);
                if (!blob || blob->empty())
                    return {};
                const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
                return ActivityFilm::tracePreview(track.points, track.partStarts);
            } catch (const std::exception&) {
                return {};
            }
        },
        [self, opening](ActivityFilm::TracePreview points) {
            // Only for the sheet it was read for, still open.
            if (!self || opening != self->opening_ || !self->editingStageId_)
                return;
            self->editingTracePoints_ = std::move(points);
            emit self->previewChanged();
        });
}

void RaidStageLayouts::setEditingLayout(const VideoLayout& layout)
{
    // An unchanged layout sends no signal, which also stops a view that hands back the value it
    // was just given from starting another round.
    if (layout == editingLayout_)
        return;
    editingLayout_ = layout;
    emit editingChanged();
}

void RaidStageLayouts::setProfile(bool on)
{
    // Switching the profile on takes the zone from the current format's default, so a position the
    // user gave it before switching it off does not come back.
    VideoLayout next = editingLayout_;
    next.profile = on ? VideoLayout::defaultLayout(format()).profile : std::nullopt;
    setEditingLayout(next);
}

void RaidStageLayouts::resetEditingLayout() { setEditingLayout(VideoLayout::defaultLayout(format())); }

void RaidStageLayouts::cancelLayoutEditing()
{
    // Makes a repeated cancel, or one that follows a save, harmless: editingChanged is sent once
    // for each closing.
    if (!editingStageId_)
        return;
    editingStageId_.reset();
    emit editingChanged();
}

void RaidStageLayouts::saveStageLayout()
{
    if (!editingStageId_)
        return;
    // Copied because the member is cleared below, while the write still needs the id. The map is
    // updated before the write, so the stage rows show the new layout without waiting for the
    // database.
    const Uuid id = *editingStageId_;
    stageLayouts_[id] = editingLayout_;
    emit layoutsChanged();
    // A layout that cannot be written (a number that is not finite) is not
    // stored at all: the stored one stays rather than being cleared.
    if (std::optional<std::vector<std::uint8_t>> bytes = videoLayoutBytes(editingLayout_)) {
        // The completion may run after this object is gone, so it goes through a guarded pointer.
        // The write itself holds its own copies of the id and the bytes and does not depend on the
        // sheet staying open.
        QPointer<RaidStageLayouts> self(this);
        ColumnWriter::forItem(session_.hub().repository(), "videoLayoutData", id)
            ->write({[id, data = std::move(*bytes)](SqliteActivityRepository& repository) {
                         repository.updateVideoLayoutData(id, data);
                     },
                     [self](std::exception_ptr, bool replaced) {
                         // A failed write is not reported: this screen keeps the layout.
                         if (!self || replaced)
                             return;
                         ++self->layoutWrites_;
                         emit self->layoutStored();
                     }});
    }
    editingStageId_.reset();
    emit editingChanged();
}

// ---- Templates

std::vector<VideoTemplate> RaidStageLayouts::userTemplates() const { return StoredTemplates::read(defaults()); }

std::vector<VideoTemplate> RaidStageLayouts::templates() const { return StoredTemplates::all(defaults()); }

// Looks the id up in the current list, so a selected template that has since disappeared from the
// settings counts as no selection. Moving the match out is fine because the list is a temporary
// copy.
std::optional<VideoTemplate> RaidStageLayouts::selectedTemplate() const
{
    if (!editingTemplateId_)
        return std::nullopt;
    for (VideoTemplate& t : templates())
        if (t.id == *editingTemplateId_)
            return std::move(t);
    return std::nullopt;
}

bool RaidStageLayouts::isSelected(const std::string& templateId) const
{
    return editingTemplateId_ && *editingTemplateId_ == templateId;
}

// Editing the zones keeps the template selected, so this tells whether the working copy still
// equals it. It is false when nothing is selected.
bool RaidStageLayouts::matchesSelectedTemplate() const
{
    const std::optional<VideoTemplate> t = selectedTemplate();
    return t && t->layout == editingLayout_;
}

QString RaidStageLayouts::selectedTemplateName() const
{
    const std::optional<VideoTemplate> t = selectedTemplate();
    return t ? QString::fromStdString(t->name) : QStringLiteral("Modèle");
}

QString RaidStageLayouts::proposedTemplateName() const
{
    const std::optional<VideoTemplate> t = selectedTemplate();
    // A selected template named "Alpes" proposes "Alpes copie".
    return t ? QString::fromStdString(t->name) + QStringLiteral(" copie") : QStringLiteral("Ma disposition");
}

void RaidStageLayouts::applyTemplate(const VideoTemplate& t)
{
    // Takes over the layout and the id only; the template's format, quality and other settings are
    // not applied. The signal is sent even for an equal layout, because the selection may have
    // changed.
    editingLayout_ = t.layout;
    editingTemplateId_ = t.id;
    emit editingChanged();
}

VideoTemplate RaidStageLayouts::makeTemplate(std::string id, std::string name) const
{
    // The layout comes from the working copy and the other film settings from the raid's
    // preferences, except the intro and outro, which are always on. An unknown quality text
    // becomes 720p and an unknown transition becomes a fade.
    const Settings& d = defaults();
    VideoTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.quality = d.value(Keys::raidVideoQuality) == "fullHD1080" ? VideoQuality::fullHD1080 : VideoQuality::hd720;
    t.format = format();
    t.layout = editingLayout_;
    t.builtin = false;
    t.transition = fromRawValue<MediaTransition>(d.value(Keys::raidVideoTransition)).value_or(MediaTransition::fade);
    t.showHeartRate = d.value(Keys::raidVideoHeartRate);
    t.showIntro = true;
    t.showOutro = true;
    t.mapLayerRaw = d.value(Keys::raidVideoMapLayer);
    return t;
}


bool RaidStageLayouts::saveTemplateAs(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The random part keeps two templates of the same name apart, since templates are found by id
    // and not by name.
    const VideoTemplate t = makeTemplate("user." + Uuid::random().toString(), trimmed.toStdString());
    // Selected only once it is really stored.
    if (StoredTemplates::append(defaults(), t))
        editingTemplateId_ = t.id;
    emit editingChanged();
    return true;
}

bool RaidStageLayouts::renameSelectedTemplate(const QString& name)
{
    const QString trimmed = name.trimmed();
    const std::optional<VideoTemplate> selected = selectedTemplate();
    if (trimmed.isEmpty() || !selected || selected->builtin)
        return false;
    // The id does not change, so the renamed template stays selected; the signal makes views read
    // the new name.
    StoredTemplates::change(defaults(), selected->id, [&trimmed](VideoTemplate& t) { t.name = trimmed.toStdString(); });
    emit editingChanged();
    return true;
}

void RaidStageLayouts::updateSelectedTemplate()
{
    // Only a user template takes the layout; its name and settings stay.
    if (!editingTemplateId_)
        return;
    // Searches the user's templates alone, so a selected built-in one is normally not found and
    // stays as it is.
    const std::vector<VideoTemplate> mine = userTemplates();
    const auto first = std::find_if(mine.begin(), mine.end(),
                                    [this](const VideoTemplate& t) { return t.id == *editingTemplateId_; });
    if (first == mine.end() || first->builtin)
        return;
    StoredTemplates::change(defaults(), first->id, [this](VideoTemplate& t) { t.layout = editingLayout_; });
    emit editingChanged();
}

void RaidStageLayouts::deleteSelectedTemplate()
{
    const std::optional<VideoTemplate> selected = selectedTemplate();
    if (!selected || selected->builtin)
        return;
    StoredTemplates::remove(defaults(), selected->id);
    // Only the selection goes: the working copy keeps its zones, and so do stages saved with this
    // layout, because they store the layout itself and not a template id.
    editingTemplateId_.reset();
    emit editingChanged();
}

} // namespace corvel
