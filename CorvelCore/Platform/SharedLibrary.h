#pragma once
// A system library opened when it is first needed rather than when the
// program starts. FFmpeg's reader alone brings some 130 libraries whose
// loading is most of a fresh process's start; a process that never reads a
// video (a photo rescan that finds nothing new) should not wait for them.
// A library the program already links is found loaded, at no cost.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace corvel {

namespace sharedLibraries {

// The sonames a test takes away, and how many times it changed them.
inline std::mutex hiddenMutex;
inline std::vector<std::string> hidden;
inline std::atomic<unsigned> hiddenChanges{0};

inline bool isHidden(const char* soname) noexcept
{
    if (hiddenChanges.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard lock(hiddenMutex);
    return std::find(hidden.begin(), hidden.end(), soname) != hidden.end();
}

} // namespace sharedLibraries

/// For tests: the libraries of these sonames are not found from now on (none
/// when empty), as if they were not installed, even when the process has them
/// loaded already; every LoadedFunctions looks for its own again.
inline void hideLibrariesForTesting(std::vector<std::string> sonames)
{
    std::lock_guard lock(sharedLibraries::hiddenMutex);
    sharedLibraries::hidden = std::move(sonames);
    sharedLibraries::hiddenChanges.fetch_add(1, std::memory_order_acq_rel);
}

class SharedLibrary {
public:
    /// Opens the library named by its soname, for the rest of the process;
    /// false when it cannot be loaded.
    explicit SharedLibrary(const char* soname) noexcept
        : handle_(sharedLibraries::isHidden(soname) ? nullptr : ::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    explicit operator bool() const noexcept { return handle_ != nullptr; }

    /// The function named, from the library or one it loaded, with the type
    /// the caller's header declares; null when there is none.
    template <class Function>
    Function* function(const char* name) const noexcept
    {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Function*>(::dlsym(handle_, name));
    }

    /// `target` set to the function named, as `function` finds it; true when found.
    template <class Function>
    bool find(Function*& target, const char* name) const noexcept
    {
        target = function<Function>(name);
        return target != nullptr;
    }

private:
    void* handle_;
};

/// Finds each function asked for in the first of `libraries` that has it
/// (call it as `find(functions.name, "name")`); `missing()` names the last
/// function none of them had, empty while all were found.
template <std::size_t N>
class FunctionFinder {
public:
    explicit FunctionFinder(const SharedLibrary (&libraries)[N]) noexcept : libraries_(libraries) {}

    template <class Function>
    void operator()(Function*& target, const char* name)
    {
        for (const SharedLibrary& library : libraries_)
            if (library.find(target, name))
                return;
        missing_ = name;
    }
    const std::string& missing() const noexcept { return missing_; }

private:
    const SharedLibrary (&libraries_)[N];
    std::string missing_;
};

/// A library the program loads when first needed is not installed, or lacks
/// a function the program calls. `what()` is the sentence for the user, which
/// names the Debian packages that bring it (`packages()`, for a line of one's own).
class MissingLibrary : public std::runtime_error {
public:
    MissingLibrary(const std::string& sentence, std::string packages)
        : std::runtime_error(sentence), packages_(std::move(packages))
    {
    }
    const std::string& packages() const noexcept { return packages_; }

private:
    std::string packages_;
};

/// The two sentences of a library that is one file: missing (`described`, its name and what it
/// does, "libcurl, qui fait les échanges avec les services web,"), or lacking `function`.
inline MissingLibrary libraryMissing(const std::string& described, const std::string& package)
{
    return MissingLibrary("La bibliothèque " + described + " manque sur cet ordinateur : installez le paquet Debian "
                              + package + ".",
                          package);
}
inline MissingLibrary functionMissing(const std::string& name, const std::string& function, const std::string& package)
{
    return MissingLibrary("La bibliothèque " + name + " de cet ordinateur n'a pas la fonction " + function
                              + " : installez le paquet Debian " + package + " de votre version de Debian.",
                          package);
}

/// Functions found in libraries opened at their first use (`load`), kept for
/// the rest of the process once found. While they cannot be found, each call
/// throws the same MissingLibrary without looking again, until the system's
/// library cache changes (a package installed since): what was installed
/// meanwhile is used without a restart.
template <class Functions>
class LoadedFunctions {
public:
    using Loaded = std::variant<Functions, MissingLibrary>;
    explicit LoadedFunctions(Loaded (*load)()) noexcept : load_(load) {}

    /// The functions; throws MissingLibrary when they cannot be found.
    const Functions& get()
    {
        const unsigned changes = sharedLibraries::hiddenChanges.load(std::memory_order_acquire);
        if (const Functions* found = found_.load(std::memory_order_acquire); found && seen_ == changes)
            return *found;
        std::lock_guard lock(mutex_);
        if (seen_ != changes) { // a test hid libraries or gave them back
            found_.store(nullptr, std::memory_order_release);
            failure_.reset();
            seen_ = changes;
        }
        if (const Functions* found = found_.load(std::memory_order_relaxed))
            return *found;
        const auto stamp = cacheStamp();
        if (!failure_ || stamp != failedAt_) {
            Loaded loaded = load_();
            if (auto* functions = std::get_if<Functions>(&loaded)) {
                // Kept whole while anyone may hold them, even once forgotten.
                const Functions& kept = kept_.emplace_front(*functions);
                failure_.reset();
                found_.store(&kept, std::memory_order_release);
                return kept;
            }
            failure_.emplace(std::get<MissingLibrary>(std::move(loaded)));
            failedAt_ = stamp;
        }
        throw *failure_;
    }

private:
    // Changes when ldconfig writes the cache anew, as installing a library does.
    static std::pair<std::uint64_t, std::int64_t> cacheStamp() noexcept
    {
        struct stat facts {};
        if (::stat("/etc/ld.so.cache", &facts) != 0)
            return {0, 0};
        return {static_cast<std::uint64_t>(facts.st_ino),
                static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec};
    }

    Loaded (*load_)();
    std::atomic<const Functions*> found_{nullptr};
    std::atomic<unsigned> seen_{0};
    std::mutex mutex_;
    std::forward_list<Functions> kept_;
    std::optional<MissingLibrary> failure_;
    std::pair<std::uint64_t, std::int64_t> failedAt_{};
};

/// The functions `load` finds, kept by one LoadedFunctions made at the first
/// call (whichever static's initialiser makes it).
template <class Functions, typename LoadedFunctions<Functions>::Loaded (*load)()>
const Functions& loadedFunctions()
{
    static LoadedFunctions<Functions> functions(load);
    return functions.get();
}

} // namespace corvel
