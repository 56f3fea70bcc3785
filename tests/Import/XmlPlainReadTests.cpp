/*
 * Compares the quick plain reader of XmlParser with its full expat parse. bothReads runs a
 * document through each, with a Recorder turning the handler calls into a list of strings. Where
 * the plain reader accepts a document, its list must equal expat's; where a document is beyond the
 * plain form, it must return false so that expat can decide. The documents range from short
 * samples to real files, with tokens moved across the places where a block or window ends.
 */
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "CorvelCore/Import/XmlParser.h"

using namespace corvel;
using namespace std::string_literals;

namespace {

// Every event as one line, so that two reads compare as two lists.
class Recorder : public XmlParser::Handler {
public:
    // Declaring the deleted copy constructor removes the implicit default one, so it has to be
    // asked for.
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    virtual ~Recorder() = default;
    std::vector<std::string> events;

    void startElement(const char* name, const XmlAttributes& attributes) override
    {
        flush();
        std::string line = std::string("<") + name;
        // The pairs are one flat array of name, value, name, value, ended by a null pointer. The
        // array pointer itself is checked for null as well.
        for (const char* const* p = attributes.pairs(); p && p[0]; p += 2)
            line += std::string(" ") + p[0] + "=[" + p[1] + "]";
        events.push_back(line);
    }
    // Text may arrive in pieces, and the two readers may cut it at different places. It is
    // gathered here and becomes one event at the next tag, so the cuts do not show in the
    // comparison.
    void characters(std::string_view text) override { text_ += text; }
    void endElement(const char* name) override
    {
        flush();
        events.push_back(std::string("/") + name);
    }
    // Text after the last tag has no later event to flush it, so this must be called before the
    // events are compared.
    std::vector<std::string> done()
    {
        flush();
        return events;
    }

private:
    void flush()
    {
        if (!text_.empty())
            events.push_back("text[" + text_ + "]");
        text_.clear();
    }
    std::string text_;
};

// `quick` is meaningful only when `plain` is true. Otherwise it may hold the events sent before
// the reader gave up, and the tests do not compare it.
struct Reads {
    bool plain = false;
    std::vector<std::string> quick;
    std::vector<std::string> expat;
    bool expatRead = false;
};

// Each read gets a parser and a recorder of its own, so nothing left over from the plain read can
// reach the expat read.
Reads bothReads(std::string_view document)
{
    Reads r;
    {
        XmlParser parser;
        Recorder recorder;
        r.plain = parser.readPlain(document, recorder);
        r.quick = recorder.done();
    }
    XmlParser parser;
    Recorder recorder;
    // parse returns something that tests true on failure, hence the negation; readPlain returns
    // true on success.
    r.expatRead = !parser.parse(document, recorder);
    r.expat = recorder.done();
    return r;
}

} // namespace

TEST(XmlPlainRead, GivesExpatsEventsForPlainDocuments)
{
    // Among these are a byte order mark, line ends written as \r\n and as a lone \r, which XML
    // turns into \n, and "]]" kept apart from ">" by a space or a line end. The NUL bytes after a
    // root element are added as a separate string, since a literal would end at the first one.
    const std::vector<std::string> documents = {
        "<a/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\n<gpx a=\"1\" b='x y'>t</gpx>\n",
        "<?xml version=\"1.0\"?><!-- c - d --><?pi data?><g><t>1 &lt; 2 &amp;&#233;&#x1F600;&quot;&apos;&gt;</t></g>",
        "<g>\r\n <t>a\rb\r\n</t><![CDATA[x<y]]\r\n>]]><e  k = \"v\" /></g>\r\n\r\n",
        "<gpx:trk xmlns:gpx=\"u\"><name>Sortie \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x9A\xB4</name></gpx:trk>",
        "<a><b/><b></b ><c>]] ></c></a>",
        std::string("<a>x</a>") + std::string(3, '\0'),
        // More attributes than the scanner keeps aside before it spills them.
        "<r a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10' a11='11' a12='\xC3\xA9'/>",
    };
    for (const std::string& document : documents) {
        const Reads r = bothReads(document);
        EXPECT_TRUE(r.expatRead) << document;
        EXPECT_TRUE(r.plain) << document;
        EXPECT_EQ(r.quick, r.expat) << document;
    }
}

// The last two long documents have their fault in the eleventh attribute: a repeat of a3, and a
// tab in the value. The checks must thus also cover attributes past those kept aside. The UTF-16
// document needs the s suffix, or its text would end at the first NUL.
TEST(XmlPlainRead, LeavesEverythingElseToExpat)
{
    // Valid documents beyond the plain form, then documents expat refuses:
    // none is read quickly, so that expat reads and judges each.
    const std::vector<std::string> documents = {
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9</a>",
        "<!DOCTYPE a><a/>",
        "<a v=\"x&amp;y\"/>",
        "<a v=\"x\ny\"/>",
        "<\xC3\xA9l/>",
        "  <?xml version=\"1.0\"?><a/>",
        "\xFF\xFE<\0a\0/\0>\0"s,
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "<a b=\"1\" b=\"2\"/>",
        "<a>&nbsp;</a>",
        "<a>&#0;</a>",
        "<a>\x01</a>",
        "<a>\xC3</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>x]]>y</a>",
        "<a><!-- x -- y --></a>",
        "<a><!-- x ---></a>",
        "x<a/>",
        "<a/>x",
        "<a b=\"1\"c=\"2\"/>",
        "<a><?xml version=\"1.0\"?></a>",
        "<a b=\"<\"/>",
        "<r a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10' a3='11'/>",
        "<r a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10' a11='\t'/>",
        "",
    };
    for (const std::string& document : documents) {
        const Reads r = bothReads(document);
        // expatRead is not checked, since the list mixes valid documents with ones expat refuses.
        EXPECT_FALSE(r.plain) << document;
    }
}

TEST(XmlPlainRead, TokensAcrossBlocksAndHandlerStops)
{
    // A document longer than a block, with a token across the boundary.
    std::string document = "<?xml version=\"1.0\"?>\n<gpx>";
    // The document grows to a quarter more than chunkSize. Numbers and comments of changing length
    // keep the tokens from lining up with the boundary. '-' + 1 is '.', so the comments are filled
    // with dots; a run of hyphens would not be allowed there.
    for (int i = 0; document.size() < XmlParser::chunkSize + XmlParser::chunkSize / 4; ++i)
        document += "<trkpt lat=\"45." + std::to_string(i) + "\" lon=\"6\"><ele>" + std::to_string(i % 977)
            + "</ele><!-- " + std::string(static_cast<std::size_t>(i % 13), '-' + 1) + " --></trkpt>\n";
    document += "</gpx>";
    const Reads r = bothReads(document);
    EXPECT_TRUE(r.plain);
    EXPECT_EQ(r.quick, r.expat);

    // The process id keeps test runs at the same time from sharing one file.
    const auto path = std::filesystem::temp_directory_path() / ("corvel-plain-" + std::to_string(::getpid()) + ".gpx");
    // The temporary stream closes at the end of this statement, so the whole document is on disk
    // before it is read back.
    std::ofstream(path, std::ios::binary) << document;
    XmlParser parser;
    Recorder recorder;
    EXPECT_TRUE(parser.readPlainFile(path, recorder));
    EXPECT_EQ(recorder.done(), r.expat);

    // Stops its parser from inside a callback. It needs the parser's address, which is set after
    // construction and before the read.
    struct Stopper : Recorder {
        XmlParser* parser = nullptr;
        void endElement(const char* name) override
        {
            Recorder::endElement(name);
            if (events.size() > 10)
                parser->stop();
        }
    } stopper;
    XmlParser stopped;
    stopper.parser = &stopped;
    // A stop from the handler gives false, just like a document that is not plain.
    EXPECT_FALSE(stopped.readPlainFile(path, stopper));
    // The eleventh event is the end of the second ele, which is where the stop falls. The bound
    // shows that the reader does not run on through the rest of the document.
    EXPECT_LE(stopper.events.size(), 12u);
    std::filesystem::remove(path);
}

TEST(XmlPlainRead, RealGpxFilesGiveExpatsEvents)
{
    std::size_t plain = 0;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CORVEL_REALDATA_DIR)) {
        std::string ext = entry.path().extension().string();
        // tolower is undefined for negative values, so each char passes through unsigned char
        // first.
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The order matters: file_size is asked only once the entry is known to be a regular file
        // with a fitting extension.
        if (!entry.is_regular_file() || (ext != ".gpx" && ext != ".tcx") || entry.file_size() > 150'000)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration.
        const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Reads r = bothReads(document);
        ++files;
        if (!r.plain)
            continue;
        ++plain;
        EXPECT_TRUE(r.expatRead) << entry.path();
        EXPECT_EQ(r.quick, r.expat) << entry.path();
    }
    // Without these two checks an empty directory, or a reader that turns everything down, would
    // pass. With 31 files, at least 24 must be read quickly.
    EXPECT_GT(files, 30u);
    EXPECT_GT(plain, files * 3 / 4);
    std::cout << plain << " of " << files << " real files read quickly\n";
}

TEST(XmlPlainRead, BytesFoundAtEveryPlaceOfABlock)
{
    // The scanner looks for '<', quotes, name ends and the bytes it must
    // check 16 at a time from each token's start: each such byte is put at
    // every place of the first blocks, and each document is read both ways.
    struct Case {
        const char* what;
        std::string (*document)(std::size_t n);
        bool plain;
    };
    // Static, so the lambdas in the table can use it without a capture; only lambdas that capture
    // nothing convert to the plain function pointer in Case.
    static const auto x = [](std::size_t n) { return std::string(n, 'x'); };
    // Every kind of byte a name may go on with.
    static const auto mixed = [](std::size_t n) {
        std::string name;
        // These bytes include some that may not begin a name, such as '-' and '9', so callers put
        // a letter in front.
        for (std::size_t i = 0; i < n; ++i)
            name += "xZ-._:9"[i % 7];
        return name;
    };
    const std::vector<Case> cases = {
        {"value and text", [](std::size_t n) { return "<a v=\"" + x(n) + "\">" + x(n) + "</a>"; }, true},
        {"name", [](std::size_t n) { return "<a" + mixed(n) + " b" + mixed(n) + "='1'>t</a" + mixed(n) + " >"; }, true},
        {"UTF-8 in a value and text", [](std::size_t n) { return "<a v=\"" + x(n) + "\xC3\xA9" + x(3) + "\">" + x(n) + "\xE2\x80\x94</a>"; }, true},
        {"references and line ends in text", [](std::size_t n) { return "<a>" + x(n) + "&amp;" + x(n) + "\r\n</a>"; }, true},
        {"other quote in a value", [](std::size_t n) { return "<a v=\"" + x(n) + "'\" w='" + x(n) + "\"'/>"; }, true},
        {"tab in a value", [](std::size_t n) { return "<a v=\"" + x(n) + "\t" + x(20) + "\"/>"; }, false},
        {"reference in a value", [](std::size_t n) { return "<a v=\"" + x(n) + "&amp;" + x(20) + "\"/>"; }, false},
        {"'<' in a value", [](std::size_t n) { return "<a v=\"" + x(n) + "<" + x(20) + "\"/>"; }, false},
        {"cut UTF-8 in a value", [](std::size_t n) { return "<a v=\"" + x(n) + "\xC3" + x(20) + "\"/>"; }, false},
        {"control character in text", [](std::size_t n) { return "<a>" + x(n) + "\x01" + x(20) + "</a>"; }, false},
        {"\"]]>\" in text", [](std::size_t n) { return "<a>" + x(n) + "]]>" + x(20) + "</a>"; }, false},
        {"end tag one byte off", [](std::size_t n) { return "<a" + x(n) + "b></a" + x(n) + "c>"; }, false},
        {"end tag one byte longer", [](std::size_t n) { return "<a" + x(n) + "></a" + x(n) + "x>"; }, false},
        {"end tag one byte shorter", [](std::size_t n) { return "<a" + x(n) + "x></a" + x(n) + ">"; }, false},
        {"name with a byte no name has", [](std::size_t n) { return "<a" + x(n) + "!" + x(20) + "/>"; }, false},
        {"duplicate long attribute", [](std::size_t n) { return "<a b" + x(n) + "='1' b" + x(n) + "='2'/>"; }, false},
    };
    for (const Case& c : cases)
        for (std::size_t n = 0; n <= 40; ++n) {
            const std::string document = c.document(n);
            const Reads r = bothReads(document);
            EXPECT_EQ(r.plain, c.plain) << c.what << ", " << n << ": " << document;
            // Only accepted documents are compared: for the others the events may stop partway.
            if (r.plain)
                EXPECT_EQ(r.quick, r.expat) << c.what << ", " << n << ": " << document;
        }
}

TEST(XmlPlainRead, TokensEndingAtTheEdgeOfTheWindow)
{
    // The plain reader holds a window of the file; a quote, a character of
    // several bytes, a name or a tag's '>' just before, at or just after its
    // end must read as anywhere else.
    struct Case {
        const char* what;
        std::string tail; // `@` marks the byte put at the window's edge
        bool plain;
    };
    const std::vector<Case> cases = {
        {"closing quote", "<b v=\"1234@\"/>", true},
        {"value's first byte", "<b v=\"@123\"/>", true},
        {"character of two bytes", "<b v=\"12\xC3@\xA9\"/>", true},
        {"character of four bytes", "<b v=\"\xF0\x9F@\x9A\xB4\"/>", true},
        {"name", "<trk@pt lat=\"1\"></trkpt>", true},
        {"end tag's name", "<trkpt></trk@pt>", true},
        {"end tag's '>'", "<trkpt></trkpt@>", true},
        {"text", "<ele>40@0.5</ele>", true},
        {"reference", "<ele>&am@p;</ele>", true},
        {"tab in a value", "<b v=\"12@\t\"/>", false},
        {"cut character in a value", "<b v=\"12\xC3@\"/>", false},
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<r>";
    for (const Case& c : cases)
        for (int shift = -17; shift <= 17; ++shift) {
            const std::size_t mark = c.tail.find('@');
            std::string tail = c.tail;
            tail.erase(mark, 1);
            // Added as signed numbers, since the shift may be negative, and converted afterwards.
            const auto edge = static_cast<std::size_t>(static_cast<long>(XmlParser::plainBlockSize) + shift);
            // The padding puts the byte that followed `@` at offset `edge`. For the closing quote,
            // the head has 25 bytes and the mark is 10, so at shift 0 there are plainBlockSize -
            // 35 spaces and the quote is the first byte after the window. The window must be
            // larger than head, mark and shift together, or the unsigned subtraction wraps around.
            const std::string document = head + std::string(edge - head.size() - mark, ' ') + tail + "</r>";
            const Reads r = bothReads(document);
            EXPECT_EQ(r.plain, c.plain) << c.what << ", " << shift;
            if (r.plain)
                EXPECT_EQ(r.quick, r.expat) << c.what << ", " << shift;
        }
}
