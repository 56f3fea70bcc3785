/*
 * Feeds XML to a handler in two ways: through expat, which reports failures with their position,
 * or through a plain scanner, which only answers whether it read the whole document. An expat read
 * runs from begin, which resets the state, through chunks of input to finish, which turns the
 * outcome into a Failure or rethrows what a callback threw. If the declared encoding is unknown to
 * expat, the document is converted to UTF-8 and read a second time. Both ways share depth_,
 * stopped_ and the stop functions, and plain_ tells which one is running.
 */
#include "CorvelCore/Import/XmlParser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvelCore/Import/XmlPlainScanner.h"
#include "CorvelCore/Platform/SingleByteCharset.h"
#include "CorvelCore/Platform/Utf8Transcoder.h"

namespace corvel {

namespace {

XML_Parser raw(void* p) noexcept { return static_cast<XML_Parser>(p); }

std::string frenchPosition(XML_Parser p)
{
    // For reasons already written in French. expat numbers columns from 0, hence the added 1.
    return " (ligne " + std::to_string(XML_GetCurrentLineNumber(p)) + ", colonne "
        + std::to_string(XML_GetCurrentColumnNumber(p) + 1) + ")";
}

constexpr std::string_view utf32Name = "UTF-32";

// A document that starts as UTF-32 does (a byte-order mark, or "<" as four
// bytes): expat reads UTF-8 and UTF-16 only, and would only say "invalid token".
bool looksLikeUtf32(const unsigned char* head, std::size_t size) noexcept
{
    if (size < 4)
        return false;
    // The UTF-16 little-endian mark is also ff fe; the two zero bytes after it make the
    // difference, as a NUL character cannot follow in XML.
    const auto is = [&](unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
        return head[0] == a && head[1] == b && head[2] == c && head[3] == d;
    };
    return is(0x00, 0x00, 0xfe, 0xff) || is(0xff, 0xfe, 0x00, 0x00) || is(0x00, 0x00, 0x00, 0x3c)
        || is(0x3c, 0x00, 0x00, 0x00);
}

std::string withPosition(std::string text, XML_Parser p)
{
    // frenchXmlError splits a message on exactly these words, so the two must change together.
    text += " at line ";
    text += std::to_string(XML_GetCurrentLineNumber(p));
    text += ", column ";
    text += std::to_string(XML_GetCurrentColumnNumber(p) + 1);
    return text;
}

// Owns one descriptor. A moved-from object holds -1, which the destructor skips, so the file is
// closed once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

[[noreturn]] void failToRead(const std::filesystem::path& path, int code)
{
    throw std::filesystem::filesystem_error("cannot read file", path, std::error_code(code, std::generic_category()));
}

// The file opened for a sequential read, and what fstat says of it.
FileDescriptor openToRead(const std::filesystem::path& path, struct stat& info)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        failToRead(path, errno);
    // errno is read as the argument is passed, before unwinding closes the file and might change
    // it.
    if (::fstat(file.get(), &info) != 0)
        failToRead(path, errno);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

bool isAsciiBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What some writers leave after the root element: a file padded with NULs up
// to a block, or an MS-DOS end-of-file mark. XML allows neither anywhere.
bool isTrailingFiller(char c) noexcept { return c == '\0' || c == '\x1a' || isAsciiBlank(c); }

// In UTF-16 every other byte of text is a NUL: nothing is trimmed there.
bool startsAsUtf16(const unsigned char* head, std::size_t size) noexcept
{
    if (size < 2)
        return false;
    // The last two pairs are UTF-16 without a byte-order mark, recognised by the "<" that opens
    // the document.
    return (head[0] == 0xff && head[1] == 0xfe) || (head[0] == 0xfe && head[1] == 0xff)
        || (head[0] == '<' && head[1] == 0) || (head[0] == 0 && head[1] == '<');
}

std::string_view withoutTrailingFiller(std::string_view document) noexcept
{
    if (startsAsUtf16(reinterpret_cast<const unsigned char*>(document.data()), document.size()))
        return document;
    while (!document.empty() && isTrailingFiller(document.back()))
        document.remove_suffix(1);
    return document;
}

// The file's length once the filler at its end is left out, read backwards
// over its last megabyte at most: a file of nothing but zeros must still end
// at its first bytes, where the reader refuses it.
std::size_t lengthWithoutTrailingFiller(int fd, std::size_t size, const std::filesystem::path& path)
{
    unsigned char head[2] = {};
    // pread leaves the descriptor's offset alone, so the sequential read that follows still starts
    // at byte 0.
    if (size >= 2 && ::pread(fd, head, 2, 0) == 2 && startsAsUtf16(head, 2))
        return size;
    constexpr std::size_t block = 64 * 1024;
    constexpr std::size_t farthest = 16 * block;
    std::string bytes(block, '\0');
    std::size_t end = size;
    // Each round tests one block, from its end backwards. For 200000 bytes ending in 70000 NULs,
    // the first round covers 134464 to 200000 and finds only filler; the second starts at 68928,
    // stops at k = 61072 and returns 130000.
    while (end > 0 && size - end < farthest) {
        const std::size_t from = end > block ? end - block : 0;
        const ssize_t n = ::pread(fd, bytes.data(), end - from, static_cast<off_t>(from));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failToRead(path, errno);
        }
        if (static_cast<std::size_t>(n) != end - from)
            return end; // the file changed under us: read it as it comes
        for (std::size_t k = end - from; k > 0; --k)
            if (!isTrailingFiller(bytes[k - 1]))
                return from + k;
        end = from;
    }
    return end;
}

// Fills `buffer` with up to `capacity` bytes of the `remaining` ones; fewer
// only at the end of the document.
std::size_t readUpTo(int fd, char* buffer, std::size_t capacity, std::size_t& remaining,
                     const std::filesystem::path& path)
{
    capacity = std::min(capacity, remaining);
    std::size_t filled = 0;
    // read may return less than asked before the end, from a pipe above all. Looping until the
    // buffer is full lets callers take a short result as the end of the document.
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failToRead(path, errno);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    remaining -= filled;
    return filled;
}

} // namespace

// Finds blanks standing before the XML declaration, which expat would refuse there. Returns where
// they begin, after a UTF-8 mark if there is one, and how many they are; a zero count means there
// is nothing to remove.
XmlParser::LeadingBlanks XmlParser::blanksBeforeDeclaration(std::string_view head) noexcept
{
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    const std::size_t at = head.substr(0, bom.size()) == bom ? bom.size() : 0;
    std::size_t end = at;
    while (end < head.size() && isAsciiBlank(head[end]))
        ++end;
    const std::string_view rest = head.substr(end);
    // The blank after "<?xml" keeps other instructions, such as "<?xml-stylesheet", from passing
    // for a declaration. Blanks before those are legal and stay.
    if (end == at || rest.size() < 6 || rest.substr(0, 5) != "<?xml" || !isAsciiBlank(rest[5]))
        return {};
    return {at, end - at};
}

// The functions expat calls. Being C callbacks they must not let an exception out, so all of them
// are noexcept and catch what the handler throws.
struct XmlParser::Callbacks {
    template <typename F>
    static void guarded(void* userData, F&& f) noexcept
    {
        auto* self = static_cast<XmlParser*>(userData);
        // expat may still deliver an event after XML_StopParser, such as the end of an empty
        // element whose start asked for the stop. The handler must not see it.
        if (self->stopped_)
            return;
        try {
            f(*self);
        } catch (...) {
            // Kept until finish rethrows it, once expat's own frames have returned.
            self->exception_ = std::current_exception();
            self->stop();
        }
    }

    static void XMLCALL start(void* userData, const XML_Char* name, const XML_Char** atts) noexcept
    {
        guarded(userData, [&](XmlParser& self) {
            // Counted before the test, so an element at exactly maximumDepth passes and the next
            // level down is refused, without reaching the handler.
            if (++self.depth_ > maximumDepth) {
                self.stopWith(withPosition("elements nested too deeply", raw(self.parser_)));
                return;
            }
            std::size_t attributes = 0;
            // Names and values alternate up to a null name, so only even places are tested: with
            // two attributes atts[4] is null and the count is 2.
            while (atts[2 * attributes] != nullptr)
                ++attributes;
            if (attributes > maximumAttributes) {
                self.stopWith("une balise a plus de " + std::to_string(maximumAttributes) + " attributs"
                              + frenchPosition(raw(self.parser_)));
                return;
            }
            self.handler_->startElement(name, XmlAttributes(atts));
        });
    }

    static void XMLCALL end(void* userData, const XML_Char* name) noexcept
    {
        guarded(userData, [&](XmlParser& self) {
            --self.depth_;
            self.handler_->endElement(name);
        });
    }

    static void XMLCALL text(void* userData, const XML_Char* s, int len) noexcept
    {
        guarded(userData, [&](XmlParser& self) {
            // expat's text is not NUL-terminated, so the length has to go with it.
            self.handler_->characters(std::string_view(s, static_cast<std::size_t>(len)));
        });
    }

    // Entity declarations are how entity-expansion bombs and external entities
    // get in; track files have no use for them.
    static void XMLCALL entityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) noexcept
    {
        guarded(userData, [&](XmlParser& self) {
            self.stopWith(withPosition("entity declarations are not allowed", raw(self.parser_)));
        });
    }

    // Older tools write windows-1252 or ISO-8859-15, which expat does not know
    // by itself; ICU's table of the set tells expat each byte's character.
    // expat refuses a table that does not keep ASCII in place (EBCDIC).
    static int XMLCALL unknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) noexcept
    {
        auto* self = static_cast<XmlParser*>(data);
        try {
            // Noted before the lookup, because finish needs the name when there is no table: it
            // becomes the failure's description, and from there the name the transcoder is opened
            // with.
            self->declaredEncoding_ = std::string(name);
            const auto table = SingleByteCharset::table(name);
            if (!table)
                return XML_STATUS_ERROR;
            // One entry for each byte value. With a table of single bytes there is no sequence to
            // convert, hence the null convert.
            std::copy(table->begin(), table->end(), info->map);
            info->data = nullptr;
            info->convert = nullptr;
            info->release = nullptr;
            return XML_STATUS_OK;
        } catch (...) {
            return XML_STATUS_ERROR;
        }
    }
};

XmlParser::XmlParser() : parser_(XML_ParserCreate(nullptr))
{
    // XML_ParserCreate gives null when memory runs out. The one parser made here serves every
    // later read, as begin resets it.
    if (!parser_)
        throw std::bad_alloc();
}

XmlParser::~XmlParser() { XML_ParserFree(raw(parser_)); }

void XmlParser::stop() noexcept
{
    // A plain scan does not involve expat: raising the flag is enough, since the scanner was given
    // it through stopWhen.
    if (plain_) {
        stopped_ = true;
        return;
    }
    if (!stopped_) {
        stopped_ = true;
        // XML_FALSE makes the stop final, so expat then reports an error instead of waiting to be
        // resumed.
        XML_StopParser(raw(parser_), XML_FALSE);
    }
}

void XmlParser::stopWith(std::string reason) noexcept
{
    // The first reason wins; one given after the read has stopped is dropped.
    if (!stopped_)
        stopReason_ = std::move(reason);
    stop();
}

// Lines and columns are not tracked during a plain scan, and 0 says so, as real ones start at 1.
std::size_t XmlParser::currentLine() const noexcept { return plain_ ? 0 : XML_GetCurrentLineNumber(raw(parser_)); }
std::size_t XmlParser::currentColumn() const noexcept
{
    return plain_ ? 0 : XML_GetCurrentColumnNumber(raw(parser_)) + 1;
}

std::size_t XmlParser::currentByteOffset() const noexcept
{
    // The scanner counts from the start of its buffer, and plainBase_ is the number of document
    // bytes already dropped from it.
    if (plain_)
        return plainBase_ + plain_->tokenOffset();
    const XML_Index index = XML_GetCurrentByteIndex(raw(parser_));
    // expat gives -1 when it has no position yet.
    return index > 0 ? static_cast<std::size_t>(index) : 0;
}

void XmlParser::begin(Handler& handler, std::size_t documentSize, const char* encoding)
{
    XML_Parser p = raw(parser_);
    // The reset also drops the user data and the handlers for elements, text and entities, so they
    // are set again below for each read. An encoding that is not null overrides the one the
    // document declares.
    XML_ParserReset(p, encoding);
    handler_ = &handler;
    depth_ = 0;
    documentSize_ = documentSize;
    fed_ = 0;
    headSize_ = 0;
    atStart_ = true;
    refusedUtf32_ = false;
    stopped_ = false;
    stopReason_.reset();
    declaredEncoding_.reset();
    exception_ = nullptr;

    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Callbacks::start, &Callbacks::end);
    // Without this handler expat makes no text calls at all for a reader of attributes only.
    if (handler.wantsText())
        XML_SetCharacterDataHandler(p, &Callbacks::text);
    XML_SetEntityDeclHandler(p, &Callbacks::entityDecl);
    XML_SetUnknownEncodingHandler(p, &Callbacks::unknownEncoding, this);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

// Ends an expat read. The order matters: an exception from a callback comes before everything,
// then a reason given to stopWith, since expat's own code would only say that parsing was aborted.
std::optional<XmlParser::Failure> XmlParser::finish(bool ok)
{
    XML_Parser p = raw(parser_);
    handler_ = nullptr;
    if (exception_)
        std::rethrow_exception(exception_);
    if (ok && !stopped_)
        return std::nullopt;
    const std::size_t at = currentByteOffset();
    if (stopReason_)
        return Failure{Failure::Kind::malformed, *stopReason_, at};
    const XML_Error code = XML_GetErrorCode(p);
    if (code == XML_ERROR_UNKNOWN_ENCODING && declaredEncoding_)
        return Failure{Failure::Kind::unknownEncoding, *declaredEncoding_, at};
    // Refused by its name, not read again through ICU.
    if (looksLikeUtf32(head_, headSize_)) {
        // The failure has the kind that normally leads to a second read; this flag tells parse and
        // parseFile not to try one.
        refusedUtf32_ = true;
        return Failure{Failure::Kind::unknownEncoding, std::string(utf32Name), at};
    }
    const XML_LChar* text = XML_ErrorString(code);
    return Failure{Failure::Kind::malformed,
                   withPosition(text && *text ? std::string(text) : std::string("unknown XML error"), p), at};
}

void XmlParser::noteHead(const char* bytes, std::size_t n) noexcept
{
    // The first bytes may come spread over several pieces, so they are gathered until head_ is
    // full.
    while (headSize_ < sizeof head_ && n > 0) {
        head_[headSize_++] = static_cast<unsigned char>(*bytes++);
        --n;
    }
}

bool XmlParser::checkPendingToken(std::size_t n)
{
    // What expat holds back once it has returned is the token it could not
    // finish: expat would go on gathering (and re-scanning) it for as long
    // as the file lasts.
    fed_ += n;
    const XML_Index index = XML_GetCurrentByteIndex(raw(parser_));
    const std::size_t done = index > 0 ? static_cast<std::size_t>(index) : 0;
    // The first test also protects the unsigned subtraction. With 3 MiB fed and the current token
    // starting at 1.5 MiB, 1.5 MiB is pending, over the 1 MiB bound, and the read stops.
    if (fed_ <= done || fed_ - done <= maximumTokenBytes)
        return true;
    stopWith("une balise dépasse " + std::to_string(maximumTokenBytes >> 20) + " Mio" + frenchPosition(raw(parser_)));
    return false;
}

bool XmlParser::feed(std::string_view piece, bool last)
{
    if (atStart_) {
        // Cleared before the calls below, which come back into this function and must not look for
        // blanks again.
        atStart_ = false;
        // With a UTF-8 mark and two line feeds before the declaration, at is 3 and count 2: bytes
        // 0 to 2 are fed first, then everything from byte 5.
        const LeadingBlanks blanks = blanksBeforeDeclaration(piece);
        if (blanks.count > 0)
            return feed(piece.substr(0, blanks.at), false) && feed(piece.substr(blanks.at + blanks.count), last);
    }
    // expat takes int lengths and copies what it is given into its own
    // buffer: hand it a large piece a chunk at a time.
    XML_Parser p = raw(parser_);
    noteHead(piece.data(), piece.size());
    std::size_t offset = 0;
    // The body runs once even for an empty piece, because an empty last piece must still tell
    // expat that the document is over.
    do {
        const std::size_t n = std::min(chunkSize, piece.size() - offset);
        const bool end = last && offset + n == piece.size();
        if (XML_Parse(p, piece.data() + offset, static_cast<int>(n), end ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        if (!end && !checkPendingToken(n))
            return false;
        offset += n;
    } while (offset < piece.size());
    return true;
}

namespace {

// A set that expat cannot take even as a table (multi-byte, or not keeping
// ASCII in place) is read through ICU into UTF-8, which then overrides the
// declaration. Only a set that the first read found the document to declare
// comes here, and that read stops at the declaration, before any element.
std::optional<Utf8Transcoder> transcoderFor(const std::optional<XmlParser::Failure>& failure)
{
    // For this kind of failure the description is the bare encoding name, not a sentence.
    if (!failure || failure->kind != XmlParser::Failure::Kind::unknownEncoding)
        return std::nullopt;
    return Utf8Transcoder::open(failure->description);
}

XmlParser::Failure notInTheSet(const std::string& encoding)
{
    return XmlParser::Failure{XmlParser::Failure::Kind::malformed, "bytes that are no character of " + encoding, 0};
}

} // namespace

std::optional<XmlParser::Failure> XmlParser::parse(std::string_view document, Handler& handler)
{
    // Trimmed once here, so both reads below see the same bytes.
    document = withoutTrailingFiller(document);
    begin(handler, document.size(), nullptr);
    auto failure = finish(feed(document, true));
    auto transcoder = refusedUtf32_ ? std::nullopt : transcoderFor(failure);
    if (!transcoder)
        return failure;
    std::string utf8;
    if (!transcoder->append(document, true, utf8))
        return notInTheSet(failure->description);
    // "UTF-8" overrides the declaration, which still names the old encoding inside the converted
    // text. The size is that of the converted text, the one expat's offsets refer to.
    begin(handler, utf8.size(), "UTF-8");
    return finish(feed(utf8, true));
}

std::optional<XmlParser::Failure> XmlParser::parseFile(const std::filesystem::path& path, Handler& handler)
{
    struct stat info {};
    const FileDescriptor file = openToRead(path, info);
    // open accepts a directory for reading, so it is refused here by name instead of being taken
    // for a pipe.
    if (S_ISDIR(info.st_mode))
        failToRead(path, EISDIR);
    const std::size_t size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    // A regular file is read up to the filler at its end; a pipe to its end.
    const std::size_t length =
        S_ISREG(info.st_mode) ? lengthWithoutTrailingFiller(file.get(), size, path) : static_cast<std::size_t>(-1);
    // For a pipe this starts at the largest value, so only the end of the data stops the reading.
    std::size_t remaining = length;

    const auto fill = [&](char* buffer, std::size_t capacity) {
        try {
            return readUpTo(file.get(), buffer, capacity, remaining, path);
        } catch (...) {
            // finish is not reached when reading throws, so the pointer to the caller's handler is
            // cleared here.
            handler_ = nullptr;
            throw;
        }
    };

    begin(handler, std::min(size, length), nullptr);
    XML_Parser p = raw(parser_);
    std::optional<Failure> failure;
    for (;;) {
        // The file is read straight into expat's own buffer, which saves a copy. The buffer must
        // be asked for again before each read.
        void* buffer = XML_GetBuffer(p, static_cast<int>(chunkSize));
        if (!buffer) {
            handler_ = nullptr;
            throw std::bad_alloc();
        }
        std::size_t filled = fill(static_cast<char*>(buffer), chunkSize);
        // Decided before any blanks are removed, as the shorter count would otherwise look like
        // the end. A file of exactly two chunks takes a third round, with 0 bytes, to finish.
        const bool last = filled < chunkSize;
        if (atStart_) {
            atStart_ = false;
            char* bytes = static_cast<char*>(buffer);
            const LeadingBlanks blanks = blanksBeforeDeclaration(std::string_view(bytes, filled));
            if (blanks.count > 0) {
                // The bytes after the blanks slide down over them, and a byte-order mark in front
                // stays in place.
                std::memmove(bytes + blanks.at, bytes + blanks.at + blanks.count, filled - blanks.at - blanks.count);
                filled -= blanks.count;
            }
        }
        noteHead(static_cast<const char*>(buffer), filled);
        if (XML_ParseBuffer(p, static_cast<int>(filled), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK
            || (!last && !checkPendingToken(filled))) {
            failure = finish(false);
            break;
        }
        if (last)
            return finish(true);
    }

    auto transcoder = refusedUtf32_ ? std::nullopt : transcoderFor(failure);
    if (!transcoder)
        return failure;
    // Back to the start for the second read. A pipe cannot be rewound, so there this throws.
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        failToRead(path, errno);
    remaining = length;
    begin(handler, std::min(size, length), "UTF-8");
    std::string bytes(chunkSize, '\0');
    std::string utf8;
    for (;;) {
        const std::size_t filled = fill(bytes.data(), chunkSize);
        const bool last = filled < chunkSize;
        utf8.clear();
        if (!transcoder->append(std::string_view(bytes.data(), filled), last, utf8)) {
            // No finish on this path either, hence the clearing by hand.
            handler_ = nullptr;
            return notInTheSet(failure->description);
        }
        if (!feed(utf8, last))
            return finish(false);
        if (last)
            return finish(true);
    }
}

// Drives a scanner over blocks from fill, where a block shorter than asked marks the end. False
// means that the scanner gave up, a token grew too long or the document was incomplete; earlier
// blocks may have been scanned by then.
bool XmlParser::readPlainFrom(std::size_t documentSize, const std::function<std::size_t(char*, std::size_t)>& fill,
                              XmlPlainScan& scanner)
{
    depth_ = 0;
    documentSize_ = documentSize;
    stopped_ = false;
    stopReason_.reset();
    exception_ = nullptr;
    scanner.stopWhen(stopped_);
    plain_ = &scanner;
    plainBase_ = 0;
    // Clears plain_ on every way out, exceptions included. Left set, it would make stop and the
    // position functions of a later expat read take the plain branch.
    struct Done {
        XmlParser& self;
        ~Done()
        {
            self.plain_ = nullptr;
        }
    } done{*this};
    // The scanner reads a little past what it is given.
    std::size_t capacity = plainBlockSize;
    std::string buffer(capacity + XmlPlainScan::padding, '\0');
    std::size_t held = 0;
    for (;;) {
        // Growing the buffer also keeps want above zero; asking for 0 bytes would get 0, which is
        // not less than want, and the end would never be seen.
        if (held == capacity) {
            // One token as long as the buffer: expat's bounds decide.
            if (held > maximumTokenBytes)
                return false;
            capacity *= 2;
            buffer.resize(capacity + XmlPlainScan::padding);
        }
        const std::size_t want = capacity - held;
        const std::size_t got = fill(buffer.data() + held, want);
        held += got;
        const bool last = got < want;
        const std::optional<std::size_t> consumed = scanner.scan(buffer.data(), held, last);
        if (!consumed)
            return false;
        // At the end no byte may be left over, and the scanner must find the document complete.
        if (last)
            return *consumed == held && scanner.complete();
        // The unfinished tail moves to the front for the next block. With 100 bytes held and 90
        // consumed, 10 move and plainBase_ grows by 90, so offsets still count from the start of
        // the document.
        std::memmove(buffer.data(), buffer.data() + *consumed, held - *consumed);
        held -= *consumed;
        plainBase_ += *consumed;
    }
}

bool XmlParser::readPlain(std::string_view document, Handler& handler)
{
    XmlPlainScanner<XmlHandler> scanner(handler);
    return readPlain(document, scanner);
}

bool XmlParser::readPlainFile(const std::filesystem::path& path, Handler& handler)
{
    XmlPlainScanner<XmlHandler> scanner(handler);
    return readPlainFile(path, scanner);
}

bool XmlParser::readPlain(std::string_view document, XmlPlainScan& scanner)
{
    document = withoutTrailingFiller(document);
    std::size_t at = 0;
    return readPlainFrom(
        document.size(),
        [&](char* buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, document.size() - at);
            // Copied, because the scanner needs padding after the data, which the caller's view
            // does not promise.
            std::memcpy(buffer, document.data() + at, n);
            at += n;
            return n;
        },
        scanner);
}

bool XmlParser::readPlainFile(const std::filesystem::path& path, XmlPlainScan& scanner)
{
    struct stat info {};
    const FileDescriptor file = openToRead(path, info);
    // Refused before a byte is read: finding the trimmed length needs pread, which a pipe does not
    // support.
    if (!S_ISREG(info.st_mode))
        return false;
    const auto size = static_cast<std::size_t>(info.st_size);
    std::size_t remaining = lengthWithoutTrailingFiller(file.get(), size, path);
    return readPlainFrom(
        std::min(size, remaining),
        [&](char* buffer, std::size_t capacity) { return readUpTo(file.get(), buffer, capacity, remaining, path); },
        scanner);
}

} // namespace corvel
