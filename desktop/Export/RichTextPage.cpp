#include "Export/RichTextPage.h"

#include "text/HtmlImport.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <algorithm>

#include <vector>

namespace RichTextPage {

namespace {

// Reads the page the way Qt's rich-text parser does, quoted words and stray '<' included, so that
// both see the same tags.
class TagReader {
public:
    enum Kind { Text, Comment, StartTag, EndTag };

    explicit TagReader(QStringView html) : html_(html) {}

    bool atEnd() const { return pos_ >= html_.size(); }
    qsizetype position() const { return pos_; }

    // Moves past the next piece; a tag's lower-case name in `name`, and whether it ends in "/".
    Kind next(QString& name, bool& closed)
    {
        const qsizetype tag = html_.indexOf(u'<', pos_);
        if (tag != pos_) {
            pos_ = tag < 0 ? html_.size() : tag;
            return Text;
        }
        ++pos_;
        skipSpace();
        if (at(u'!')) {
            ++pos_;
            if (at(u'-') && at(u'-', 1)) {
                const qsizetype end = html_.indexOf(u"-->", pos_ + 2);
                pos_ = end < 0 ? html_.size() : end + 3;
            } else {
                skipPast(u'>');
            }
            return Comment;
        }
        if (at(u'/')) {
            ++pos_;
            name = word().toLower().trimmed();
            skipPast(u'>');
            return EndTag;
        }
        name = word().toLower();
        if (!atEnd() && html_[pos_].isSpace())
            skipAttributes();
        closed = false;
        for (; !atEnd() && html_[pos_] != u'>'; ++pos_)
            closed = closed || html_[pos_] == u'/';
        ++pos_;
        return StartTag;
    }

private:
    bool at(char16_t c, qsizetype ahead = 0) const { return pos_ + ahead < html_.size() && html_[pos_ + ahead] == c; }

    void skipSpace()
    {
        while (!atEnd() && html_[pos_].isSpace())
            ++pos_;
    }

    void skipPast(char16_t c)
    {
        while (!atEnd() && html_[pos_++] != c) {
        }
    }

    QString word()
    {
        QString out;
        if (at(u'"')) {
            ++pos_;
            while (!atEnd() && html_[pos_] != u'"')
                out += html_[pos_++];
            ++pos_;
        } else if (at(u'\'')) {
            // A quote after a backslash does not end the word.
            for (++pos_; !atEnd(); ++pos_) {
                if (html_[pos_] == u'\'' && html_[pos_ - 1] != u'\\') {
                    ++pos_;
                    break;
                }
                out += html_[pos_];
            }
        } else {
            for (; !atEnd(); ++pos_) {
                const QChar c = html_[pos_];
                if (c == u'>' || (c == u'/' && at(u'>', 1)) || c == u'<' || c == u'=' || c.isSpace())
                    break;
                out += c;
            }
        }
        return out;
    }

    void skipAttributes()
    {
        while (!atEnd()) {
            skipSpace();
            if (at(u'>') || at(u'/') || word().isEmpty())
                return;
            skipSpace();
            if (at(u'=')) {
                ++pos_;
                skipSpace();
                word();
            }
        }
    }

    QStringView html_;
    qsizetype pos_ = 0;
};

// The names the parser treats apart, interned first: up to Body those with a rule for their place.
enum Name : int { P, Li, Dd, Dt, Tr, Td, Th, Thead, Tbody, Tfoot, Caption, Body, Dl, Table, Head, Img, Hr, Br, Meta, Link,
                  Html, Blockquote, Style };

// The elements the parser would hold open, deepest last, each marked kept (handed to the parser) or
// left out; those left out all lie above those kept. It follows the parser's rules for where a new
// element goes, except that an inline element does not end before a paragraph: that keeps more open.
class OpenElements {
public:
    OpenElements()
    {
        for (const char* name : {"p", "li", "dd", "dt", "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "body",
                                 "dl", "table", "head", "img", "hr", "br", "meta", "link", "html", "blockquote", "style"})
            idOf(QString::fromLatin1(name));
    }

    int idOf(const QString& name)
    {
        const auto it = ids_.constFind(name);
        if (it != ids_.constEnd())
            return it.value();
        openCount_.push_back(0);
        return ids_.insert(name, int(ids_.size())).value();
    }

    // Whether the start tag reaches the parser; `tag` is where it stands in the page.
    bool start(int name, bool closed, std::pair<qsizetype, qsizetype> tag = {})
    {
        // The parser would hide all that follows a style sheet link, whose sheet is never loaded.
        if (name == Link)
            return false;
        int inserted[2];
        int insertions = 0;
        // A cell outside a row, or a row outside a table, gets the row and table the parser adds.
        if ((name == Td || name == Th) && openCount_[Tr] == 0) {
            inserted[insertions++] = Table;
            inserted[insertions++] = Tr;
        } else if (name == Tr && openCount_[Table] == 0) {
            inserted[insertions++] = Table;
        } else {
            if ((name == P || name == Li) && !open_.empty() && open_.back().name == name)
                pop();
            while (!open_.empty() && !allowedIn(name, open_.back().name))
                pop();
        }
        const bool opens = !closed && name != Img && name != Hr && name != Br && name != Meta;
        // Nothing else of a plain empty element is open: it reaches the parser wherever it stands.
        if (!opens && insertions == 0 && !hasPlacementRule(name))
            return true;
        const bool kept = open_.size() == size_t(keptDepth_) && keptDepth_ + insertions + 1 <= MaxNesting;
        for (int i = 0; i < insertions; ++i)
            push(inserted[i], kept, {});
        if (opens)
            push(name, kept, tag);
        return kept;
    }

    // Whether the text reached lies straight inside a paragraph that only quotes hold.
    bool inPlainParagraph() const
    {
        if (open_.empty() || open_.back().name != P)
            return false;
        return std::all_of(open_.begin(), open_.end() - 1, [](const Open& o) {
            return o.name == Html || o.name == Body || o.name == Blockquote;
        });
    }

    // The start tags, as written in `html`, that open again what holds the text reached.
    QString reopening(QStringView html) const
    {
        QString tags;
        for (const Open& o : open_) {
            if (o.name != Html && o.name != Body)
                tags += html.mid(o.tag.first, o.tag.second);
        }
        return tags;
    }

    // Whether the end tag reaches the parser: it ends the deepest open element of its name, if any.
    bool end(const QString& name)
    {
        const auto it = ids_.constFind(name);
        if (it == ids_.constEnd() || openCount_[it.value()] == 0)
            return true;
        for (;;) {
            const Open last = open_.back();
            pop();
            if (last.name == it.value())
                return last.kept;
        }
    }

private:
    struct Open {
        int name;
        bool kept;
        std::pair<qsizetype, qsizetype> tag; // start and length
    };

    static bool allowedIn(int name, int parent)
    {
        switch (name) {
        case Dd:
            return parent == Dt || parent == Dl;
        case Dt:
            return parent == Dl;
        case Tr:
            return parent == Table || parent == Thead || parent == Tbody || parent == Tfoot;
        case Td:
        case Th:
            return parent == Tr;
        case Thead:
        case Tbody:
        case Tfoot:
        case Caption:
            return parent == Table;
        case Body:
            return parent != Head;
        default:
            return true;
        }
    }

    static bool hasPlacementRule(int name) { return name <= Body; }

    void push(int name, bool kept, std::pair<qsizetype, qsizetype> tag)
    {
        open_.push_back({name, kept, tag});
        ++openCount_[name];
        keptDepth_ += kept;
    }

    void pop()
    {
        --openCount_[open_.back().name];
        keptDepth_ -= open_.back().kept;
        open_.pop_back();
    }

    QHash<QString, int> ids_;
    std::vector<int> openCount_;
    std::vector<Open> open_;
    int keptDepth_ = 0;
};

// The two sides of a cut. The page's text may hold them too: each is looked for next to where it was
// put, the end of the document and the start of the piece.
constexpr char16_t CutEnd = 0xE000;
constexpr char16_t CutStart = 0xE001;

struct Cut {
    qsizetype at; // a tag's '<'
    QString reopening;
};

// Where the page's body is cut into pieces of about `pieceLength`: before a tag straight inside a
// paragraph that only quotes hold, whose halves join again into one, and never where the parser would
// have joined the blanks on either side into one. Nowhere when the body holds a style sheet, which would
// reach only its own piece. `bodyStart` is where the body's text starts.
std::vector<Cut> cutsOf(const QString& html, qsizetype pieceLength, qsizetype& bodyStart)
{
    std::vector<Cut> cuts;
    OpenElements open;
    TagReader reader(html);
    QString name;
    bool closed = false;
    bool blankBefore = false;
    bodyStart = -1;
    qsizetype pieceStart = 0;
    while (!reader.atEnd()) {
        const qsizetype at = reader.position();
        const TagReader::Kind kind = reader.next(name, closed);
        if (kind == TagReader::Text)
            blankBefore = html[reader.position() - 1].isSpace();
        if (kind == TagReader::Text || kind == TagReader::Comment || name.isEmpty())
            continue;
        const int id = open.idOf(name);
        if (kind == TagReader::StartTag && id == Style && bodyStart >= 0)
            return {};
        if (bodyStart >= 0 && at - pieceStart >= pieceLength && open.inPlainParagraph()) {
            const qsizetype after = reader.position();
            const bool blankAfter = after >= html.size() || html[after].isSpace() || html[after] == u'<';
            if (!blankBefore || !blankAfter) {
                cuts.push_back({at, open.reopening(html)});
                pieceStart = at;
            }
        }
        if (kind == TagReader::EndTag) {
            open.end(name);
        } else {
            open.start(id, closed, {at, reader.position() - at});
            if (id == Body && bodyStart < 0)
                pieceStart = bodyStart = reader.position();
        }
    }
    return cuts;
}

// The position of the mark nearest `from` (inside the document), searching by `step`; -1 when none
// lies within a few characters: only empty paragraphs the parser added come between.
int markNear(const QTextDocument& document, int from, int step, char16_t mark)
{
    for (int at = from, seen = 0; at >= 0 && at < document.characterCount() && seen < 16; at += step, ++seen) {
        if (document.characterAt(at) == QChar(mark))
            return at;
    }
    return -1;
}

// Parses a piece on its own and joins its first paragraph to the document's last. False when the
// marks of the cut are not where they were put.
bool appendJoined(QTextDocument& document, const QString& piece)
{
    HtmlImport::ClosedDocument parsed;
    parsed.setHtml(piece);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    const int cutEnd = markNear(document, cursor.position(), -1, CutEnd);
    if (cutEnd < 0)
        return false;
    cursor.insertFragment(QTextDocumentFragment(&parsed));
    const int cutStart = markNear(document, cutEnd + 1, 1, CutStart);
    if (cutStart < 0)
        return false;
    cursor.setPosition(cutEnd);
    cursor.setPosition(cutStart + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    return true;
}

} // namespace

QStringList pieces(const QString& html, qsizetype pieceLength)
{
    qsizetype bodyStart = -1;
    const std::vector<Cut> cuts = cutsOf(html, pieceLength, bodyStart);
    if (cuts.empty())
        return {html};
    QStringList out{html.left(cuts.front().at) + QChar(CutEnd)};
    const QStringView head = QStringView(html).left(bodyStart);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const qsizetype to = i + 1 < cuts.size() ? cuts[i + 1].at : html.size();
        QString piece = head.toString() + cuts[i].reopening + QChar(CutStart);
        piece += QStringView(html).mid(cuts[i].at, to - cuts[i].at);
        if (i + 1 < cuts.size())
            piece += QChar(CutEnd);
        out += piece;
    }
    return out;
}

void setHtmlInPieces(QTextDocument& document, const QString& html, qsizetype pieceLength)
{
    const QStringList parts = pieces(html, pieceLength);
    document.setHtml(parts.front());
    // One edit: a cursor outside one lays its paragraph out again after each change.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    bool joined = true;
    for (qsizetype i = 1; i < parts.size() && joined; ++i)
        joined = appendJoined(document, parts[i]);
    edit.endEditBlock();
    if (!joined)
        document.setHtml(html);
}

QString withNestingCapped(const QString& html)
{
    OpenElements open;
    TagReader reader(html);
    QString out;
    qsizetype copied = 0;
    QString name;
    bool closed = false;
    while (!reader.atEnd()) {
        const qsizetype at = reader.position();
        const TagReader::Kind kind = reader.next(name, closed);
        // A tag without a name never holds anything, nor ends anything.
        const bool named = (kind == TagReader::StartTag || kind == TagReader::EndTag) && !name.isEmpty();
        const bool reaches = !named                         ? true
                             : kind == TagReader::StartTag ? open.start(open.idOf(name), closed)
                                                           : open.end(name);
        if (!reaches) {
            out += QStringView(html).mid(copied, at - copied);
            copied = reader.position();
        }
    }
    if (copied == 0)
        return html;
    out += QStringView(html).mid(copied);
    return out;
}

void limitIndentation(QTextDocument& document, double maxIndent)
{
    const double step = document.indentWidth();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        double listIndent = 0;
        if (QTextList* list = block.textList()) {
            QTextListFormat format = list->format();
            if (format.indent() * step > maxIndent) {
                format.setIndent(int(maxIndent / step));
                list->setFormat(format);
            }
            listIndent = format.indent() * step;
        }
        QTextBlockFormat format = block.blockFormat();
        const double room = std::max(maxIndent - listIndent - format.indent() * step, 0.0);
        if (format.leftMargin() + format.rightMargin() > room) {
            format.setLeftMargin(std::min(format.leftMargin(), room));
            format.setRightMargin(room - format.leftMargin());
            QTextCursor(block).setBlockFormat(format);
        }
    }
}

bool anyFormat(const QTextDocument& document, const std::function<bool(const QTextFormat&)>& test)
{
    const QList<QTextFormat> formats = document.allFormats();
    return std::any_of(formats.begin(), formats.end(), test);
}

void showImagesAsText(QTextDocument& document)
{
    if (!anyFormat(document, [](const QTextFormat& f) { return f.isImageFormat(); }))
        return;
    struct Image {
        int position;
        QString text;
        QTextCharFormat format;
    };
    std::vector<Image> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextCharFormat format = fragment.charFormat();
            const QString alt = format.stringProperty(QTextFormat::ImageAltText);
            for (const int property : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                                       int(QTextFormat::ImageHeight), int(QTextFormat::ImageAltText), int(QTextFormat::ImageTitle)})
                format.clearProperty(property);
            // Equal images side by side share one fragment, one character each.
            for (int i = 0; i < fragment.length(); ++i)
                images.push_back({fragment.position() + i, alt, format});
        }
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->text, it->format);
    }
    cursor.endEditBlock();
}

} // namespace RichTextPage
