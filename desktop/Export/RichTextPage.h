#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTextFormat;

class QTextDocument;

// What a note page needs before Qt's rich text may lay it out. Its HTML parser walks every open
// element for each new one, so a deep note (a line of 100,000 ">") would take hours; and its image
// handler reads an image's name as a file path when the document has no image of that name, so a note
// could put any local image into a PDF.
namespace RichTextPage {

// Elements open inside one another (the page's html and body among them) that reach the layout.
constexpr int MaxNesting = 32;

// The page with every start tag that would open an element deeper than MaxNesting left out, with its
// end tag: what lies inside renders flat at the deepest level. Tags are read the way Qt's parser reads
// them, with its implicit ends (a paragraph or list item ends the one open before it, a table cell its
// neighbour); where a reading differs, more is counted open, never less. Style sheet links are left
// out too: the parser would hide everything after one.
QString withNestingCapped(const QString& html);

// Qt's parser holds every element of a page at once, about a kilobyte each, before the layout gets
// them: a paragraph of "*a " over and over would need hundreds of bytes for each letter. The page cut
// where a long paragraph's text may be joined again: the first piece, then each with the page's head
// and the tags that open again what holds the text, marked where the cut halves join.
QStringList pieces(const QString& html, qsizetype pieceLength);
// Parses the pieces one at a time into the document, joined as the whole page would be parsed.
void setHtmlInPieces(QTextDocument& document, const QString& html, qsizetype pieceLength);

constexpr qsizetype PieceLength = 1 << 16;

// Indents of a parsed page's blocks and lists cut to `maxIndent` layout units, so that text nested
// deep still has room on the page.
void limitIndentation(QTextDocument& document, double maxIndent);

// Whether any format the document holds passes: a pass over every fragment can be skipped when none does.
bool anyFormat(const QTextDocument& document, const std::function<bool(const QTextFormat&)>& test);

// Every image of a parsed page becomes its alternative text (nothing when it has none): the
// application supplies no image to a page, and Qt would read any other from disk itself.
void showImagesAsText(QTextDocument& document);

} // namespace RichTextPage
