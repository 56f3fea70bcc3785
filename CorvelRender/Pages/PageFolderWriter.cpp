#include "CorvelRender/Pages/PageFolderWriter.h"

#include <cstdlib>
#include <fstream>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel::PageFolderWriter {

namespace fs = std::filesystem;

namespace {

fs::path normal(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec)
        abs = fs::absolute(p).lexically_normal();
    std::string text = abs.string();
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
    std::vector<fs::path> out{normal(home / "Downloads"), normal(home / "Téléchargements")};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path dirs = (config && *config ? fs::path(config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOWNLOAD_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home.string() + value.substr(5);
        out.push_back(normal(value));
    }
    return out;
}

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
    for (const auto& part : fs::path(relative))
        if (part == ".." || part == "." || part.empty())
            return false;
    return true;
}

void writeBytes(const fs::path& file, const QByteArray& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    out.close();
    if (!out)
        throw PageFolderError("Impossible d’écrire le fichier « " + file.filename().string() + " ».");
}

} // namespace

std::optional<std::string> refusal(const fs::path& target)
{
    fs::path t = normal(target);
    if (t == t.root_path() || t.parent_path() == t)
        return "La racine du disque ne peut pas recevoir une page web.";
    if (auto h = home()) {
        if (t == *h)
            return "Le dossier personnel ne peut pas être remplacé par une page web.";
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
    for (const auto& [relative, bytes] : files)
        if (!isSafeRelative(relative))
            throw PageFolderError("Chemin de fichier refusé : " + relative);

    const fs::path folder = normal(target);
    const fs::path parent = folder.parent_path();
    const std::string tag = Uuid::random().toString().substr(0, 8);
    const fs::path temp = parent / ("." + folder.filename().string() + ".corvel-" + tag);
    const fs::path old = parent / ("." + folder.filename().string() + ".corvel-old-" + tag);
    Remover removeAll = remove ? remove : [](const fs::path& p) { fs::remove_all(p); };

    try {
        fs::create_directories(parent);
        fs::create_directory(temp);
        for (const auto& [relative, bytes] : files) {
            fs::path file = temp / fs::path(relative);
            fs::create_directories(file.parent_path());
            writeBytes(file, bytes);
        }
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove_all(temp, ec);
        throw PageFolderError(e.what());
    }

    if (replacing) {
        std::error_code ec;
        fs::rename(folder, old, ec);
        if (ec) {
            fs::remove_all(temp, ec);
            throw PageFolderError("« " + folder.filename().string() + " » n’a pas pu être remplacé : " + ec.message());
        }
    }
    std::error_code ec;
    fs::rename(temp, folder, ec);
    if (ec) {
        std::error_code ignored;
        if (replacing)
            fs::rename(old, folder, ignored);
        fs::remove_all(temp, ignored);
        throw PageFolderError("La page n’a pas pu être placée dans « " + folder.filename().string() + " » : " + ec.message());
    }
    Result result;
    if (replacing) {
        try {
            removeAll(old);
        } catch (const std::exception& e) {
            result.staleWarning = "La page est écrite, mais l’ancien contenu de « " + folder.filename().string()
                                + " » n’a pas pu être supprimé (" + old.filename().string() + ") : " + e.what();
        }
    }
    return result;
}

} // namespace corvel::PageFolderWriter
