// The activity film sheet's own cards, its zones and the templates, all kept in the settings.
#include "Corvel/Film/ActivityFilmSource.h"

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel {

namespace Keys = PreferenceKeys;

namespace {

std::string raw(std::string_view text) { return std::string(text); }

} // namespace

// ---- The cards and the zones

void ActivityFilmSource::setIntro(bool on)
{
    // The card choices go straight to the settings, with no check for an unchanged value, so
    // changed() follows every call.
    defaults().set(Keys::videoIntro, on);
    emit changed();
}

void ActivityFilmSource::setOutro(bool on)
{
    defaults().set(Keys::videoOutro, on);
    emit changed();
}

void ActivityFilmSource::setCurrentLayout(const VideoLayout& layout)
{
    // An equal layout raises no signal, so a listener that hands back the zones it was just given
    // does not start a loop.
    if (layout_ == layout)
        return;
    layout_ = layout;
    emit changed();
}

void ActivityFilmSource::setProfile(bool on)
{
    // Turning on a profile that is already on returns here, which keeps a zone the user has moved
    // from jumping back to its default place.
    if (on == hasProfile())
        return;
    // The edit is made on a copy because setCurrentLayout compares with layout_: changing layout_
    // in place would look like no change and emit nothing.
    VideoLayout next = layout_;
    // A format whose default layout has no profile zone gets the fixed one, so turning the profile
    // on leaves a zone in either case.
    if (on)
        next.profile = VideoLayout::defaultLayout(settings().format).profile.value_or(LayoutZone{0.6, 0.74, 0.38, 0.22});
    else
        next.profile.reset();
    setCurrentLayout(next);
}

void ActivityFilmSource::resetLayout() { setCurrentLayout(VideoLayout::defaultLayout(settings().format)); }

// ---- Templates

std::vector<VideoTemplate> ActivityFilmSource::userTemplates() const { return StoredTemplates::read(defaults()); }

std::vector<VideoTemplate> ActivityFilmSource::templates() const { return StoredTemplates::all(defaults()); }

bool ActivityFilmSource::isSelected(const std::string& templateId) const
{
    return templateId == defaults().value(Keys::videoSelectedTemplate);
}

std::optional<VideoTemplate> ActivityFilmSource::selectedTemplate() const
{
    // templates() returns a fresh vector that lives until the loop ends, so the match can be moved
    // out of it. A stored id that no template bears gives nullopt, which callers treat as no
    // selection.
    for (VideoTemplate& t : templates())
        if (isSelected(t.id))
            return std::move(t);
    return std::nullopt;
}

bool ActivityFilmSource::matchesSelectedTemplate() const
{
    const std::optional<VideoTemplate> t = selectedTemplate();
    if (!t)
        return false;
    // The choices are compared with the stored values, but the zones with layout_, which is where
    // edits to them are held. The name is left out: a renamed template still matches.
    const Settings& d = defaults();
    return rawValue(t->quality) == d.value(Keys::videoQuality) && rawValue(t->format) == d.value(Keys::videoFormat)
           && t->layout == layout_ && rawValue(t->transition) == d.value(Keys::videoTransition)
           && t->showHeartRate == d.value(Keys::videoHeartRate) && t->showIntro == d.value(Keys::videoIntro)
           && t->showOutro == d.value(Keys::videoOutro) && t->mapLayerRaw == d.value(Keys::videoMapLayer);
}

QString ActivityFilmSource::selectedTemplateName() const
{
    const std::optional<VideoTemplate> t = selectedTemplate();
    return t ? QString::fromStdString(t->name) : QStringLiteral("Modèle");
}

void ActivityFilmSource::applyTemplate(const VideoTemplate& t)
{
    Settings& d = defaults();
    d.set(Keys::videoQuality, raw(rawValue(t.quality)));
    d.set(Keys::videoFormat, raw(rawValue(t.format)));
    // Assigned directly rather than through setCurrentLayout, which would emit changed() while
    // half of the template's settings were still the old ones. The single signal comes after the
    // selected id is written.
    layout_ = t.layout;
    d.set(Keys::videoTransition, raw(rawValue(t.transition)));
    d.set(Keys::videoHeartRate, t.showHeartRate);
    d.set(Keys::videoIntro, t.showIntro);
    d.set(Keys::videoOutro, t.showOutro);
    d.set(Keys::videoMapLayer, t.mapLayerRaw);
    d.set(Keys::videoSelectedTemplate, t.id);
    emit changed();
}

VideoTemplate ActivityFilmSource::templateFromSettings(std::string id, std::string name, bool builtin) const
{
    const FilmSettings s = settings();
    VideoTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.builtin = builtin;
    t.quality = s.quality;
    t.format = s.format;
    t.transition = s.transition;
    t.layout = layout_;
    t.showHeartRate = s.heartRate;
    t.showIntro = s.intro;
    t.showOutro = s.outro;
    // The map layer is taken as the stored text, the same form that matchesSelectedTemplate
    // compares and applyTemplate writes back.
    t.mapLayerRaw = defaults().value(Keys::videoMapLayer);
    return t;
}

QString ActivityFilmSource::proposedTemplateName() const
{
    const std::optional<VideoTemplate> t = selectedTemplate();
    return t ? QString::fromStdString(t->name) + QStringLiteral(" copie") : QStringLiteral("Mon modèle");
}


bool ActivityFilmSource::saveTemplateAs(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The random id is what tells templates apart, so two may bear the same name.
    const VideoTemplate t = templateFromSettings("user." + Uuid::random().toString(), trimmed.toStdString(), false);
    // Selected only once it is really stored.
    if (StoredTemplates::append(defaults(), t))
        defaults().set(Keys::videoSelectedTemplate, t.id);
    emit changed();
    return true;
}

bool ActivityFilmSource::renameSelectedTemplate(const QString& name)
{
    const QString trimmed = name.trimmed();
    const std::optional<VideoTemplate> selected = selectedTemplate();
    if (trimmed.isEmpty() || !selected || selected->builtin)
        return false;
    // Only the name changes; the id stays, so the stored selection still points at this template.
    StoredTemplates::change(defaults(), selected->id, [&trimmed](VideoTemplate& t) { t.name = trimmed.toStdString(); });
    emit changed();
    return true;
}

void ActivityFilmSource::updateSelectedTemplate()
{
    const std::optional<VideoTemplate> selected = selectedTemplate();
    if (!selected || selected->builtin)
        return;
    // The id and name are carried over while everything else comes from the current settings and
    // zones, so the template stays selected under its own name.
    const VideoTemplate updated = templateFromSettings(selected->id, selected->name, false);
    StoredTemplates::change(defaults(), selected->id, [&updated](VideoTemplate& t) { t = updated; });
    emit changed();
}

void ActivityFilmSource::deleteSelectedTemplate()
{
    const std::optional<VideoTemplate> selected = selectedTemplate();
    if (!selected || selected->builtin)
        return;
    StoredTemplates::remove(defaults(), selected->id);
    // The stored selection still names the removed template at this point. Applying the first
    // built-in one replaces it, along with the settings and zones, and emits changed(), so no
    // signal is needed here.
    applyTemplate(VideoTemplate::builtins().front());
}

} // namespace corvel
