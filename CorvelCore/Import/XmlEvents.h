#pragma once
// What an XML reader hands a reader of a document: the events and their
// attributes, and the bounds every read of outside XML keeps. Below both the
// expat parser (XmlParser) and the quick scanner of plain documents
// (XmlPlainScanner), which give a reader the same events.

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvel {

/// The attributes of one start tag, decoded, in document order.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** pairs) noexcept : pairs_(pairs) {}
    /// The same with each value's length in bytes (in their order), known to
    /// the reader that made them: no value is then measured.
    XmlAttributes(const char** pairs, const std::size_t* valueLengths) noexcept
        : pairs_(pairs), valueLengths_(valueLengths)
    {
    }
    /// The value of the attribute whose name is exactly `name`.
    std::optional<std::string_view> find(std::string_view name) const noexcept;
    /// Name, value, name, value … ended by a null name.
    const char* const* pairs() const noexcept { return pairs_; }

private:
    const char** pairs_;
    const std::size_t* valueLengths_ = nullptr;
};

class XmlHandler {
public:
    /// Names are NUL-terminated, as expat gives them, so that a reader
    /// can tell the few it knows without measuring every one.
    virtual void startElement(const char* qualifiedName, const XmlAttributes& attributes) = 0;
    /// Decoded text, possibly in several pieces; CDATA text included.
    virtual void characters(std::string_view text) = 0;
    virtual void endElement(const char* qualifiedName) = 0;
    /// A handler that reads attributes only gets no `characters` at all.
    virtual bool wantsText() const noexcept { return true; }

protected:
    ~XmlHandler() = default;
};

struct XmlLimits {
    /// Deeper than any track file or export goes (GPX and TCX stay under 10).
    static constexpr std::size_t maximumDepth = 256;
    /// Bytes of one token still unread once a piece has been handed over;
    /// track files' tags are well under a kilobyte, while text of any length
    /// arrives in pieces and is not bounded.
    static constexpr std::size_t maximumTokenBytes = std::size_t{1} << 20;
    /// Attributes of one start tag (a GPX or Health element has a dozen).
    static constexpr std::size_t maximumAttributes = 1000;
};

} // namespace corvel
