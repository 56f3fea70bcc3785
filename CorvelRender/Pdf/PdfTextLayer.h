#pragma once
// What the report's text layer needs beyond Qt's PDF writer. The writer maps
// each font's glyphs back to text (its ToUnicode map) for 16-bit characters
// alone, so emoji beyond that plane, and the emoji drawn as pictures, are seen
// on the page but lost to copy and search. Each such cluster is therefore
// also drawn, invisible, as a stand-in character of a font kept for that use
// alone (DejaVu Sans Mono); once the document is written, that font's map is
// replaced by one that reads each stand-in as its cluster, in an incremental
// update appended to the file (the bytes Qt wrote stay as they are).
//
// A `Document` gathers the clusters of the document drawn on its thread.

#include <map>
#include <optional>

#include <QByteArray>
#include <QPointF>
#include <QString>

class QPainter;

namespace corvel::PdfTextLayer {

/// True when Qt's text layer would lose the cluster: it holds a character beyond 16 bits.
bool beyondBasicPlane(QStringView cluster);

/// The stand-ins of one document, while it is drawn on the thread that made it.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    /// Whether any cluster was drawn as a stand-in.
    bool marked() const { return !standIns_.empty(); }
    /// The document's bytes with the stand-ins' map appended; none when the
    /// stand-ins' font or its map cannot be found in them (the stand-ins
    /// would then read as the characters they are).
    std::optional<QByteArray> finish(const QByteArray& pdf) const;

    /// The stand-in of `cluster` in this document, the same each time; none when they are used up.
    std::optional<char16_t> standInFor(const QString& cluster);

private:
    std::map<QString, char16_t> standIns_;
    std::map<char16_t, QString> clusters_;
    std::size_t nextCandidate_ = 0;
    Document* outer_ = nullptr;
};

/// Draws `cluster` as invisible text from `baseline` across `width` (device
/// units) in the painter's font size, so that it is read in its place; nothing
/// outside a `Document`.
void mark(QPainter& painter, const QString& cluster, QPointF baseline, double width);

} // namespace corvel::PdfTextLayer
