/*
 * Writes log lines straight to standard error. Each caller builds its full line first, then one
 * function sends it under a mutex shared by the process.
 */
#include "CorvelCore/Platform/Log.h"

#include <mutex>
#include <unistd.h>

namespace corvel {

static std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

static void writeAll(const std::string& s)
{
    // Held over the whole loop, since write may take only part of the text and another thread's
    // line could otherwise land in between.
    std::lock_guard lock(logMutex());
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void consoleLine(std::string_view line)
{
    std::string s(line);
    s += '\n';
    writeAll(s);
}

void Logger::info(std::string_view message) const
{
    writeAll("[com.velmont.Corvel:" + category_ + "] " + std::string(message) + "\n");
}

void Logger::error(std::string_view message) const
{
    writeAll("[com.velmont.Corvel:" + category_ + "] erreur : " + std::string(message) + "\n");
}

} // namespace corvel
