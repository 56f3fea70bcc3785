#pragma once
// "Pages restées en ligne", in the "Général" pane: the pages and films still
// published for items deleted from the library, each with its address and
// "Retirer du site". Shown only while there are some; follows the list as
// deletions and take-downs change it.

#include <QGroupBox>

#include <qcoro/qcorotask.h>

#include "Corvel/Services/PublicationsLeft.h"

class QLabel;
class QVBoxLayout;

namespace corvel {

class Settings;

class PublicationsLeftSection final : public QGroupBox {
    Q_OBJECT
public:
    explicit PublicationsLeftSection(Settings& defaults, QWidget* parent = nullptr);

private:
    void refresh();
    QCoro::Task<> takeDown(PublicationLeft page);

    Settings& defaults_;
    QVBoxLayout* rows_;
    QLabel* failure_;
};

} // namespace corvel
