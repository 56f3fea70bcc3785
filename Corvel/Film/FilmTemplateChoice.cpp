/*
 * Keeps the user's film templates as one text under a single settings key. Each edit decodes the
 * whole list, changes it in memory and hands it to `write`, which passes the old text and the new
 * list to `UserTemplates::rewritten` and stores what comes back. No decoded list is kept between
 * calls, so each call works from the settings as they stand.
 */
#include "Corvel/Film/FilmTemplateChoice.h"

#include <algorithm>

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel::StoredTemplates {

namespace Keys = PreferenceKeys;

std::vector<VideoTemplate> read(const Settings& defaults)
{
    return UserTemplates::read(defaults.value(Keys::videoUserTemplates)).templates();
}

std::vector<VideoTemplate> all(const Settings& defaults)
{
    std::vector<VideoTemplate> list = VideoTemplate::builtins();
    // The temporary list lives until the loop ends, so its elements can be moved out.
    for (VideoTemplate& t : read(defaults))
        list.push_back(std::move(t));
    return list;
}

bool write(Settings& defaults, const std::vector<VideoTemplate>& list)
{
    const std::optional<std::string> text = UserTemplates::rewritten(defaults.value(Keys::videoUserTemplates), list);
    if (!text) {
        consoleLine("Corvel: the stored film templates are left as they are (no list, or a list that cannot be written)");
        return false;
    }
    defaults.set(Keys::videoUserTemplates, *text);
    return true;
}

bool append(Settings& defaults, const VideoTemplate& t)
{
    std::vector<VideoTemplate> list = read(defaults);
    list.push_back(t);
    if (!write(defaults, list))
        return false;
    // Read back, because the id must turn up among the readable templates, not merely in the text
    // handed over.
    const std::vector<VideoTemplate> now = read(defaults);
    return std::any_of(now.begin(), now.end(), [&t](const VideoTemplate& u) { return u.id == t.id; });
}

void change(Settings& defaults, const std::string& id, const std::function<void(VideoTemplate&)>& change)
{
    std::vector<VideoTemplate> list = read(defaults);
    for (VideoTemplate& t : list)
        if (t.id == id)
            change(t);
    write(defaults, list);
}

void remove(Settings& defaults, const std::string& id)
{
    std::vector<VideoTemplate> list = read(defaults);
    std::erase_if(list, [&id](const VideoTemplate& t) { return t.id == id; });
    write(defaults, list);
}

} // namespace corvel::StoredTemplates
