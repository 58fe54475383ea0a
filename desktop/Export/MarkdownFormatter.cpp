/*
 * Turns note text into HTML pages, attributed text or plain text in two stages. First, rewrite
 * walks the parser's inline elements, line by line, and hands each one to a writer.
 * writePrintingElement turns them into CommonMark mixed with raw HTML, and dropMarkup strips them.
 * Second, htmlWithMarkdown cleans that text, hides unmatched brackets from cmark, converts it, and
 * restores the brackets. The page builders wrap the fragment in a style sheet built from the
 * current typeface, size preset and colour theme.
 */
#include "Export/MarkdownFormatter.h"

#include "Core.h"
#include "Export/RichTextPage.h"
#include "Log.h"
#include "Styling/MarkdownTextStorage.h"
#include "Themes/Themeset.h"
#include "text/FontFaces.h"
#include "text/HtmlImport.h"
#include "BundleInfo.h"

#include <QFile>
#include <QRegularExpression>

#include <cmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Appends a visible text with its ASCII punctuation backslash-escaped, so that cmark shows it as
// written ("__init__" in a URL stays, instead of turning bold). Only the characters that can open or
// close CommonMark inline syntax are escaped: the rest render the same, and every escape costs cmark a
// text node of its own.
void appendEscaped(QString& out, QStringView text)
{
    // Inside the loop, a QChar at or above 0x80 is never escaped, so the narrowing char cast only
    // ever sees ASCII. For example, "a_b" becomes "a\_b".
    static constexpr std::string_view Punctuation = "\\`*_[]<&";
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && Punctuation.find(char(c.unicode())) != std::string_view::npos)
            out += QLatin1Char('\\');
        out += c;
    }
}

// A C++17 fold expression: each part is appended with +=, left to right, so parts can mix QString,
// QStringView and literals.
template <typename... Parts>
void append(QString& out, const Parts&... parts)
{
    ((out += parts), ...);
}

// <a href="brindlewick://KIND/TAG" class="KIND tag[ strong]">#TAG</a>, the sign dropped from the href.
void appendTagAnchor(QString& out, QStringView kind, QStringView tag)
{
    append(out, u"<a href=\"brindlewick://", kind, u"/", tag.mid(1), u"\" class=\"", kind);
    out += MarkdownFormatter::isStrongTag(tag.toString()) ? u" tag strong\">" : u" tag\">";
    appendEscaped(out, tag);
    out += u"</a>";
}

// <a href="HREF">TEXT</a>
void appendAnchor(QString& out, QStringView scheme, QStringView text)
{
    // The href is the scheme followed by the raw text, unescaped. Only the visible text gets
    // backslash escapes, which cmark would otherwise leave inside the address.
    append(out, u"<a href=\"", scheme, text, u"\">");
    appendEscaped(out, text);
    out += u"</a>";
}

// These are the three characters CommonMark accepts as unordered-list bullets.
bool isCommonMarkBullet(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('-');
}

// Each lone surrogate becomes U+FFFD, so the UTF-8 cmark gets is valid.
QString withoutLoneSurrogates(const QString& text)
{
    // Valid text is returned unchanged, with no copy or scan beyond the check.
    if (QStringView(text).isValidUtf16())
        return text;
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

// cmark keeps a node of some 200 bytes for every "[" it reads, so a note of brackets would cost it
// far more than ordinary text. A "[" with no "]" after it can open nothing: it goes to cmark as a
// stand-in, punctuation like it that the text does not hold in any form, and is put back in the HTML.
class OpenBracketStandIn {
public:
    explicit OpenBracketStandIn(QString& markdown)
    {
        // Every "[" before the last "]" might open a link, so only the ones after it are replaced.
        const qsizetype lastClose = markdown.lastIndexOf(u']');
        // The first candidate that does not appear anywhere in the text is chosen. When all four
        // appear, standIn_ stays 0, nothing is replaced, and restore does nothing.
        for (const char16_t candidate : {u'\u2E28', u'\u2E26', u'\u2E24', u'\u2E22'}) {
            if (!appears(markdown, candidate)) {
                standIn_ = candidate;
                break;
            }
        }
        // With no "]", lastClose is -1 and the scan starts at 0. Otherwise it starts at the "]"
        // itself, which is never a "[".
        for (qsizetype i = std::max<qsizetype>(lastClose, 0); standIn_ && i < markdown.size(); ++i) {
            // An escaped bracket is cmark's own case, left as it is.
            if (markdown[i] == u'[' && (i == 0 || markdown[i - 1] != u'\\'))
                markdown[i] = QChar(standIn_);
        }
    }

    void restore(QString& html) const
    {
        if (!standIn_)
            return;
        html.replace(QChar(standIn_), QLatin1Char('['));
        html.replace(percentEncoded(standIn_), QStringLiteral("%5B"));
    }

private:
    // cmark writes a character of an address as its UTF-8 bytes, each "%XX".
    static QString percentEncoded(char16_t c)
    {
        return QString::fromLatin1(QString(QChar(c)).toUtf8().toPercentEncoding());
    }

    // As itself, as an address writes it, or as a numeric entity cmark would decode.
    static bool appears(const QString& markdown, char16_t c)
    {
        // The hex and decimal forms are searched as bare digits. Any text holding those digits
        // rules the candidate out, even when they are not part of an entity.
        return markdown.contains(QChar(c)) || markdown.contains(percentEncoded(c), Qt::CaseInsensitive) ||
               markdown.contains(QString::number(c, 16), Qt::CaseInsensitive) || markdown.contains(QString::number(c));
    }

    // Stays 0 when no candidate is free, and 0 means no replacement was made.
    char16_t standIn_ = 0;
};

void logCmarkVersionOnce()
{
    // A function-local static is initialized exactly once, even with concurrent calls, so the
    // version is logged only on the first conversion.
    static const bool logged = [] {
        LogInfo("html:cmark %1", cmark_version_string());
        return true;
    }();
    (void)logged;
}

// What the settings make of a page: the typeface, the size S and the typeface's line height at S.
struct PageLook {
    TypefaceID typeface;
    int64_t size;
    double lineHeight;
};

PageLook currentLook()
{
    const Core& core = Core::shared();
    const TypefaceID typeface = core.typeFace();
    // The size comes from the preset and the user's offset, passed through fontSizeForSizePreset,
    // so it is never below 8.
    const auto size = int64_t(MarkdownFormatter::fontSizeForSizePreset(core.typeSize(), core.typeSizeOffset()));
    return {typeface, size, Typeset::lineHeightForTypeface(typeface, size)};
}

QString lineHeight(double multiple, float factor)
{
    // The line height is formatted with one decimal. For example, 1.4 times 1.1 is 1.54, which
    // gives "line-height: 1.5em;".
    return QString::asprintf("line-height: %.1fem;", multiple * double(factor));
}

QString fontFamily(const QString& postScriptName)
{
    return QStringLiteral("font-family: \"%1\";").arg(FontFaces::familyForPostScriptName(postScriptName));
}

QString strikeColorRule(ThemeID theme)
{
    return QStringLiteral(".strike, .strike-text { color: %1 }")
        .arg(MarkdownFormatter::colorToHex(Themeset::symbolColorForTheme(theme)));
}

QString generatorMeta()
{
    return QStringLiteral("<meta name=\"generator\" content=\"Brindlewick %1 (%2)\">")
        .arg(BundleInfo::shortVersion(), BundleInfo::buildNumber());
}

QString codeRule(const PageLook& look)
{
    return QStringLiteral("code {") + fontFamily(Typeset::codeFontNameForTypeface(look.typeface)) +
           lineHeight(look.lineHeight, 1.07f) + QStringLiteral("}");
}

QString printStyleSheet()
{
    QFile file(QStringLiteral(":/print.css"));
    // When the resource cannot be read, the error is logged and an empty sheet is returned, so the
    // page is still built without the print rules.
    if (!file.open(QIODevice::ReadOnly)) {
        LogError("html:print style sheet unreadable");
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Writes what replaces the element (nothing drops it); false leaves it to be copied with the next gap.
bool writePrintingElement(QString& out, QStringView content, InlineElement element)
{
    switch (element) {
    // Curly double quotes become straight ones, so an HTML tag whose attribute quotes were typed
    // as smart quotes still parses.
    case InlineElementHTMLTag:
        for (const QChar c : content)
            out += c == QChar(0x201C) || c == QChar(0x201D) ? QChar(u'"') : c;
        return true;
    // Writing nothing while returning true removes these markers from the output.
    case InlineElementStrikeSymbol:
    case InlineElementAsteriskSymbol:
    case InlineElementUnderscoreSymbol:
    case InlineElementCheckboxBracket:
        return true;
    case InlineElementStrikeText:
        append(out, u"<span class=\"strike\"><span class=\"strike-text\">", content, u"</span></span>");
        return true;
    case InlineElementAsteriskItalicText:
    case InlineElementUnderscoreItalicText:
        append(out, u"<em>", content, u"</em>");
        return true;
    case InlineElementAsteriskBoldText:
    case InlineElementUnderscoreBoldText:
        append(out, u"<strong>", content, u"</strong>");
        return true;
    case InlineElementAsteriskBoldItalicText:
    case InlineElementUnderscoreBoldItalicText:
        append(out, u"<strong><em>", content, u"</em></strong>");
        return true;
    case InlineElementUnorderedListBullet:
        // A bullet that CommonMark already accepts is left to be copied with the gap. Any other
        // bullet character is rewritten as "*".
        if (content.isEmpty() || isCommonMarkBullet(content.front()))
            return false;
        out += QLatin1Char('*');
        return true;
    // The check box becomes a span holding a ballot-box character entity. The htmlWithMarkdown
    // step later finds this span to give the list item its task class.
    case InlineElementCheckboxMarkUncompleted:
        out += u" <span class=\"checkbox uncompleted\">&#x2610;</span> ";
        return true;
    case InlineElementCheckboxMarkCompleted:
        out += u" <span class=\"checkbox completed\">&#x2612;</span> ";
        return true;
    case InlineElementHashtag:
        appendTagAnchor(out, u"hashtag", content);
        return true;
    case InlineElementMention:
        appendTagAnchor(out, u"mention", content);
        return true;
    case InlineElementEmail:
        appendAnchor(out, u"mailto:", content);
        return true;
    case InlineElementURL:
        appendAnchor(out, u"", content);
        return true;
    default:
        return false;
    }
}

// Markers, rules, tags, links and images, list bullets and check boxes go; their text stays.
bool dropMarkup(QString&, QStringView, InlineElement element)
{
    // Returning true with nothing written deletes the element's whole range. Any element type not
    // listed is copied with the gap, along with its text.
    switch (element) {
    case InlineElementRuleLine:
    case InlineElementRuleSymbol:
    case InlineElementHeadingOpenSymbol:
    case InlineElementHeadingCloseSymbol:
    case InlineElementQuoteSymbol:
    case InlineElementHTMLTag:
    case InlineElementStrikeSymbol:
    case InlineElementAutolinkSymbol:
    case InlineElementInlineLink:
    case InlineElementInlineImage:
    case InlineElementReferenceLink:
    case InlineElementReferenceImage:
    case InlineElementAsteriskSymbol:
    case InlineElementUnderscoreSymbol:
    case InlineElementUnorderedListBullet:
    case InlineElementOrderedListDelimiter:
    case InlineElementOrderedListNumber:
    case InlineElementCheckboxBracket:
    case InlineElementCheckboxMarkUncompleted:
    case InlineElementCheckboxMarkCompleted:
        return true;
    default:
        return false;
    }
}

} // namespace

// Runs both stages: the note is rewritten into CommonMark with inline HTML, and the result is
// converted by cmark.
QString MarkdownFormatter::htmlWithMarkdownText(const QString& text)
{
    MarkdownFormatter formatter;
    return formatter.htmlWithMarkdown(formatter.markdownForPrintingWithText(text));
}

QString MarkdownFormatter::htmlForPrintingWithMarkdownText(const QString& text)
{
    // Printing uses a fixed 16px size and fixed link colour, and passes theme 0 for the strike
    // colour, so the output does not depend on the user's theme.
    const PageLook look = currentLook();
    QString page = QStringLiteral("<html><head><meta charset=\"UTF-8\">") + generatorMeta();
    page += QStringLiteral("<style type=\"text/css\">body {") + lineHeight(look.lineHeight, 1.1f) +
            fontFamily(Typeset::regularFontNameForTypeface(look.typeface)) + QStringLiteral("font-size: 16px;}");
    page += codeRule(look);
    page += QStringLiteral(".tag, a {color: #0099ff}") + strikeColorRule(0) + printStyleSheet();
    page += QStringLiteral("</style></head><body>") + htmlWithMarkdownText(text) + QStringLiteral("</body></html>");
    return page;
}

QString MarkdownFormatter::htmlForViewingWithMarkdownText(const QString& text, int64_t caret)
{
    const PageLook look = currentLook();
    const ThemeID theme = Core::shared().colorTheme();
    const QString background = colorToHex(Themeset::backgroundColorForTheme(theme));
    const QString textColor = colorToHex(Themeset::textColorForTheme(theme));
    QString page = QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                  "<meta charset=\"UTF-8\">") +
                   generatorMeta();
    page += QStringLiteral("<style type=\"text/css\">body {") + fontFamily(Typeset::regularFontNameForTypeface(look.typeface)) +
            QStringLiteral("}") + codeRule(look) + printStyleSheet();
    // The background, text, rule, heading, link and strike colours all come from the current
    // colour theme.
    page += QStringLiteral("html,body {background: %1;color: %2;}").arg(background, textColor);
    page += QStringLiteral("ul > li .checkbox {background: %1; %2}")
                .arg(background, look.typeface == 1 ? QStringLiteral("margin-top: -.4em;") : QStringLiteral("margin-top: -.15em;"));
    page += QStringLiteral("hr { border-color: %1 }").arg(colorToHex(Themeset::symbolColorForTheme(theme)));
    page += QStringLiteral("blockquote cite,blockquote p,h1,h2,h3,h4,h5,h6 {color: %1;}body {font-size: 16px;}").arg(textColor);
    page += QStringLiteral(".tag, a {color: %1}").arg(colorToHex(Themeset::listColorForTheme(theme))) + strikeColorRule(theme);
    page += QStringLiteral("</style></head><body>");
    // A caret of InlineNotFound or below 1 gets no marker and no scroll script.
    if (caret == InlineNotFound || caret < 1) {
        page += htmlWithMarkdownText(text);
    } else {
        // Near a line break the marker goes before the line's last character, where cmark keeps it
        // inside the line's own element; a caret past the end marks the end.
        const QChar marker(0x200B);
        // Any markers already in the text are removed first, so the replace below finds only the
        // one inserted here. The caret is measured against this cleaned text.
        QString marked = QString(text).remove(marker);
        const int64_t length = marked.size();
        const int64_t from = std::min(std::max<int64_t>(caret - 5, 0), length);
        const int64_t to = std::min(caret + 5, length);
        const qsizetype lineFeed = QStringView(marked).mid(from, to - from).indexOf(QLatin1Char('\n'));
        // For example, with a caret of 20 and length 100, the window is 15 to 25. If a line feed
        // sits at offset 3 of the window (position 18), the marker goes at 17. With no line feed
        // in the window, it goes at the caret, capped at the length.
        marked.insert(lineFeed < 0 ? std::min(caret, length) : std::max<int64_t>(from + lineFeed - 1, 0), marker);
        // After conversion, the marker is replaced by an empty element with an id, and the script
        // below scrolls to that element.
        page += htmlWithMarkdownText(marked).replace(marker, QStringLiteral("<b id=\"kt9vrstart\"></b>"));
        page += QStringLiteral("<script>window.scrollTo(0, document.getElementById('kt9vrstart').getBoundingClientRect().top);</script>");
    }
    page += QStringLiteral("</body></html>");
    return page;
}

AttributedString MarkdownFormatter::attributedStringWithMarkdownText(const QString& text)
{
    const PageLook look = currentLook();
    const auto rule = [](const QString& selector, const QString& postScriptName) {
        return selector + QStringLiteral(" { ") + fontFamily(postScriptName) + QStringLiteral("}\n");
    };
    QString page = QStringLiteral("<html><head><style>body {") + lineHeight(look.lineHeight, 1.1f) +
                   QStringLiteral("\n") + fontFamily(Typeset::regularFontNameForTypeface(look.typeface)) +
                   QStringLiteral("\nfont-size: %1px;\n}").arg(look.size);
    page += QStringLiteral("code {") + fontFamily(Typeset::codeFontNameForTypeface(look.typeface)) +
            QStringLiteral("\n") + lineHeight(look.lineHeight, 1.07f) + QStringLiteral("\n}");
    page += QStringLiteral("h1,h2,h3,h4 {font-weight: 500}");
    // The bold, italic and bold-italic typefaces are named explicitly, so the import picks those
    // font files rather than deriving styles from the regular face.
    page += rule(QStringLiteral("strong"), Typeset::boldFontNameForTypeface(look.typeface));
    page += rule(QStringLiteral("em"), Typeset::italicFontNameForTypeface(look.typeface));
    page += rule(QStringLiteral("strong em, em strong"), Typeset::boldItalicFontNameForTypeface(look.typeface));
    page += QStringLiteral(".strike { text-decoration:line-through; }") + strikeColorRule(0);
    page += QStringLiteral("</style></head><body>") + htmlWithMarkdownText(text) + QStringLiteral("</body></html>");
    // The page goes through RichTextPage::withNestingCapped before being imported.
    return HtmlImport::attributedStringWithHTML(RichTextPage::withNestingCapped(page));
}

QString MarkdownFormatter::plainTextWithMarkdownText(const QString& text)
{
    return MarkdownFormatter().plainTextWithText(text);
}

QString MarkdownFormatter::colorToHex(const std::optional<Color>& color)
{
    if (!color)
        return {};
    // A component is scaled to 0 to 255, rounded, and clamped. For example, 0.5 gives 127.5, which
    // rounds to 128, or "80". Values outside 0 to 1 are clamped to 00 or ff.
    const auto byte = [](double component) {
        return std::clamp(int(std::lround(float(component) * 255.0f)), 0, 255);
    };
    return QString::asprintf("#%02x%02x%02x", byte(color->red), byte(color->green), byte(color->blue));
}

double MarkdownFormatter::fontSizeForSizePreset(SizePreset preset, int64_t offset)
{
    const int64_t size = Typeset::fontSizeForSizePreset(preset) + offset - 4;
    // Four points below the preset's size, with a floor of 8. For example, a preset of 16 with
    // offset 0 gives 12, and a preset of 12 with offset -1 gives 7, which becomes 8.
    return double(size >= 9 ? size : 8);
}

bool MarkdownFormatter::isStrongTag(const QString& tag)
{
    return MarkdownTextStorage::isStrongTag(tag);
}

QString MarkdownFormatter::markdownForPrintingWithText(const QString& text)
{
    return rewrite(text, writePrintingElement);
}

QString MarkdownFormatter::plainTextWithText(const QString& text)
{
    static const QRegularExpression leadingBlanks(QStringLiteral("^[ \t]+"), QRegularExpression::MultilineOption);
    // MultilineOption makes "^" match at every line start, so the spaces and tabs left before each
    // line's text are removed. This includes the indentation before a dropped bullet.
    return rewrite(text, dropMarkup).remove(leadingBlanks);
}

QString MarkdownFormatter::rewrite(const QString& text, ElementWriter write)
{
    QString out;
    // The reservation anticipates output larger than the input, since tags and HTML wrappers
    // lengthen it.
    out.reserve(text.size() * 2);
    QString written;
    int64_t cursor = 0;
    // An element left as it is copies nothing yet: the reader reports the underscores inside an
    // address before the address, whose text would otherwise be copied twice.
    const InlineCallback element = [&](const InlineRange& range, InlineElement type) {
        // written is scratch space reused by every element. It is cleared first, so the output of
        // a rejected element never leaks into the next one.
        written.truncate(0);
        if (!write(written, QStringView(text).mid(range.location, range.length), type))
            return;
        // The untouched text between the last replaced element and this one is copied as it
        // stands.
        if (range.location > cursor) {
            out += QStringView(text).mid(cursor, range.location - cursor);
            cursor = range.location;
        }
        out += written;
        // Taking the maximum keeps the cursor from moving back when an element ends before a
        // longer one already written.
        cursor = std::max(cursor, range.end());
    };
    // Each line the paragraph enumeration yields is parsed for block and inline elements, which
    // feed the same callback in order.
    parser_.enumerateParagraph(text, {0, text.size()}, [&](const InlineRange& line, bool*) {
        parser_.parseBlockAndInline(text, line, element);
    });
    // Whatever follows the last replaced element is copied unchanged.
    if (cursor < text.size())
        out += QStringView(text).mid(cursor);
    return out;
}

QString MarkdownFormatter::htmlWithMarkdown(const QString& markdown)
{
    logCmarkVersionOnce();
    QString text = withoutLoneSurrogates(markdown);
    // Everything from the first NUL character onward is cut off before conversion.
    text.truncate(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
    const OpenBracketStandIn standIn(text);
    const QByteArray bytes = text.toUtf8();
    // CMARK_OPT_UNSAFE keeps raw HTML in the output. Without it, cmark replaces the anchors and
    // spans written earlier, and cmark allocates the string the caller must free.
    char* html = cmark_markdown_to_html(bytes.constData(), size_t(bytes.size()), CMARK_OPT_UNSAFE);
    QString fragment = QString::fromUtf8(html);
    std::free(html);
    standIn.restore(fragment);
    // List items whose content begins with a check-box span get the "task" class, so the style
    // sheets can style task lists.
    return fragment.replace(QStringLiteral("<li><span class=\"checkbox"),
                            QStringLiteral("<li class=\"task\"><span class=\"checkbox"));
}
