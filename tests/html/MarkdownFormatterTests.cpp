/*
 * Tests for the Markdown formatter. They cover the pre-pass that turns the app's extension syntax
 * into CommonMark plus inline HTML, the HTML fragments built from a note, and the printing and
 * viewing pages whose style rules come from the settings' theme, typeface and size. They also
 * cover the plain-text and attributed-string outputs. Settings live in the Core::shared()
 * singleton, so tests that change them either restore them through the Typeface guard or reset the
 * color theme at the end; later tests read the same state. Bracket cases are checked against
 * cmark's own output, and the memory test reads Linux /proc counters.
 */
#include "Export/MarkdownFormatter.h"

#include "BundleInfo.h"
#include "Core.h"
#include "Themes/Themeset.h"
#include "text/FontFaces.h"

#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmark.h>

#include <cstdlib>
#include <malloc.h>

// gtest looks up a PrintTo overload for the argument's type, so failed QString expectations print
// as quoted UTF-8 text instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// One table row: name is streamed into the failure message so a failing row can be told apart from
// the rest of its loop.
struct Case {
    const char* name;
    QString input;
    QString expected;
};

// Sets the settings' typeface for one test and restores it.
class Typeface {
public:
    // The current typeface is saved before it is changed. The destructor restores it even when an
    // ASSERT leaves the test early, so no later test inherits this one's typeface.
    explicit Typeface(TypefaceID typeface) : saved_(Core::shared().typeFace()) { Core::shared().setTypeFace(typeface); }
    ~Typeface() { Core::shared().setTypeFace(saved_); }

private:
    TypefaceID saved_;
};

QString html(const QString& text)
{
    return MarkdownFormatter::htmlWithMarkdownText(text);
}

} // namespace

// The pre-pass output is still Markdown for cmark. Emphasis and strike become HTML tags, the "•"
// bullet becomes "*", typographic quotes inside a tag become straight ones, and the CommonMark
// bullets "+" and "-", headings, code spans and links come out byte for byte.
TEST(MarkdownFormatter, PrePassRewritesOnlyTheExtensions)
{
    const Case cases[] = {
        {"emphasis and strike", "**bold** and ~~gone~~",
         "<strong>bold</strong> and <span class=\"strike\"><span class=\"strike-text\">gone</span></span>"},
        {"italic and bold italic", "*a* _b_ ***c***", "<em>a</em> <em>b</em> <strong><em>c</em></strong>"},
        {"other bullet becomes *, the CommonMark ones stay", "\u2022 a\n* b\n+ c\n- d", "* a\n* b\n+ c\n- d"},
        {"typographic quotes in a tag", "<a href=\u201Chttp://x\u201D>x</a>", "<a href=\"http://x\">x</a>"},
        {"headings, code and links untouched", "# T\n\n`a*b*`\n\n[l](http://x)", "# T\n\n`a*b*`\n\n[l](http://x)"},
    };
    MarkdownFormatter formatter;
    for (const Case& c : cases)
        EXPECT_EQ(formatter.markdownForPrintingWithText(c.input), c.expected) << c.name;
}

// Hashtags spelled all in capitals get the extra "strong" class, while digits alone are no tag. A
// NUL ends the text, a lone surrogate becomes U+FFFD, raw HTML is not escaped, and an empty note
// yields an empty string.
TEST(MarkdownFormatter, FragmentGoldens)
{
    const Case cases[] = {
        {"strong hashtag", "#TODO", "<p><a href=\"brindlewick://hashtag/TODO\" class=\"hashtag tag strong\">#TODO</a></p>\n"},
        {"lower-case hashtag", "#todo", "<p><a href=\"brindlewick://hashtag/todo\" class=\"hashtag tag\">#todo</a></p>\n"},
        {"mixed-case hashtag", "#ToDo", "<p><a href=\"brindlewick://hashtag/ToDo\" class=\"hashtag tag\">#ToDo</a></p>\n"},
        {"digits are no tag", "#2015", "<p>#2015</p>\n"},
        {"mention", "@team", "<p><a href=\"brindlewick://mention/team\" class=\"mention tag\">@team</a></p>\n"},
        {"e-mail", "write to a_b@x.org", "<p>write to <a href=\"mailto:a_b@x.org\">a_b@x.org</a></p>\n"},
        {"underscores in an address", "a_b_c@x.org", "<p><a href=\"mailto:a_b_c@x.org\">a_b_c@x.org</a></p>\n"},
        {"URL", "see https://x.org/a?b=1", "<p>see <a href=\"https://x.org/a?b=1\">https://x.org/a?b=1</a></p>\n"},
        {"URL text is not emphasis", "http://x/__init__", "<p><a href=\"http://x/__init__\">http://x/__init__</a></p>\n"},
        {"text after NUL is dropped", QStringLiteral("a\n%1**b**").arg(QChar(0)), "<p>a</p>\n"},
        {"lone surrogate", QStringLiteral("x%1y").arg(QChar(0xD800)), "<p>x\uFFFDy</p>\n"},
        {"raw HTML passes", "<script>alert(1)</script>", "<script>alert(1)</script>\n"},
        {"empty note", "", ""},
        // Four blanks before the box become five, which is indented code: a known limit.
        {"deep check box is code", "-    [ ] x",
         "<ul>\n<li>\n<pre><code>&lt;span class=&quot;checkbox uncompleted&quot;&gt;&amp;#x2610;&lt;/span&gt;  x\n"
         "</code></pre>\n</li>\n</ul>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html(c.input), c.expected) << c.name;
}

// The "task" class on the li is only expected in a tight list. In a loose list cmark wraps each
// item in a paragraph, so the check box span still appears, but inside a p and with no task class
// anywhere.
TEST(MarkdownFormatter, TaskItemsOnlyInTightLists)
{
    const QString tight = html("- [ ] buy milk\n- [x] call\n");
    EXPECT_TRUE(tight.contains("<li class=\"task\"><span class=\"checkbox uncompleted\">\u2610</span>")) << tight.toStdString();
    EXPECT_TRUE(tight.contains("<li class=\"task\"><span class=\"checkbox completed\">\u2612</span>")) << tight.toStdString();

    const QString loose = html("- [ ] buy milk\n\n- [x] call\n");
    EXPECT_TRUE(loose.contains("<li>\n<p><span class=\"checkbox uncompleted\">")) << loose.toStdString();
    EXPECT_FALSE(loose.contains("task")) << loose.toStdString();
}

TEST(MarkdownFormatter, HugeAndDeepNotesFinish)
{
    // Each repeat is 27 characters, so the line is 27 × 40960 = 1,105,920 characters. Output
    // longer than input shows the run finished and the links and tags were expanded.
    const QString line = QStringLiteral("word **b** #tag http://x/y ").repeated(40 * 1024);
    EXPECT_GT(html(line).size(), line.size());

    // Ten thousand nested quote markers must still reach the innermost paragraph.
    const QString deep = QStringLiteral("> ").repeated(10000) + QStringLiteral("x");
    EXPECT_TRUE(html(deep).contains("<p>x</p>"));
}

// Preset 0 gives 16 and preset 3 gives 12, and the offset is added to that. The result never drops
// below 8 ({0, -30} gives 8), and an unknown preset such as 42 falls back to preset 0's 16.
TEST(MarkdownFormatter, FontSizeForSizePreset)
{
    const struct {
        SizePreset preset;
        int64_t offset;
        double size;
    } cases[] = {{0, 0, 16}, {3, 0, 12}, {3, -3, 9}, {3, -4, 8}, {0, -30, 8}, {6, 2, 26}, {42, 0, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownFormatter::fontSizeForSizePreset(c.preset, c.offset), c.size) << c.preset << " " << c.offset;
}

TEST(MarkdownFormatter, ColorToHex)
{
    // Components are scaled by 255 and rounded: 0.6 → 153 = 0x99, 0.5 → 127.5 → 0x80 and 0.25 →
    // 63.75 → 0x40. The fourth, alpha component is left out of the string.
    EXPECT_EQ(MarkdownFormatter::colorToHex(Color{1, 0.6, 0}), "#ff9900");
    EXPECT_EQ(MarkdownFormatter::colorToHex(Color{0.5, 0.25, 1, 0.1}), "#8040ff");
    // Components outside 0–1 are clamped: 1.5 gives ff and -0.2 gives 00.
    EXPECT_EQ(MarkdownFormatter::colorToHex(Color{1.5, -0.2, 0}), "#ff0000");
    // A missing color gives a null QString, not an empty one, so callers can tell "no color"
    // apart.
    EXPECT_TRUE(MarkdownFormatter::colorToHex(std::nullopt).isNull());
}

TEST(MarkdownFormatter, PrintingPageFollowsTheTypefaceWithInstalledFamilies)
{
    const struct {
        TypefaceID typeface;
        const char* body;
        const char* code;
    } cases[] = {{0, "1.5em", "1.5em"}, {1, "1.8em", "1.7em"}, {2, "2.0em", "1.9em"}};
    // Capture groups: 1 is the body line height, 2 the body family, 3 the code family and 4 the
    // code line height.
    const QRegularExpression rules(
        R"re(body \{line-height: ([0-9.]+em);font-family: "([^"]+)";.*code \{font-family: "([^"]+)";line-height: ([0-9.]+em);)re");
    for (const auto& c : cases) {
        Typeface typeface(c.typeface);
        const QRegularExpressionMatch match = rules.match(MarkdownFormatter::htmlForPrintingWithMarkdownText("x"));
        ASSERT_TRUE(match.hasMatch()) << c.typeface;
        EXPECT_EQ(match.captured(1), c.body) << c.typeface;
        EXPECT_EQ(match.captured(4), c.code) << c.typeface;
        // Groups 2 and 3 are the two family names, and each must be installed, or the printed page
        // would fall back to another font.
        for (const int family : {2, 3})
            EXPECT_TRUE(QFontDatabase::hasFamily(match.captured(family))) << match.captured(family).toStdString();
    }
}

// The page must begin with the charset and generator meta tags, carry the print style sheet
// (recognised by its li.task rule) and end with an empty body for an empty note.
TEST(MarkdownFormatter, PrintingPageFrame)
{
    const QString page = MarkdownFormatter::htmlForPrintingWithMarkdownText("");
    EXPECT_TRUE(page.startsWith(QStringLiteral("<html><head><meta charset=\"UTF-8\"><meta name=\"generator\" "
                                               "content=\"Brindlewick %1 (%2)\">")
                                    .arg(BundleInfo::shortVersion(), BundleInfo::buildNumber())));
    EXPECT_FALSE(BundleInfo::shortVersion().isEmpty());
    EXPECT_TRUE(page.contains("li.task")) << "the print style sheet is missing";
    EXPECT_TRUE(page.endsWith("</style></head><body></body></html>"));

    // Built on the file queue by the export and print commands: the same page as on the main thread.
    QString onFileQueue;
    // onFileQueue is captured by reference, so this relies on sync returning only after the block
    // has run on the queue.
    Core::shared().fileQueue()->sync([&] { onFileQueue = MarkdownFormatter::htmlForPrintingWithMarkdownText(""); });
    EXPECT_EQ(onFileQueue, page);
}

// "**b** c" loses its markup and becomes "b c". Index 0 is in the bold run, at typeface 0's bold
// font, size 16 and line height 1.5, and index 2 is the regular "c".
TEST(MarkdownFormatter, AttributedStringIsStyledByThePage)
{
    Typeface typeface(0);
    const AttributedString text = MarkdownFormatter::attributedStringWithMarkdownText("**b** c");
    ASSERT_EQ(text.string(), "b c");
    const TextAttributes& bold = text.attributesAtIndex(0);
    ASSERT_TRUE(bold.font && bold.paragraphStyle);
    EXPECT_EQ(*bold.font, (Font{Typeset::boldFontNameForTypeface(0), 16}));
    EXPECT_DOUBLE_EQ(bold.paragraphStyle->lineHeightMultiple, 1.5);
    EXPECT_EQ(text.attributesAtIndex(2).font->postScriptName, Typeset::regularFontNameForTypeface(0));
}

// Theme, typeface, size and offset are all pinned to 0 so every value in the golden is fixed. The
// embedded print.css is spliced in as %3 between the code rule and the theme rules.
TEST(MarkdownFormatter, ViewingPageGolden)
{
    Typeface typeface(0);
    Core::shared().setColorTheme(0);
    Core::shared().setTypeSize(0);
    Core::shared().setTypeSizeOffset(0);
    QFile styleSheet(QStringLiteral(":/print.css"));
    ASSERT_TRUE(styleSheet.open(QIODevice::ReadOnly));
    // Caret 12 lies five characters after the line feed at index 7, so the marker goes one before
    // that feed, at index 6. That puts it between "Titl" and "e" in the heading.
    const QString note = QStringLiteral("# Title\nSome **bold** text\n- [ ] task");
    const QString expected =
        QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<meta charset=\"UTF-8\"><meta name=\"generator\" content=\"Brindlewick %1 (%2)\">"
                       "<style type=\"text/css\">body {font-family: \"Lato\";}"
                       "code {font-family: \"DejaVu Sans Mono\";line-height: 1.5em;}%3"
                       "html,body {background: #fbfbfb;color: #464646;}"
                       "ul > li .checkbox {background: #fbfbfb; margin-top: -.15em;}"
                       "hr { border-color: #95a5a6 }"
                       "blockquote cite,blockquote p,h1,h2,h3,h4,h5,h6 {color: #464646;}"
                       "body {font-size: 16px;}"
                       ".tag, a {color: #12b0cc}.strike, .strike-text { color: #95a5a6 }"
                       "</style></head><body>"
                       "<h1>Titl<b id=\"kt9vrstart\"></b>e</h1>\n<p>Some <strong>bold</strong> text</p>\n"
                       "<ul>\n<li class=\"task\"><span class=\"checkbox uncompleted\">\u2610</span>  task</li>\n</ul>\n"
                       "<script>window.scrollTo(0, document.getElementById('kt9vrstart').getBoundingClientRect().top);</script>"
                       "</body></html>")
            .arg(BundleInfo::shortVersion(), BundleInfo::buildNumber(), QString::fromUtf8(styleSheet.readAll()));
    // Comparing std::string copies makes gtest print both long pages in full when they differ.
    EXPECT_EQ(MarkdownFormatter::htmlForViewingWithMarkdownText(note, 12).toStdString(), expected.toStdString());
}

// Caret -1, 0 or InlineNotFound gives no marker and no script. The body is then exactly the plain
// fragment.
TEST(MarkdownFormatter, ViewingPageCaretMarker)
{
    const QString marker = QStringLiteral("<b id=\"kt9vrstart\"></b>");
    // In this note the line feeds are at 10 and 27. Caret 14 (4 after index 10) and caret 7 (3
    // before it) both put the marker at 9. Caret 20 has no feed within 5, so the marker sits at
    // 20, after "second li".
    const QString note = QStringLiteral("first line\nsecond line here\nthird");
    const struct {
        const char* name;
        QString text;
        int64_t caret;
        QString body; // the fragment with the marker, or empty for none
    } cases[] = {
        {"no caret", note, -1, {}},
        {"caret at the start", note, 0, {}},
        {"not found", note, InlineNotFound, {}},
        {"line feed within 5 before: one before it", note, 14, "<p>first lin" + marker + "e\nsecond line here\nthird</p>\n"},
        {"line feed within 5 after", note, 7, "<p>first lin" + marker + "e\nsecond line here\nthird</p>\n"},
        {"no line feed near: at the caret", note, 20, "<p>first line\nsecond li" + marker + "ne here\nthird</p>\n"},
        {"line feed first: at the start", QStringLiteral("\nabcdefgh"), 3, "<p>" + marker + "\nabcdefgh</p>\n"},
        {"past the end: at the end", note, 999, "<p>first line\nsecond line here\nthird" + marker + "</p>\n"},
        {"earlier zero-width spaces are dropped", QStringLiteral("ab\u200Bcdefghij"), 4, "<p>abcd" + marker + "efghij</p>\n"},
    };
    const QString script = QStringLiteral("<script>window.scrollTo(0, document.getElementById('kt9vrstart')"
                                          ".getBoundingClientRect().top);</script>");
    for (const auto& c : cases) {
        const QString page = MarkdownFormatter::htmlForViewingWithMarkdownText(c.text, c.caret);
        // This keeps only what lies between "<body>" and the closing "</body></html>", which is
        // the fragment plus, when a marker is placed, the scroll script.
        const QString body = page.section(QStringLiteral("<body>"), 1).chopped(int(QStringLiteral("</body></html>").size()));
        if (c.body.isEmpty())
            EXPECT_EQ(body.toStdString(), html(c.text).toStdString()) << c.name;
        else
            EXPECT_EQ(body.toStdString(), (c.body + script).toStdString()) << c.name;
    }
}

// The checkbox margin follows the typeface, with -.4em only for typeface 1. The background, text
// and link colors follow the theme, found here by its resource name.
TEST(MarkdownFormatter, ViewingPageFollowsThemeAndTypeface)
{
    const struct {
        TypefaceID typeface;
        const char* theme;
        const char* checkboxMargin;
    } cases[] = {{0, "night", "margin-top: -.15em;"}, {1, "sepia", "margin-top: -.4em;"}, {2, "whiterose", "margin-top: -.15em;"}};
    for (const auto& c : cases) {
        Typeface typeface(c.typeface);
        ThemeID theme = 0;
        // This is a linear scan over all themes. If no theme has that name, theme stays 0.
        for (int64_t i = 0; i < Themeset::numberOfThemes(); ++i) {
            if (Themeset::resourceNameForTheme(Themeset::themeAtIndex(i)) == QLatin1String(c.theme))
                theme = Themeset::themeAtIndex(i);
        }
        Core::shared().setColorTheme(theme);
        const QString page = MarkdownFormatter::htmlForViewingWithMarkdownText("x", 1);
        const QString background = MarkdownFormatter::colorToHex(Themeset::backgroundColorForTheme(theme));
        EXPECT_TRUE(page.contains("html,body {background: " + background + ";color: " +
                                  MarkdownFormatter::colorToHex(Themeset::textColorForTheme(theme)) + ";}"))
            << c.theme;
        EXPECT_TRUE(page.contains("ul > li .checkbox {background: " + background + "; " + c.checkboxMargin + "}")) << c.theme;
        EXPECT_TRUE(page.contains(".tag, a {color: " + MarkdownFormatter::colorToHex(Themeset::listColorForTheme(theme)) + "}"))
            << c.theme;
    }
    // The color theme is not guarded like the typeface, so it is reset by hand for later tests.
    Core::shared().setColorTheme(0);
}

// Plain text drops heading, rule, quote, list and emphasis markers along with leading blanks and
// tabs. Links and images vanish with their text, but an autolink keeps its address, and tags,
// mentions, code spans and bare addresses stay as typed.
TEST(MarkdownFormatter, PlainTextDropsMarkup)
{
    const Case cases[] = {
        {"headings and rules", "# Title #\n\n---\nafter", "Title \n\n\nafter"},
        {"emphasis and strike", "**bold** _it_ ~~gone~~", "bold it gone"},
        {"quotes and nested lists lose markers and indent", "> quoted\n  - item\n    1. first", "quoted\nitem\nfirst"},
        {"check boxes", "- [ ] open\n- [x] done", "open\ndone"},
        {"links and images go whole", "see [here](http://x) and ![pic](a.png) <b>b</b>", "see  and  b"},
        {"autolink keeps its address", "<http://x.org/a>", "http://x.org/a"},
        {"tags, mentions, code and bare addresses stay", "#tag @you `a*b*` me@x.org", "#tag @you `a*b*` me@x.org"},
        {"tabs and blanks before a line", "\t  indented\nkeeps  inner  blanks", "indented\nkeeps  inner  blanks"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownFormatter::plainTextWithMarkdownText(c.input).toStdString(), c.expected.toStdString()) << c.name;
}

// Notes with "[" that opens no link must render exactly as cmark renders them. CMARK_OPT_UNSAFE is
// passed so raw HTML passes through in both.
TEST(MarkdownFormatter, BracketsThatOpenNothingRenderAsCmarkRendersThem)
{
    const char* const notes[] = {
        "[[[[ plain",
        "x*[y* z [",
        "<http://a.example/x[y> [",
        "[a](http://x.example/y[z) and [",
        "`code [` [",
        "<span title=\"[\" data-x=[>t</span> [",
        "```[lang\ncode [\n```\n[",
        "![ alt",
        "\\[ escaped [",
        "\\\\[ escaped backslash",
        "&#x2e28; &#11816; [",
        "\u2E28 %E2%B8%A6 \u2E24 [",
        "[label]: http://x.example\n\n[label] [",
        "a [\n- [ b\n> [ c",
    };
    for (const char* note : notes) {
        const QByteArray bytes(note);
        // cmark returns a malloc'd C string, which is why it is released with std::free below and
        // not delete.
        char* expected = cmark_markdown_to_html(bytes.constData(), size_t(bytes.size()), CMARK_OPT_UNSAFE);
        EXPECT_EQ(MarkdownFormatter().htmlWithMarkdown(QString::fromUtf8(bytes)), QString::fromUtf8(expected)) << note;
        std::free(expected);
    }
}

TEST(MarkdownFormatter, BracketsCostNoMoreThanText)
{
    // This returns the peak resident size reached while formatting, minus the resident size just
    // before, in kB.
    const auto peakGrowthKB = [](const QString& markdown) {
        const auto statusKB = [](const char* field) {
            QFile status(QStringLiteral("/proc/self/status"));
            status.open(QIODevice::ReadOnly);
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith(field))
                    return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
            return 0LL;
        };
        // Memory freed by the case before goes back first, or it would hide this one's growth.
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM), so the peak read
        // afterwards belongs to this call alone.
        EXPECT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
        clear.close();
        const long long before = statusKB("VmRSS:");
        EXPECT_FALSE(MarkdownFormatter().htmlWithMarkdown(markdown).isEmpty());
        return statusKB("VmHWM:") - before;
    };
    // What cmark and the strings around it hold for two megabytes: cmark alone kept a node of some
    // 200 bytes for each bracket.
    constexpr int Size = 2 << 20;
    const struct {
        const char* name;
        QString markdown;
    } notes[] = {
        {"brackets", QString(Size, u'[')},
        {"brackets and words", QStringLiteral("a[").repeated(Size / 2)},
        {"brackets after a link", QStringLiteral("[a](b) ") + QString(Size, u'[')},
    };
    for (const auto& n : notes)
        EXPECT_LT(peakGrowthKB(n.markdown), 40LL * Size / 1024) << n.name;
}
