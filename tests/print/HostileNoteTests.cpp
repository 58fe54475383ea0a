/*
 * Checks that each way a note leaves the application as a file (HTML export, PDF export, plain
 * print and formatted print) finishes within a time limit on deeply nested or very long input, and
 * opens no file or web address the note names. FolderWatch and SilentPort record any such access,
 * and the modes table drives every writer through one signature. PdfText reads back where words
 * landed on the page. The smaller tests pin down the steps this relies on: RichTextPage capping
 * nesting and parsing HTML in pieces, PagePrinter splitting long paragraphs and breaking long
 * words, and images turned into their alt text in a single edit.
 */
#include "Export/ExportCommands.h"
#include "Export/MarkdownFormatter.h"
#include "Export/PagePrinter.h"
#include "Export/PrintingTextView.h"
#include "Export/PrintingWebView.h"
#include "Export/RichTextPage.h"
#include "PdfText.h"

#include "Dispatch.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Tells whether anything opened or read a file in a folder since it was set up.
class FolderWatch {
public:
    // The descriptor is non-blocking so touched() returns at once on an empty queue. The watch
    // reports opens and reads of entries directly inside the folder, counting only from this
    // moment.
    explicit FolderWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK))
    {
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS), 0);
    }
    ~FolderWatch() { close(fd_); }

    bool touched() const
    {
        char events[4096];
        // An empty queue makes the non-blocking read return -1, so any positive count means at
        // least one open or read happened. Each call drains up to one buffer of events.
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// A TCP port on the loopback that answers nobody: a connection made to it waits in its backlog.
class SilentPort {
public:
    SilentPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0))
    {
        // Value-initialisation leaves the port at 0, which tells bind to pick a free port;
        // getsockname then reads back the port that was chosen.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        // The socket listens but nothing ever accepts, so a client's connection completes yet no
        // reply ever comes back.
        EXPECT_EQ(listen(fd_, 16), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd_); }

    int port() const { return port_; }
    bool called() const
    {
        // Because the socket is non-blocking, accept returns -1 at once when nobody has connected.
        // A pending connection is taken and closed, so each call reports only connections that
        // arrived since the previous call.
        const int connection = accept(fd_, nullptr, nullptr);
        if (connection >= 0)
            close(connection);
        return connection >= 0;
    }

private:
    int fd_;
    int port_ = 0;
};

std::unique_ptr<QPrinter> pdfPrinter(const QString& path)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    // Full page puts the printer's origin at the paper's corner instead of inside the printable
    // area.
    printer->setFullPage(true);
    return printer;
}

// Starts an asynchronous export and runs the main dispatch queue until its completion fires,
// giving runMainUntil a limit of 60. The result is true only if the completion arrived and
// reported success.
bool waitFor(const std::function<void(ExportCommands::Completion)>& start)
{
    bool done = false, written = false;
    start([&](bool success, const Error&) {
        done = true;
        written = success;
    });
    return DispatchQueue::runMainUntil([&] { return done; }, 60) && written;
}

// Every way a note leaves the application as a file, each writing `path`.
struct Mode {
    const char* name;
    // Whether the output is a PDF. This decides which checks the tests apply to the written file.
    bool pdf;
    // Returns true when the file was written.
    std::function<bool(const QString& note, const QString& path)> write;
};

// The two exports finish asynchronously and are awaited through waitFor. The two print modes print
// synchronously into a temporary PDF printer, which lives until its full expression ends, so
// through the whole print call.
const Mode modes[] = {
    {"HTML export", false,
     [](const QString& note, const QString& path) {
         return waitFor([&](ExportCommands::Completion done) {
             ExportCommands::markdownTextWriteHTMLToURL(note, path, nullptr, std::move(done));
         });
     }},
    {"PDF export", true,
     [](const QString& note, const QString& path) {
         return waitFor([&](ExportCommands::Completion done) {
             ExportCommands::markdownTextWritePDFToURL(note, path, nullptr, std::move(done));
         });
     }},
    {"plain print", true,
     [](const QString& note, const QString& path) {
         return PrintingTextView::newPrintingTextView(note)->print(*pdfPrinter(path));
     }},
    {"formatted print", true,
     [](const QString& note, const QString& path) {
         // Formatted print prints the same HTML that the HTML export writes, and the hostile-note
         // test compares the exported bytes against it.
         return PrintingWebView::printHTMLToDevice(MarkdownFormatter::htmlForPrintingWithMarkdownText(note), *pdfPrinter(path));
     }},
};

QString repeated(const char* piece, int times)
{
    // The piece must be Latin-1. For example, repeated("<div>", 3) gives "<div><div><div>".
    return QString::fromLatin1(piece).repeated(times);
}

// Every laid-out line of the document: its text and where it stands.
QStringList placedLines(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line's place is its block layout's origin plus the line's offset inside that
            // layout. A line moved into a new block but drawn at the same spot therefore compares
            // equal, which is what the split test needs.
            const QPointF at = layout->position() + line.position();
            lines << QStringLiteral("%1 @%2,%3").arg(block.text().mid(line.textStart(), line.textLength())).arg(at.x()).arg(at.y());
        }
    }
    return lines;
}

} // namespace

// Each case gives the HTML passed in and the HTML that withNestingCapped must return. Elements
// opened past MaxNesting are dropped together with their own end tags. Elements that end each
// other implicitly, empty elements, comments and stray end tags add no depth, and link elements to
// style sheets are removed. In the "an end tag goes with its start tag" case, max+1 divs followed
// by a</div>b</div>c keep max divs and give "ab</div>c", because the first </div> closed the
// dropped div. For nested tables the cut can fall inside a level, after a table and a row.
TEST(Printing, NestingReachingTheLayoutIsCapped)
{
    const int max = RichTextPage::MaxNesting;
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"deep divs", repeated("<div>", 40) + "x" + repeated("</div>", 40), repeated("<div>", max) + "x" + repeated("</div>", max)},
        {"upper case, quoted >", repeated("<DIV title=\"a>b\" x='c>\\'d>'>", 40) + "x",
         repeated("<DIV title=\"a>b\" x='c>\\'d>'>", max) + "x"},
        {"an end tag goes with its start tag", repeated("<div>", max + 1) + "a</div>b</div>c", repeated("<div>", max) + "ab</div>c"},
        {"nested tables, three levels each", repeated("<table><tr><td>", 20) + "x", repeated("<table><tr><td>", 10) + "<table><tr>x"},
        {"paragraphs end each other", repeated("<p>a", 100), repeated("<p>a", 100)},
        {"list items end each other", "<ul>" + repeated("<li>a", 100), "<ul>" + repeated("<li>a", 100)},
        {"terms and definitions", "<dl>" + repeated("<dt>a<dd>b", 100), "<dl>" + repeated("<dt>a<dd>b", 100)},
        {"cells outside a table are one row", repeated("<td>a", 100), repeated("<td>a", 100)},
        {"empty elements hold nothing", repeated("<br><img src=x><hr><div/>", 100), repeated("<br><img src=x><hr><div/>", 100)},
        {"tags in comments do not count", repeated("<!-- <div> -->", 40) + repeated("<div>", max), repeated("<!-- <div> -->", 40) + repeated("<div>", max)},
        {"stray end tags do not end anything", repeated("</div>", 50) + repeated("<div>", 40), repeated("</div>", 50) + repeated("<div>", max)},
        {"a paragraph ending a deep one", repeated("<div>", max - 1) + "<p>a<p>b<p>c", repeated("<div>", max - 1) + "<p>a<p>b<p>c"},
        {"a definition ends all it may not stand in", repeated("<div>", 40) + "<dd>x", repeated("<div>", max) + "<dd>x"},
        {"a cell ends what is open in its row", "<table><tr>" + repeated("<div>", 40) + "<td>x",
         "<table><tr>" + repeated("<div>", max - 2) + "<td>x"},
        {"style sheet links go", "a<link rel=stylesheet href=\"/x.css\">b", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RichTextPage::withNestingCapped(c.in).toStdString(), c.out.toStdString()) << c.name;
}

// splitLongParagraphs(document, 3) must cut each long paragraph into blocks of at most three
// laid-out lines. It must not move any line or change the page count. List items and paragraphs
// that are already short stay whole; for those cases blocksAfter gives the exact block count
// expected.
TEST(Printing, LongParagraphsAreCutWhereTheirLinesBreak)
{
    const QString words = repeated("many words wrap here, ", 60);
    const struct {
        const char* name;
        QString html;
        int blocksAfter; // 0: cut into blocks of three lines at most
    } cases[] = {
        {"hanging indent", "<p style=\"margin-left: 30px; text-indent: -30px\">" + words + "</p>", 0},
        {"spacing around the paragraph",
         "<p>before</p><p style=\"margin: 14px 0 20px 0\">" + words + "</p><p>after</p>", 0},
        {"right to left", "<p dir=\"rtl\">" + QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ").repeated(80) + "</p>", 0},
        {"a heading that starts a page", "<h1 style=\"page-break-before: always\">" + words + "</h1>", 0},
        {"list items stay whole", "<ul><li>" + words + "</li><li>b</li></ul>", 2},
        {"short paragraphs stay whole", "<p>one</p><p>two words</p>", 2},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        document.setHtml(c.html);
        // A 300 by 150 page makes the sixty repeated phrases wrap over many lines and several
        // pages.
        document.setPageSize(QSizeF(300, 150));
        const int pages = document.pageCount();
        // Captured before the split so the layout afterwards can be compared with the untouched
        // one.
        const QStringList before = placedLines(document);
        const int blocks = document.blockCount();
        PagePrinter::splitLongParagraphs(document, 3);
        EXPECT_EQ(document.pageCount(), pages) << c.name;
        EXPECT_EQ(placedLines(document), before) << c.name;
        if (c.blocksAfter) {
            // A count of 2 means the list item and its sibling, or the two short paragraphs, each
            // stayed a single block.
            EXPECT_EQ(document.blockCount(), c.blocksAfter) << c.name;
            continue;
        }
        // Every case that is cut must gain blocks, and each resulting block may hold three lines
        // at most.
        EXPECT_GT(document.blockCount(), blocks) << c.name;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            EXPECT_LE(block.layout()->lineCount(), 3) << c.name;
    }
}

// breakLongWords(document, 10, 4) leaves words of up to 10 characters alone. A longer word gets a
// zero-width space after every 4 characters: "abcdefghijklmn", 14 long, becomes abcd|efgh|ijkl|mn.
// A surrogate pair counts as one character and a combining mark stays with the letter before it,
// so the first chunk can span more than four code units.
TEST(Printing, LongWordsGetPlacesToBreak)
{
    const struct {
        const char* name;
        QString text;
        QString broken; // with | for each break opportunity put in
    } cases[] = {
        {"short words stay whole", "short words stay whole", "short words stay whole"},
        {"as long as allowed", "abcdefghij abcdefghij", "abcdefghij abcdefghij"},
        {"longer", "abcdefghijklmn op", "abcd|efgh|ijkl|mn op"},
        {"never inside a surrogate pair", QStringLiteral("abc\U0001D400defghijk"), QStringLiteral("abc\U0001D400|defg|hijk")},
        {"never before a combining mark", QStringLiteral("abce\u0301fghijklm"), QStringLiteral("abce\u0301|fghi|jklm")},
        {"in a later paragraph", "ab\nabcdefghijkl", "ab\nabcd|efgh|ijkl"},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        document.setPlainText(c.text);
        PagePrinter::breakLongWords(document, 10, 4);
        // Each inserted zero-width space U+200B is shown as | so the result can be compared with
        // the expected text.
        EXPECT_EQ(document.toPlainText().replace(QChar(0x200B), u'|').toStdString(), c.broken.toStdString()) << c.name;
    }
}

TEST(Printing, HostileNotesFinishAndReadNothing)
{
    // Decoys inside the watched folder: a red image and a style sheet that hides every paragraph.
    // If a writer loads either one, the folder watch fires. The hiding sheet would also make the
    // expected words missing from the PDF.
    const QString decoys = TestSupport::home() + QStringLiteral("/decoys");
    QDir().mkpath(decoys);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(decoys + QStringLiteral("/red.png")));
    TestSupport::writeFile(decoys + QStringLiteral("/hidden.css"), "p { display: none }");
    // Any fetch of a web source connects to this port, and server.called() checks for that once
    // all writes are done.
    const SilentPort server;
    const QString web = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    const struct {
        const char* name;
        QString note;
        QStringList shown; // words the formatted output shows
    } notes[] = {
        {"100,000 quote markers", repeated(">", 100000) + "deepest", {"deepest"}},
        {"spaced quote markers", repeated("> ", 20000) + "deepest", {"deepest"}},
        {"nested lists", repeated("- ", 20000) + "deepest", {"deepest"}},
        {"nested divs", repeated("<div>", 20000) + "deepest", {"deepest"}},
        {"nested spans", repeated("<span>", 20000) + "deepest", {"deepest"}},
        {"nested tables", repeated("<table><tr><td>", 5000) + "deepest", {"deepest"}},
        {"images by every kind of source",
         QStringLiteral("<img src=\"file://%1/red.png\" alt=\"byfile\"> <img src=\"%1/red.png\" alt=\"bypath\"> "
                        "<img src=\"red.png\" alt=\"relative\"> <img src=\"%2/red.png\" alt=\"byweb\"> "
                        "<img src=\"%1/red.png\"> ![markdown](%1/red.png) <img src=\"/dev/zero\" alt=\"endless\">")
             .arg(decoys, web),
         {"byfile", "bypath", "relative", "byweb", "markdown", "endless"}},
        {"style sheets and backgrounds",
         QStringLiteral("<link rel=\"stylesheet\" href=\"%1/hidden.css\"><style>@import url(%1/hidden.css); "
                        "@import url(\"file://%1/hidden.css\"); @import url(%2/hidden.css);</style>\n\n"
                        "<table background=\"%1/red.png\"><tr><td style=\"background-image: url(%1/red.png)\">cell</td></tr></table>\n\n"
                        "still shown")
             .arg(decoys, web),
         {"cell", "still", "shown"}},
    };

    // A relative source would be found in the working folder.
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(decoys));
    for (const auto& n : notes) {
        for (const Mode& mode : modes) {
            // A fresh watch for each write, so touched() reports only this write's reads. The
            // output goes into home, outside the watched folder, so writing it raises no event.
            const FolderWatch watch(decoys);
            const QString out = TestSupport::home() + QStringLiteral("/hostile-out");
            QElapsedTimer clock;
            clock.start();
            ASSERT_TRUE(mode.write(n.note, out)) << n.name << ", " << mode.name;
            // Generous: the formatted layout took minutes to hours on these before its nesting was
            // capped; plain print of the longest line takes some seconds.
            EXPECT_LT(clock.elapsed(), 20000 * TestSupport::SlowerBuild) << n.name << ", " << mode.name;
            EXPECT_FALSE(watch.touched()) << n.name << ", " << mode.name;
            const QByteArray written = TestSupport::readFile(out);
            // For HTML export the file must equal, byte for byte, what the formatter produces for
            // the note.
            if (!mode.pdf) {
                // The page a browser opens is the note as written.
                EXPECT_EQ(written, MarkdownFormatter::htmlForPrintingWithMarkdownText(n.note).toUtf8()) << n.name;
                continue;
            }
            // /Subtype /Image marks an embedded image object in a PDF. Its absence shows that no
            // image source was drawn.
            EXPECT_FALSE(written.contains("/Subtype /Image")) << n.name << ", " << mode.name;
            if (QByteArray(mode.name) == "plain print")
                continue;
            // Shown whole and inside the margins, however deep.
            const PdfText pdf(out);
            for (const QString& word : n.shown) {
                const PdfText::Word found = pdf.find(word);
                EXPECT_GT(found.page, 0) << n.name << ", " << mode.name << ": " << word.toStdString() << " not in "
                                         << pdf.joined().left(200).toStdString();
                if (found.page > 0) {
                    // Pages are numbered from 1, hence found.page - 1. The word's right edge must
                    // stay at least 71 units left of the page's right edge.
                    EXPECT_LE(found.box.right(), pdf.pages[found.page - 1].width() - 71) << n.name << ", " << mode.name;
                }
            }
        }
    }
    ASSERT_TRUE(QDir::setCurrent(workingFolder));
    // Checked once after every note and mode, since any one of them could have connected.
    EXPECT_FALSE(server.called());

    // Formatted copying parses the same page.
    QElapsedTimer clock;
    clock.start();
    // The formatted-copy path gets the deepest quote note too, with a plain limit of 20000 and no
    // build factor.
    EXPECT_TRUE(MarkdownFormatter::attributedStringWithMarkdownText(repeated(">", 100000) + "deepest").string().contains("deepest"));
    EXPECT_LT(clock.elapsed(), 20000);
}

// address(length) builds an address of exactly length characters by padding with 'a'. Each PDF
// mode writes a 300-, a 20000- and a 40000-character address in three forms. Doubling the length
// must grow the file by less than 2.5 times and keep it under 1 MiB. A link annotation is written
// for 300 characters but not for 40000.
TEST(Printing, LongAddressesGrowTheOutputWithTheirLength)
{
    const auto address = [](int length) {
        const QString start = QStringLiteral("https://example.org/");
        return start + QString(length - start.size(), u'a');
    };
    const struct {
        const char* name;
        QString before, after;
        bool linkedInPlainPrint; // plain print shows the source, where an inline link's address is text
    } forms[] = {
        {"bare address", "", "", true},
        {"autolink", "<", ">", true},
        {"inline link", "[the plan](", ")", false},
    };
    const QString out = TestSupport::home() + QStringLiteral("/long-address");
    for (const auto& form : forms) {
        for (const Mode& mode : modes) {
            // HTML output is skipped, since only the PDFs carry link annotations and page content.
            if (!mode.pdf)
                continue;
            const auto written = [&](int length) {
                EXPECT_TRUE(mode.write(form.before + address(length) + form.after + "\n", out)) << form.name << ", " << mode.name;
                return TestSupport::readFile(out);
            };
            // An address anyone can follow still goes where the note says.
            const bool linked = form.linkedInPlainPrint || QByteArray(mode.name) != "plain print";
            // "/URI (...)" is the PDF link action holding the target. An inline link printed
            // plainly is only source text, so no link is expected there.
            EXPECT_EQ(written(300).contains("/URI (" + address(300).toLatin1() + ")"), linked) << form.name << ", " << mode.name;
            const qsizetype shorter = written(20000).size();
            const QByteArray longer = written(40000);
            EXPECT_LT(double(longer.size()), 2.5 * double(shorter)) << form.name << ", " << mode.name;
            EXPECT_LT(longer.size(), 1 << 20) << form.name << ", " << mode.name;
            // Any long address starts with this prefix, so its absence means no link annotation
            // was made for the 40000-character address.
            EXPECT_FALSE(longer.contains("/URI (https://example.org/aaaa")) << form.name << ", " << mode.name;
        }
    }
}

// setHtmlInPieces(joined, html, 1) must build the same document as setHtml in one go, and
// pieces(html, 1) must give at least the listed number of pieces. With a limit of 1, cuts can fall
// only where the text allows one. The both-blank, list and in-body style sheet cases expect just
// one piece, while the one-blank case expects three.
TEST(Printing, LongParagraphsAreParsedInPiecesJoinedAsOne)
{
    const QString emphasis = MarkdownFormatter::htmlForPrintingWithMarkdownText(repeated("*a ", 2000));
    const struct {
        const char* name;
        QString html;
        int pieces; // at least
    } cases[] = {
        {"emphasis over and over", emphasis, 20},
        {"quoted paragraphs", MarkdownFormatter::htmlForPrintingWithMarkdownText(
                                  "> " + repeated("**bold** [link](https://example.org/x) `code` and ", 40) + "\n>\n> next\n\nafter"),
         20},
        {"blanks on both sides of a tag", "<body><p>one <em> two</em> three <b> four </b> <i>five</i></p></body>", 1},
        {"a blank on one side", "<body><p>one<em> two</em> three <b>four</b> five</p><p>six</p></body>", 3},
        {"a paragraph with a style", "<body><p style=\"color: red\">red <b>bold</b> red <i>it</i></p></body>", 2},
        {"paragraphs of a list stay whole", "<body><ul><li><p>a <b>b</b> c <i>d</i></p></li><li>e</li></ul></body>", 1},
        {"a style sheet in the body", "<body><p>a <b>b</b> c</p><style>b { color: red }</style><p>d <i>e</i></p></body>", 1},
    };
    for (const auto& c : cases) {
        QTextDocument whole;
        whole.setHtml(c.html);
        QTextDocument joined;
        RichTextPage::setHtmlInPieces(joined, c.html, 1);
        EXPECT_EQ(joined.toHtml().toStdString(), whole.toHtml().toStdString()) << c.name;
        EXPECT_GE(RichTextPage::pieces(c.html, 1).size(), c.pieces) << c.name;
    }
    // Each piece holds about the length asked for, besides the page's head.
    const qsizetype head = emphasis.indexOf(QStringLiteral("<body>")) + 6;
    const QStringList pieces = RichTextPage::pieces(emphasis, 1000);
    // With a limit of 1000 a piece may run up to about 100 characters past it. The lower bound on
    // the count and the upper bound on each size both use 1100.
    EXPECT_GE(pieces.size(), (emphasis.size() - head) / 1100);
    for (const QString& piece : pieces)
        EXPECT_LT(piece.size(), head + 1100);
}

TEST(Printing, ImagesBecomeTheirTextInOneEdit)
{
    // Changed one at a time, each image made Qt scan the whole document again.
    QTextDocument document;
    document.setHtml(repeated("<p>a <img src=\"x.png\" alt=\"pic\"> b</p>", 50));
    // Asks the document for its layout before the edit.
    document.documentLayout();
    int changes = 0;
    QObject::connect(&document, &QTextDocument::contentsChange, [&changes] { ++changes; });
    RichTextPage::showImagesAsText(document);
    // Each image becomes its alt text "pic". The 50 paragraphs are joined by line breaks, so
    // chopped(1) drops the final one.
    EXPECT_EQ(document.toPlainText(), QStringLiteral("a pic b\n").repeated(50).chopped(1));
    // Exactly one contentsChange means all 50 replacements were made in a single edit.
    EXPECT_EQ(changes, 1);
}
