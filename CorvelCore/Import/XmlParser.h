#pragma once
// Event-driven XML over expat, for every reader of XML files (GPX, TCX, the
// Apple Health export). The parser is owned here and freed on every path; no
// exception crosses expat's C callbacks (it is kept, the parser stopped, and
// the exception rethrown once expat has returned). Namespace processing is
// off, so prefixes stay in the names. Entity declarations are refused and no
// external entity or DTD is ever loaded. Elements nested deeper than
// `maximumDepth` end the read as malformed: expat keeps every open tag, and
// millions of them would cost hundreds of megabytes. Besides the encodings
// expat knows, single-byte sets that ICU knows (windows-1252, ISO-8859-15 …)
// are decoded by table as expat reads, and any other set ICU knows
// (Shift_JIS, GB18030 …) is turned into UTF-8 first; the handler always sees
// UTF-8. One token (a start tag, a comment) is bounded in bytes and a start
// tag in attributes, so that a hostile file is refused as soon as it passes
// them, not after expat has gathered hundreds of megabytes. A document in
// UTF-32, which expat does not read, is refused with the encoding's name.
// What devices put around a document is read past: ASCII blanks before a
// declaration at the very start (after a byte-order mark), and NULs, Ctrl-Z
// and blanks at the end of a document that is not UTF-16.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Import/XmlEvents.h"

namespace corvel {

class XmlPlainScan;

class XmlParser {
public:
    /// What a reader is told of a document.
    using Handler = XmlHandler;

    struct Failure {
        enum class Kind {
            malformed,       ///< description: expat's or ours, with the line and column
            unknownEncoding, ///< a set ICU does not know; description: its name as declared
        };
        Kind kind;
        std::string description;
        /// Where in the bytes handed to expat the read ended.
        std::size_t byteOffset = 0;
        bool operator==(const Failure&) const = default;
    };

    static constexpr std::size_t maximumDepth = XmlLimits::maximumDepth;
    static constexpr std::size_t maximumTokenBytes = XmlLimits::maximumTokenBytes;
    static constexpr std::size_t maximumAttributes = XmlLimits::maximumAttributes;
    /// Bytes handed to expat at a time.
    static constexpr std::size_t chunkSize = std::size_t{1} << 20;
    /// Bytes of a file the plain reader holds at a time (more for a longer
    /// token): every byte of it is memory beside the points, and a block of
    /// 64 KiB reads as fast as more.
    static constexpr std::size_t plainBlockSize = std::size_t{1} << 16;

    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    /// Runs over the whole document once. Gives nothing on success, else the
    /// failure. A run stopped by the handler fails too.
    std::optional<Failure> parse(std::string_view document, Handler& handler);

    /// The same over a file, read straight into expat's buffer: the file is
    /// never held whole in memory. Throws std::filesystem::filesystem_error
    /// when it cannot be opened or read.
    std::optional<Failure> parseFile(const std::filesystem::path& path, Handler& handler);

    /// Reads a plain document (UTF-8, no document type: see XmlPlainScanner)
    /// without expat, a block at a time. True when it was read whole and is
    /// well formed. False when it is not plain or not well formed, or the
    /// handler stopped the read: the handler has then seen part of it, and
    /// a new one is to read it through parse() or parseFile(), whose failure
    /// is the one to tell. readPlainFile throws what parseFile() throws; a
    /// file that is not a regular one is left to parseFile().
    bool readPlain(std::string_view document, Handler& handler);
    bool readPlainFile(const std::filesystem::path& path, Handler& handler);
    /// The same through a scanner made for its reader's own type
    /// (XmlPlainScanner<Reader>), whose events are direct calls.
    bool readPlain(std::string_view document, XmlPlainScan& scanner);
    bool readPlainFile(const std::filesystem::path& path, XmlPlainScan& scanner);

    /// Stops the running parse from inside an event; no event follows.
    void stop() noexcept;

    /// The position of the event being delivered (line from 1, column from 1);
    /// 0 while a plain document is read.
    std::size_t currentLine() const noexcept;
    std::size_t currentColumn() const noexcept;
    /// The offset in bytes of the event being delivered, and the size of the
    /// whole document (its file's size when read from a file), so that a
    /// reader can foresee how much it will gather.
    std::size_t currentByteOffset() const noexcept;
    std::size_t documentSize() const noexcept { return documentSize_; }

    /// ASCII blanks between an optional UTF-8 byte-order mark (`at`, 0 or 3)
    /// and an XML declaration that begins `head`: none (`count` 0) otherwise.
    struct LeadingBlanks {
        std::size_t at = 0;
        std::size_t count = 0;
    };
    static LeadingBlanks blanksBeforeDeclaration(std::string_view head) noexcept;

private:
    struct Callbacks;
    /// The plain read, its bytes from `fill` (up to the capacity asked, fewer only at the end).
    bool readPlainFrom(std::size_t documentSize, const std::function<std::size_t(char*, std::size_t)>& fill,
                       XmlPlainScan& scanner);
    void begin(Handler& handler, std::size_t documentSize, const char* encoding);
    bool feed(std::string_view piece, bool last);
    /// After expat took `n` more bytes: stops a read whose unfinished token
    /// has passed `maximumTokenBytes`; false then.
    bool checkPendingToken(std::size_t n);
    void noteHead(const char* bytes, std::size_t n) noexcept;
    std::optional<Failure> finish(bool ok);
    void stopWith(std::string reason) noexcept;

    void* parser_ = nullptr; // XML_Parser
    const XmlPlainScan* plain_ = nullptr; // while a plain read runs
    std::size_t plainBase_ = 0;              // the document offset of the scanner's bytes
    Handler* handler_ = nullptr;
    std::size_t depth_ = 0;
    std::size_t documentSize_ = 0;
    std::size_t fed_ = 0;
    unsigned char head_[4] = {};
    std::size_t headSize_ = 0;
    bool atStart_ = true; // nothing of the document handed to expat yet
    bool refusedUtf32_ = false;
    bool stopped_ = false;
    std::optional<std::string> stopReason_;
    std::optional<std::string> declaredEncoding_;
    std::exception_ptr exception_;
};

} // namespace corvel
