#pragma once
// A quick reader for the plain documents almost every track file is: UTF-8
// (or declared so), no document type, character references and the five
// predefined entities only, attribute values without references or line
// breaks. It gives a handler the events expat would give (start and end tags,
// attributes in order, decoded text with its line ends normalised) and checks
// what expat checks of such a document: names, nesting, one root, duplicate
// attributes, UTF-8 and the characters XML allows. On anything else, valid
// or not, it gives up, and the document is read again by expat from its
// start, with a new handler: so every error a user sees is still expat's.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/XmlEvents.h"

namespace corvel {

class XmlPlainScanner {
public:
    /// `stopped` turns true when the handler stops the read.
    XmlPlainScanner(XmlHandler& handler, const bool& stopped) : handler_(handler), stopped_(stopped) {}

    /// Bytes past the end of what `scan` is given that it may read (never
    /// write, and whatever they hold): it looks at 16 bytes at a time.
    static constexpr std::size_t padding = 16;

    /// Reads the complete tokens at the front of `bytes` (which may be
    /// written over: names and values are terminated in place), `last` when
    /// they run to the end of the document; `padding` more bytes must be
    /// readable. The bytes consumed (the rest is to be given again with what
    /// follows), or nothing once it gives up.
    std::optional<std::size_t> scan(char* bytes, std::size_t size, bool last);
    /// The whole document was read and is well formed.
    bool complete() const noexcept { return rootClosed_ && !gaveUp_; }
    /// Where, in the bytes of the running scan, the token being delivered begins.
    std::size_t tokenOffset() const noexcept { return tokenAt_; }

private:
    enum class Outcome { done, more, giveUp };
    Outcome startTag(char* p, char* end, std::size_t& used);
    Outcome endTag(char* p, char* end, std::size_t& used);
    /// The innermost open element's name and its length.
    const char* openName() const noexcept { return openNames_.data() + nameStarts_[depth_ - 1]; }
    std::size_t openNameLength() const noexcept { return openEnd_ - 1 - nameStarts_[depth_ - 1]; }
    /// The end of the innermost open element, told to the handler.
    Outcome closeElement();
    Outcome markup(char* p, char* end, bool last, std::size_t& used);
    bool text(const char* p, const char* end);

    XmlHandler& handler_;
    const bool& stopped_;
    bool wantsText_ = handler_.wantsText();
    bool byteOrderMarkSeen_ = false;
    bool atDocumentStart_ = true;
    bool rootOpened_ = false;
    bool rootClosed_ = false;
    bool gaveUp_ = false;
    std::size_t tokenAt_ = 0;
    std::vector<char> openNames_;            ///< the open elements' names, each NUL-terminated, then `padding` bytes
    std::size_t openEnd_ = 0;                ///< the end of the last name in openNames_
    std::size_t depth_ = 0;                  ///< open elements
    std::array<std::size_t, XmlLimits::maximumDepth> nameStarts_; ///< where each begins in openNames_, up to depth_
    std::vector<const char*> attributes_;    ///< name, value … nullptr, for the handler
    std::string decoded_;                    ///< text with references or line ends rewritten
};

} // namespace corvel
