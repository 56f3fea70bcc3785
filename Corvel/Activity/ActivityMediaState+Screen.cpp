// The media state of an activity screen lives with the screen's model.
#include "Corvel/Activity/ActivityMediaState.h"

#include "Corvel/Activity/ActivityDetailModel.h"

namespace corvel {

ActivityMediaState* ActivityMediaState::find(const ActivityDetailModel& model)
{
    return model.findChild<ActivityMediaState*>(QString::fromLatin1(objectNameOfState), Qt::FindDirectChildrenOnly);
}

ActivityMediaState& ActivityMediaState::of(ActivityDetailModel& model)
{
    if (ActivityMediaState* existing = find(model))
        return *existing;
    // The model is given as QObject parent, so it deletes this state when it is itself destroyed.
    auto* media = new ActivityMediaState(*model.environment().services, model.session(), model.activity(), &model);
    // With media as context object, the connection ends with it. A change within the same activity
    // passes through too; setActivity then keeps the loaded state.
    connect(&model, &ActivityDetailModel::activityChanged, media,
            [media, m = &model] { media->setActivity(m->activity()); });
    return *media;
}

} // namespace corvel
