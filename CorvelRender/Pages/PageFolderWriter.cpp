/*
 * Puts a page's files in place of a folder by building them in a hidden sibling and swapping names
 * at the end. Location, confirmation and file names are checked before the disk is touched; then
 * files and folders are written and flushed, the existing folder is renamed aside, and the new one
 * takes its name. A failure up to that point removes the temporary folder and throws, after trying
 * to rename the old folder back if it had been moved. Once the page is in place, problems with
 * flushing the parent or deleting the old content no longer throw.
 */
#include "CorvelRender/Pages/PageFolderWriter.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel::PageFolderWriter {

namespace fs = std::filesystem;

namespace {

// Absolute path with the symbolic links of its existing part resolved, so two spellings of one
// folder compare equal. If that fails, the path is only tidied as text.
fs::path normal(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec)
        abs = fs::absolute(p).lexically_normal();
    std::string text = abs.string();
    // A trailing "/" would make filename() empty and parent_path() the folder itself, which would
    // spoil the sibling names built in write(). The size test keeps "/" whole.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

std::optional<fs::path> home()
{
    const char* h = std::getenv("HOME");
    if (h == nullptr || *h == '\0')
        return std::nullopt;
    return normal(h);
}

// The Downloads folder as the desktop names it (user-dirs.dirs), and its
// usual names.
std::vector<fs::path> downloadFolders(const fs::path& home)
{
    // Both usual names are listed whether or not the desktop's file can be read; a missing file
    // simply yields no lines.
    std::vector<fs::path> out{normal(home / "Downloads"), normal(home / "Téléchargements")};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path dirs = (config && *config ? fs::path(config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOWNLOAD_DIR=\"";
        // rfind at position 0 tests the start of the line, and as it comes first, back() is not
        // reached on an empty line.
        if (line.rfind(key, 0) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With the home /home/u, "$HOME/Dl" becomes "/home/u/Dl"; the 5 skips the characters of
        // "$HOME".
        if (value.rfind("$HOME", 0) == 0)
            value = home.string() + value.substr(5);
        out.push_back(normal(value));
    }
    return out;
}

// Compares whole path components, not characters: /home/ab is not within /home/a. A folder counts
// as within itself.
bool isWithin(const fs::path& inner, const fs::path& outer)
{
    auto [a, b] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return a == outer.end();
}

// A relative path of the page: no root, no "..", no empty component.
bool isSafeRelative(const std::string& relative)
{
    if (relative.empty() || relative.front() == '/')
        return false;
    // A name ending in "/" yields an empty last component, so it is refused as well.
    for (const auto& part : fs::path(relative))
        if (part == ".." || part == "." || part.empty())
            return false;
    return true;
}

/// The file's bytes written whole and flushed to the disk; the system's error
/// otherwise (a full disk may only say so when the file is flushed or closed).
std::error_code writeBytes(const fs::path& file, const QByteArray& bytes)
{
    // Mode 0666 is narrowed by the process's umask, as for ordinary new files.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return {errno, std::generic_category()};
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    // write() may take only part of the bytes, so the loop carries on from where it stopped, and
    // an interrupted call is simply repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved before close(), which may overwrite it. A write of 0 bytes sets no
            // errno and is reported as EIO, which also keeps the loop from running for ever.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return {error, std::generic_category()};
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return {error, std::generic_category()};
    }
    if (::close(fd) != 0)
        return {errno, std::generic_category()};
    return {};
}

std::string quoted(const fs::path& p) { return "« " + p.string() + " »"; }

/// The first folder of `folder`'s path that is a file, if any.
std::optional<fs::path> fileInThePath(const fs::path& folder)
{
    // Walks up from the folder, and the first entry that exists decides: for /a/b/c with a file at
    // /a/b, /a/b is returned; if it is a folder, there is no culprit.
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::error_code ec;
        const auto status = fs::status(p, ec);
        if (!ec && fs::exists(status))
            return fs::is_directory(status) ? std::nullopt : std::optional<fs::path>(p);
    }
    return std::nullopt;
}

/// Why it failed, in French, from the system's error; never a path, so that
/// no hidden working folder is ever named.
std::string causeOf(std::error_code ec, const fs::path& target)
{
    switch (ec.value()) {
    case EROFS: return "le disque est en lecture seule";
    case ENOSPC:
    case EDQUOT: return "le disque est plein";
    case EACCES:
    case EPERM: return "vous n’avez pas le droit d’écrire dans ce dossier";
    case ENOTDIR:
    case EEXIST:
        if (auto file = fileInThePath(target.parent_path()))
            return quoted(*file) + " est un fichier, pas un dossier";
        return "un élément du chemin est un fichier, pas un dossier";
    case ENAMETOOLONG: return "le nom du dossier est trop long";
    case EFBIG: return "un fichier est trop grand pour ce disque";
    case EIO: return "erreur de lecture ou d’écriture du disque";
    case ENOENT: return "le dossier a disparu pendant l’écriture";
    default: return "erreur du système (n° " + std::to_string(ec.value()) + ")";
    }
}

/// Flushes a folder's entries to the disk; the system's error otherwise.
std::error_code syncFolder(const fs::path& folder)
{
    // Turned from an exception into a code, so that write() can remove its temporary folder before
    // it reports.
    try {
        AtomicFile::syncFolder(folder);
    } catch (const fs::filesystem_error& e) {
        return e.code();
    }
    return {};
}

/// A failure of the folder the user chose, what went wrong said in French.
[[noreturn]] void fail(const std::string& what, const fs::path& target, std::error_code ec)
{
    throw PageFolderError(what + " " + quoted(target) + " : " + causeOf(ec, target) + ".");
}

} // namespace

std::optional<std::string> refusal(const fs::path& target)
{
    // Resolved first, so a link that leads to the home folder is refused like the home folder
    // itself.
    fs::path t = normal(target);
    if (t == t.root_path() || t.parent_path() == t)
        return "La racine du disque ne peut pas recevoir une page web.";
    if (auto h = home()) {
        if (t == *h)
            return "Le dossier personnel ne peut pas être remplacé par une page web.";
        // The arguments are in this order because the question is whether the home lies inside the
        // target, as with /home for /home/u.
        if (isWithin(*h, t))
            return "Ce dossier contient le dossier personnel : il ne peut pas être remplacé par une page web.";
        for (const auto& d : downloadFolders(*h))
            if (t == d)
                return "Le dossier Téléchargements ne peut pas être remplacé par une page web.";
    }
    return std::nullopt;
}

bool needsConfirmation(const fs::path& target)
{
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link whose target is gone still counts as
    // something in place.
    return fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
}

Result write(const fs::path& target, const std::map<std::string, QByteArray>& files, bool replaceConfirmed,
             const Remover& remove)
{
    if (auto why = refusal(target))
        throw PageFolderError(*why);
    const bool replacing = needsConfirmation(target);
    if (replacing && !replaceConfirmed)
        throw PageFolderError("« " + target.filename().string() + " » existe déjà et n’a pas été remplacé.");
    // The names are checked in a pass of their own, so a bad one is found before any folder is
    // created.
    for (const auto& [relative, bytes] : files)
        if (!isSafeRelative(relative))
            throw PageFolderError("Chemin de fichier refusé : " + relative);

    const fs::path folder = normal(target);
    const fs::path parent = folder.parent_path();
    const std::string tag = Uuid::random().toString().substr(0, 8);
    // Both names sit beside the target, so the renames stay within one parent folder and copy
    // nothing. For "Balade" the name is ".Balade.corvel-" and eight characters of a random UUID,
    // which makes a clash with an earlier leftover unlikely.
    const fs::path temp = parent / ("." + folder.filename().string() + ".corvel-" + tag);
    const fs::path old = parent / ("." + folder.filename().string() + ".corvel-old-" + tag);
    Remover removeAll = remove ? remove : [](const fs::path& p) { fs::remove_all(p); };

    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        fail("Impossible de créer le dossier", folder, ec);
    // Its own error is ignored so that the message tells of the failure that led here.
    const auto removeTemp = [&temp] {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    };
    fs::create_directory(temp, ec);
    if (ec)
        fail("Impossible d’écrire la page dans", folder, ec);
    // Every file and every folder of the page reaches the disk before the
    // page takes its name, as the store's writes do: a power cut never
    // leaves an empty file in place of the old page.
    std::set<fs::path, std::greater<>> folders{temp}; // deepest first
    for (const auto& [relative, bytes] : files) {
        const fs::path file = temp / fs::path(relative);
        fs::create_directories(file.parent_path(), ec);
        if (!ec)
            ec = writeBytes(file, bytes);
        if (ec) {
            removeTemp();
            fail("Impossible d’écrire la page dans", folder, ec);
        }
        // For "a/b/c.html" this adds a/b and a; the temporary folder is in the set from the start.
        // The length test ends the walk should it climb past that folder.
        for (fs::path p = file.parent_path(); p != temp && p.native().size() > temp.native().size(); p = p.parent_path())
            folders.insert(p);
    }
    for (const fs::path& written : folders) {
        ec = syncFolder(written);
        if (ec) {
            removeTemp();
            fail("Impossible d’écrire la page dans", folder, ec);
        }
    }

    if (replacing) {
        // A rename cannot replace a folder that has content, so the old one is moved aside first.
        // From here until the next rename the target's name is vacant.
        fs::rename(folder, old, ec);
        if (ec) {
            removeTemp();
            fail("Impossible de remplacer", folder, ec);
        }
    }
    fs::rename(temp, folder, ec);
    if (ec) {
        std::error_code ignored;
        // Gives the old folder its name back; an error here is dropped in favour of the one that
        // stopped the swap.
        if (replacing)
            fs::rename(old, folder, ignored);
        removeTemp();
        fail("Impossible de placer la page dans", folder, ec);
    }
    // The new name on the disk before the old page goes; unsure, the old one stays.
    Result result;
    // Flushing the parent records both renames, so it has to come after them and before the
    // deletion.
    ec = syncFolder(parent);
    if (ec) {
        if (replacing)
            result.staleWarning = "La page est écrite, mais le disque n’a pas confirmé son enregistrement ("
                                + causeOf(ec, folder) + ") : l’ancien contenu de " + quoted(folder)
                                + " reste à côté, dans le dossier caché « " + old.filename().string() + " ».";
        return result;
    }
    if (replacing) {
        // The page is already in place, so a failed removal becomes a warning that names the
        // hidden folder, not an exception.
        try {
            removeAll(old);
        } catch (const fs::filesystem_error& e) {
            result.staleWarning = "La page est écrite, mais l’ancien contenu de " + quoted(folder)
                                + " n’a pas pu être supprimé (" + causeOf(e.code(), folder)
                                + ") : il reste à côté, dans le dossier caché « " + old.filename().string() + " ».";
        } catch (const std::exception&) {
            // An exception of another kind, which a caller's remover may throw, has no system
            // error code, so the sentence gives no cause.
            result.staleWarning = "La page est écrite, mais l’ancien contenu de " + quoted(folder)
                                + " n’a pas pu être supprimé : il reste à côté, dans le dossier caché « "
                                + old.filename().string() + " ».";
        }
    }
    return result;
}

} // namespace corvel::PageFolderWriter
