#pragma once
// A person's tracks, settings and caches are theirs alone: what the process
// creates from start-up on is readable by its owner only, and what an older
// run left readable by others is tightened at start.

#include <filesystem>

namespace corvel::PrivateFiles {

/// From now on every file and folder the process creates is its owner's
/// alone (umask 077: folders 0700, files 0600). Called once at start, before
/// any thread that creates files.
void restrictNewFiles();

/// Folders 0700 and files 0600 from `root` down, `root` included. Symbolic
/// links are neither followed nor changed (they may lead out of the folder);
/// a missing root does nothing. Silent on every failure: a file that cannot
/// be tightened is still used.
void tighten(const std::filesystem::path& root);

} // namespace corvel::PrivateFiles
