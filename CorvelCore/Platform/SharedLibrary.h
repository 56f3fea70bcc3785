#pragma once
// A system library opened when it is first needed rather than when the
// program starts. FFmpeg's reader alone brings some 130 libraries whose
// loading is most of a fresh process's start; a process that never reads a
// video (a photo rescan that finds nothing new) should not wait for them.
// A library the program already links is found loaded, at no cost.

#include <dlfcn.h>

namespace corvel {

class SharedLibrary {
public:
    /// Opens the library named by its soname, for the rest of the process;
    /// false when it cannot be loaded.
    explicit SharedLibrary(const char* soname) noexcept : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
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

} // namespace corvel
