#pragma once
// A real store in a temporary folder with the import service over it, as the
// program puts them together: the SQLite file, the synced folder's files.

#include <memory>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "tests/support/TempDir.h"

namespace corvel::test {

struct ImportStore {
    TempDir dir;
    PersistenceController persistence{dir / "Corvel.sqlite"};
    SqliteActivityRepository repository{persistence};
    std::shared_ptr<DriveContainer> container = std::make_shared<DriveContainer>(dir / "Drive");
    FileStorageService storage{container, OrganizationPattern::defaultPattern()};
    ImportService service{storage, repository};
};

} // namespace corvel::test
