#pragma once
// Event-driven XML over expat for the track readers. The parser is owned here
// and freed on every path; no exception crosses expat's C callbacks (it is kept,
// the parser stopped, and the exception rethrown once expat has returned).
// Namespace processing is off, so prefixes stay in the names. Entity
// declarations are refused and no external entity or DTD is ever loaded.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

/// The attributes of one start tag, decoded, in document order.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** pairs) noexcept : pairs_(pairs) {}
    /// The value of the attribute whose name is exactly `name`.
    std::optional<std::string_view> find(std::string_view name) const noexcept;

private:
    const char** pairs_;
};

class XmlParser {
public:
    class Handler {
    public:
        virtual void startElement(std::string_view qualifiedName, const XmlAttributes& attributes) = 0;
        /// Decoded text, possibly in several pieces; CDATA text included.
        virtual void characters(std::string_view text) = 0;
        virtual void endElement(std::string_view qualifiedName) = 0;

    protected:
        ~Handler() = default;
    };

    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    /// Runs over the whole document once. Gives nothing on success, else the
    /// description of the failure with its line and column. A run stopped by
    /// the handler fails too.
    std::optional<std::string> parse(std::string_view document, Handler& handler);

    /// Stops the running parse from inside an event; no event follows.
    void stop() noexcept;

    /// The position of the event being delivered (line from 1, column from 1).
    std::size_t currentLine() const noexcept;
    std::size_t currentColumn() const noexcept;

private:
    struct Callbacks;
    void stopWith(std::string reason) noexcept;

    void* parser_ = nullptr; // XML_Parser
    Handler* handler_ = nullptr;
    bool stopped_ = false;
    std::optional<std::string> stopReason_;
    std::exception_ptr exception_;
};

} // namespace corvel
