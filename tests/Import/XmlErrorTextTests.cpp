/*
 * Checks how XML error messages are put into French. Broken documents go through GPXParser, so the
 * messages translated are those the parser really produces, and fixed strings cover texts the
 * translation must leave alone.
 */
#include "CorvelCore/Import/XmlErrorText.h"

#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/GPXParser.h"

namespace corvel {
namespace {

std::string frenchFailureOf(const std::string& document)
{
    try {
        (void)GPXParser::parse(document);
    } catch (const GPXParseError& e) {
        return frenchXmlError(e.detail());
    }
    // None of the expected messages is "read", so a document that parses fails its comparison.
    return "read";
}

// What the reader really says for broken documents, as the user reads it.
TEST(XmlErrorText, TheParsersFailuresReadInFrenchWithTheirPosition)
{
    // Columns count from 1 and point at the offending token. In the second document the closing
    // tag starts at column 8 and its name at column 10, the one reported.
    const struct {
        const char* document;
        const char* french;
    } cases[] = {
        {"", "aucun élément trouvé (ligne 1, colonne 1)"},
        {"<gpx>\n  <trk></gpx>", "balise fermante qui ne correspond pas à la balise ouverte (ligne 2, colonne 10)"},
        {"<gpx a=\"1\" a=\"2\"/>", "attribut en double (ligne 1, colonne 12)"},
        {"<gpx/>junk", "contenu après la fin du document (ligne 1, colonne 7)"},
        {"<gpx><trk>", "aucun élément trouvé (ligne 1, colonne 11)"},
        {"<gpx><trk><trkseg><trkpt lat=", "balise non terminée (ligne 1, colonne 19)"},
        {"<gpx>&nope;</gpx>", "entité non définie (ligne 1, colonne 6)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frenchFailureOf(c.document), c.french) << c.document;
}

TEST(XmlErrorText, OtherTextsPassAsTheyAre)
{
    EXPECT_EQ(frenchXmlError("une balise dépasse 16 Mio (ligne 3, colonne 1)"), "une balise dépasse 16 Mio (ligne 3, colonne 1)");
    EXPECT_EQ(frenchXmlError("syntax error"), "erreur de syntaxe");
    EXPECT_EQ(frenchXmlError("something new at line 2, column 3"), "something new at line 2, column 3");
    // The message is known but "x" is no line number, so the text stays whole rather than half
    // translated.
    EXPECT_EQ(frenchXmlError("syntax error at line x, column 3"), "syntax error at line x, column 3");
}

} // namespace
} // namespace corvel
