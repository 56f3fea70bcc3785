#include "CorvelCore/Import/XmlParser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <expat.h>

namespace corvel {

std::optional<std::string_view> XmlAttributes::find(std::string_view name) const noexcept
{
    for (const char** p = pairs_; p && p[0]; p += 2) {
        if (name == p[0])
            return std::string_view(p[1]);
    }
    return std::nullopt;
}

namespace {

XML_Parser raw(void* p) noexcept { return static_cast<XML_Parser>(p); }

std::string withPosition(std::string text, XML_Parser p)
{
    text += " at line ";
    text += std::to_string(XML_GetCurrentLineNumber(p));
    text += ", column ";
    text += std::to_string(XML_GetCurrentColumnNumber(p) + 1);
    return text;
}

} // namespace

struct XmlParser::Callbacks {
    template <typename F>
    static void guarded(void* userData, F&& f) noexcept
    {
        auto* self = static_cast<XmlParser*>(userData);
        if (self->stopped_)
            return;
        try {
            f(*self);
        } catch (...) {
            self->exception_ = std::current_exception();
            self->stop();
        }
    }

    static void start(void* userData, const XML_Char* name, const XML_Char** atts) noexcept
    {
        guarded(userData, [&](XmlParser& self) { self.handler_->startElement(name, XmlAttributes(atts)); });
    }

    static void end(void* userData, const XML_Char* name) noexcept
    {
        guarded(userData, [&](XmlParser& self) { self.handler_->endElement(name); });
    }

    static void text(void* userData, const XML_Char* s, int len) noexcept
    {
        guarded(userData, [&](XmlParser& self) {
            self.handler_->characters(std::string_view(s, static_cast<std::size_t>(len)));
        });
    }

    // Entity declarations are how entity-expansion bombs and external entities
    // get in; track files have no use for them.
    static void entityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                           const XML_Char*, const XML_Char*, const XML_Char*) noexcept
    {
        guarded(userData, [&](XmlParser& self) {
            self.stopWith(withPosition("entity declarations are not allowed", raw(self.parser_)));
        });
    }
};

XmlParser::XmlParser() : parser_(XML_ParserCreate(nullptr))
{
    if (!parser_)
        throw std::bad_alloc();
}

XmlParser::~XmlParser() { XML_ParserFree(raw(parser_)); }

void XmlParser::stop() noexcept
{
    if (!stopped_) {
        stopped_ = true;
        XML_StopParser(raw(parser_), XML_FALSE);
    }
}

void XmlParser::stopWith(std::string reason) noexcept
{
    if (!stopped_)
        stopReason_ = std::move(reason);
    stop();
}

std::size_t XmlParser::currentLine() const noexcept { return XML_GetCurrentLineNumber(raw(parser_)); }
std::size_t XmlParser::currentColumn() const noexcept { return XML_GetCurrentColumnNumber(raw(parser_)) + 1; }

std::optional<std::string> XmlParser::parse(std::string_view document, Handler& handler)
{
    XML_Parser p = raw(parser_);
    XML_ParserReset(p, nullptr);
    handler_ = &handler;
    stopped_ = false;
    stopReason_.reset();
    exception_ = nullptr;

    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Callbacks::start, &Callbacks::end);
    XML_SetCharacterDataHandler(p, &Callbacks::text);
    XML_SetEntityDeclHandler(p, &Callbacks::entityDecl);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    // expat takes int lengths and copies what it is given into its own
    // buffer: feed the document in pieces so that copy stays small.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t n = std::min(chunk, document.size() - offset);
        const bool last = offset + n == document.size();
        status = XML_Parse(p, document.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        offset += n;
    } while (status == XML_STATUS_OK && offset < document.size());

    handler_ = nullptr;
    if (exception_)
        std::rethrow_exception(exception_);
    if (status == XML_STATUS_OK && !stopped_)
        return std::nullopt;
    if (stopReason_)
        return stopReason_;
    const XML_Error code = XML_GetErrorCode(p);
    const XML_LChar* text = XML_ErrorString(code);
    return withPosition(text && *text ? std::string(text) : std::string("unknown XML error"), p);
}

} // namespace corvel
