#pragma once
// Stands for the software-update framework, which does not exist here: it
// reads the version feed and opens the download page in the user's browser.
// Nothing is downloaded or run by the application.

#include <QObject>

namespace corvel {

class UpdateGate;

class SoftwareUpdater final : public QObject {
    Q_OBJECT

public:
    explicit SoftwareUpdater(UpdateGate& gate, QObject* parent = nullptr) : QObject(parent), gate_(gate) {}
    void checkForUpdates();

private:
    UpdateGate& gate_;
};

} // namespace corvel
