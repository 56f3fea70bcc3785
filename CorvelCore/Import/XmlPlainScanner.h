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
//
// The scanner is made for its handler's type: over `XmlHandler` each event is
// a virtual call; a reader that has many events a point (GPX) instantiates it
// for its own final type beside its definitions (XmlPlainScanner+Scan.h), so
// that the events are direct calls the compiler may inline.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/XmlEvents.h"

namespace corvel {

/// What the read loop sees of a scanner, and the part of it that does not
/// depend on the handler.
class XmlPlainScan {
public:
    /// Bytes past the end of what `scan` is given that it may read (never
    /// write, and whatever they hold): it looks at 16 bytes at a time.
    static constexpr std::size_t padding = 16;

    /// Reads the complete tokens at the front of `bytes` (which may be
    /// written over: names and values are terminated in place), `last` when
    /// they run to the end of the document; `padding` more bytes must be
    /// readable. The bytes consumed (the rest is to be given again with what
    /// follows), or nothing once it gives up.
    virtual std::optional<std::size_t> scan(char* bytes, std::size_t size, bool last) = 0;
    /// The whole document was read and is well formed.
    bool complete() const noexcept { return rootClosed_ && !gaveUp_; }
    /// Where, in the bytes of the running scan, the token being delivered begins.
    std::size_t tokenOffset() const noexcept { return tokenAt_; }
    /// The flag that turns true when the handler stops the read, looked at after every event.
    void stopWhen(const bool& stopped) noexcept { stopped_ = &stopped; }

protected:
    explicit XmlPlainScan(bool wantsText) noexcept : wantsText_(wantsText) {}
    ~XmlPlainScan() = default;
    XmlPlainScan(const XmlPlainScan&) = delete;
    XmlPlainScan& operator=(const XmlPlainScan&) = delete;

    enum class Outcome { done, more, giveUp };
    /// Comments, processing instructions and CDATA (whose text, to be told,
    /// is then in `cdata`); any other markup gives up.
    Outcome markup(char* p, char* end, bool last, std::size_t& used, std::string_view& cdata);
    /// Text that is not one plain run: checked, its references and line ends
    /// decoded. What is to be told (maybe nothing), or nothing when it gives up.
    std::optional<std::string_view> checkedText(const char* p, const char* end);
    bool stopped() const noexcept { return *stopped_; }
    /// Notes the element whose name is [name, nameEnd) open, its end still
    /// standing as read (XmlPlainScanner+Scan.h).
    void pushOpenName(const char* name, const char* nameEnd);
    /// The innermost open element's name and its length.
    const char* openName() const noexcept { return openNames_.data() + nameStarts_[depth_ - 1]; }
    std::size_t openNameLength() const noexcept { return openEnd_ - 1 - nameStarts_[depth_ - 1]; }

    static constexpr bool neverStopped = false;
    const bool* stopped_ = &neverStopped;
    const bool wantsText_;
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
    std::vector<std::size_t> valueLengths_;  ///< the values' lengths, in the same order
    const char* noAttributes_[1] = {nullptr}; ///< the same for a tag without attributes
    std::string decoded_;                    ///< text with references or line ends rewritten
};

/// The scanner telling its events to a `Handler` (an XmlHandler, or a final
/// type derived from it).
template <typename Handler>
class XmlPlainScanner final : public XmlPlainScan {
public:
    explicit XmlPlainScanner(Handler& handler) : XmlPlainScan(handler.wantsText()), handler_(handler) {}

    std::optional<std::size_t> scan(char* bytes, std::size_t size, bool last) override;

private:
    [[gnu::always_inline]] Outcome startTag(char* p, char* end, std::size_t& used);
    /// The rest of a start tag whose name, from p + 1, is followed by more than ">".
    Outcome startTagWithAttributes(char* p, char* nameEnd, char* end, std::size_t& used);
    [[gnu::always_inline]] Outcome endTag(char* p, char* end, std::size_t& used);
    /// Where the name behind the colon begins, for a handler that takes it.
    static const char* localNameFor(const char* name, const char* nameEnd) noexcept;
    /// The start of an element, told to the handler.
    void tellStart(const char* name, const char* local, const XmlAttributes& attributes);
    /// The end of the innermost open element, told to the handler.
    Outcome closeElement();
    /// Checked text, told to the handler.
    bool text(const char* p, const char* end);

    Handler& handler_;
};

extern template class XmlPlainScanner<XmlHandler>;

} // namespace corvel
