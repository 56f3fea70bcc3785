#pragma once
// A person's tracks, settings and caches are theirs alone: what the process
// creates from start-up on is readable by its owner only, and what an older
// run left readable by others is tightened at start, never opened further. What the user asks to be
// written where they chose (films, pages, PDFs, GPX files, saved copies) is
// then opened to others as their own creation mask opens any program's files.

#include <filesystem>

namespace corvel::PrivateFiles {

/// From now on every file and folder the process creates is its owner's
/// alone (umask 077: folders 0700, files 0600). Called once at start, before
/// any thread that creates files.
void restrictNewFiles();

/// The creation mask the process had before `restrictNewFiles`, or, without
/// that call, its current one (read without changing it).
unsigned userMask();

/// Files 0666 and folders 0777 less `userMask()`, from `root` down, `root`
/// included: for what an export wrote where the user chose. Links are neither
/// followed nor changed; a missing root does nothing; silent on every failure
/// (the export is there, only less open).
void followUserMask(const std::filesystem::path& root);

/// Takes the group's and others' permissions away from `root` and what it
/// holds, `root` included; the owner's own are never added (a folder the user
/// made read-only stays so). Symbolic links are neither followed nor changed
/// (they may lead out of the folder); a missing root does nothing. Silent on
/// every failure: a file that cannot be tightened is still used.
void tighten(const std::filesystem::path& root);

/// Whether the file or folder may be written: its owner's write permission
/// is set (also for root, who could write anyway: the user took it away on
/// purpose) and the system allows the write (not a read-only mount). A
/// missing path may be.
bool mayWrite(const std::filesystem::path& path);

} // namespace corvel::PrivateFiles
