#pragma once
// The block of the information section that shows the activity's published
// web page (the shared published-page card): shown while the section is
// expanded and the stored address parses as an address.

#include "Corvel/Shell/WebPublishedCard.h"

namespace corvel {

class ActivityDetailModel;
class ActivityWebExport;

class ActivityWebPublishedSection final : public WebPublishedCard {
    Q_OBJECT

public:
    ActivityWebPublishedSection(ActivityWebExport& exporter, ActivityDetailModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    ActivityWebExport& exporter_;
    ActivityDetailModel& model_;
};

} // namespace corvel
