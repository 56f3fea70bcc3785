#pragma once
// What the "MODÈLE" card of a film sheet works on: the templates (the four
// built-in ones and the user's own, shared by every screen), the one the
// sheet has selected, whether the sheet still matches it, and the actions of
// the card. The activity's film and the raid's stage layouts each answer it
// in their own way (what "selected" and "matches" mean, what a new template
// takes); the card itself is `FilmTemplateBar`. Main thread.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "video/Film/VideoTemplate.h"

namespace corvel {

class Settings;

/// The user's templates as "videoUserTemplates" stores them, shared by every
/// film sheet. Each change is written element by element; a stored text that
/// is no list, or a list that cannot be written, is left as it is (logged).
namespace StoredTemplates {

/// The readable ones, in stored order.
std::vector<VideoTemplate> read(const Settings& defaults);
/// The built-in ones, then the readable stored ones.
std::vector<VideoTemplate> all(const Settings& defaults);
/// Stores `list`; false when the stored text was left as it is.
bool write(Settings& defaults, const std::vector<VideoTemplate>& list);
/// Appends `t`; true once it is really stored.
bool append(Settings& defaults, const VideoTemplate& t);
/// Every stored template `id` changed by `change`.
void change(Settings& defaults, const std::string& id, const std::function<void(VideoTemplate&)>& change);
void remove(Settings& defaults, const std::string& id);

} // namespace StoredTemplates

class FilmTemplateChoice {
public:
    virtual ~FilmTemplateChoice() = default;

    /// Readable user templates, in stored order.
    virtual std::vector<VideoTemplate> userTemplates() const = 0;
    virtual std::optional<VideoTemplate> selectedTemplate() const = 0;
    virtual bool isSelected(const std::string& templateId) const = 0;
    /// A template is selected and the sheet still shows it unchanged.
    virtual bool matchesSelectedTemplate() const = 0;
    /// The selected template's name, else "Modèle".
    virtual QString selectedTemplateName() const = 0;
    /// What "Enregistrer sous…" proposes.
    virtual QString proposedTemplateName() const = 0;
    virtual void applyTemplate(const VideoTemplate& t) = 0;
    /// Trimmed; a blank name does nothing (false).
    virtual bool saveTemplateAs(const QString& name) = 0;
    virtual bool renameSelectedTemplate(const QString& name) = 0;
    virtual void updateSelectedTemplate() = 0;
    virtual void deleteSelectedTemplate() = 0;
};

} // namespace corvel
