#pragma once
// What a store knows of the files it made in the synced folder. Several
// machines may share that folder, each with a store of its own: a file is
// moved, rewritten or deleted only by the store that made it, and another
// machine's file is never taken for a copy of one's own.

#include <string>
#include <vector>

namespace corvel {

class StoredFileOwners {
public:
    virtual ~StoredFileOwners() = default;

    /// A short name of the store, the same for its whole life, which its
    /// temporary files in the synced folder carry (hexadecimal digits).
    virtual std::string ownerKey() = 0;
    /// Whether this store made the file at the relative path.
    virtual bool ownsFile(const std::string& relativePath) = 0;
    /// Whether this store named the file before the folder's files had
    /// owners: another machine may name it too, so it is never moved,
    /// rewritten or deleted, only copied and let go.
    virtual bool inheritsFile(const std::string& relativePath) = 0;
    /// Records the file as this store's before it is written there.
    virtual void claimFile(const std::string& relativePath) = 0;
    /// Forgets the file, made or inherited.
    virtual void releaseFile(const std::string& relativePath) = 0;
    virtual void fileMoved(const std::string& from, const std::string& to) = 0;
    /// Every relative path this store made.
    virtual std::vector<std::string> ownedFiles() = 0;
    /// Every relative path this store inherited.
    virtual std::vector<std::string> inheritedFiles() = 0;
};

} // namespace corvel
