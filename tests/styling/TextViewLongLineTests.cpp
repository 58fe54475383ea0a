// A line longer than a long line, with spaces to break at or without.
#include "StylingViewFixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

namespace {

// Seeded letters and digits with no break between them, a space every `spaced` units when given.
QString blob(qsizetype length, qsizetype spaced = 0)
{
    static const QString units = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QRandomGenerator random(11);
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = spaced > 0 && i % spaced == spaced - 1 ? u' ' : units[random.bounded(int(units.size()))];
    return text;
}

} // namespace

TEST_F(StylingView, ALongLineShowsInPiecesThatKeepEveryUnit)
{
    // The nth break the document shows where the storage holds a space or tab.
    const auto pieceBreak = [this](int n) {
        const QString& text = storage.string();
        for (QTextBlock block = view.document()->firstBlock().next(); block.isValid(); block = block.next()) {
            const qsizetype at = block.position() - 1;
            if ((text[at] == u' ' || text[at] == u'\t') && n-- == 0)
                return at;
        }
        ADD_FAILURE() << "no such piece";
        return qsizetype(0);
    };
    const QString line = longLine(3 * TextView::LongLine);
    const struct {
        const char* name;
        QString text;
        std::function<void()> edit;
    } cases[] = {
        {"none", line, [] {}},
        {"tabs between the words", longLine(TextView::LongLine + 1, QStringLiteral("\t")), [] {}},
        {"typing at random places", line,
         [this] {
             QRandomGenerator places(3);
             for (int i = 0; i < 200; ++i) {
                 view.setSelectedRange({places.bounded(int(storage.length())), 0});
                 if (i % 4 == 3)
                     key(Qt::Key_Backspace);
                 else
                     type(i % 4 == 2 ? " " : "k");
             }
         }},
        {"typing on either side of a break", line,
         [&] {
             const qsizetype at = pieceBreak(3);
             view.setSelectedRange({at, 0});
             type("ab");
             view.setSelectedRange({at + 3, 0});
             type("cd");
             EXPECT_EQ(storage.string().mid(at - 1, 7), line.mid(at - 1, 1) + "ab cd" + line.mid(at + 1, 1));
         }},
        {"deleting a break's space", line,
         [&] {
             const qsizetype at = pieceBreak(2);
             view.setSelectedRange({at + 1, 0});
             key(Qt::Key_Backspace);
             EXPECT_EQ(storage.string(), QString(line).remove(at, 1));
         }},
        {"emptying a piece", line,
         [&] {
             const QTextBlock piece = view.document()->findBlock(int(pieceBreak(2)) + 1);
             view.setSelectedRange({piece.position(), piece.length() - 1});
             key(Qt::Key_Delete);
         }},
        {"a line break in a piece and joining it again", line,
         [&] {
             const qsizetype at = pieceBreak(4) + 5;
             view.setSelectedRange({at, 0});
             type("\n");
             EXPECT_EQ(storage.string(), QString(line).insert(at, u'\n'));
             key(Qt::Key_Backspace);
             EXPECT_EQ(storage.string(), line);
         }},
        {"pasting a long text into a piece", line,
         [&] {
             QGuiApplication::clipboard()->setText(longLine(2 * TextView::LongLine));
             view.setSelectedRange({pieceBreak(1) + 5, 0});
             view.paste();
         }},
        {"a line break the widget makes by itself", line,
         [&] {
             const qsizetype at = pieceBreak(3) + 4;
             QTextCursor cursor(view.document());
             cursor.setPosition(int(at));
             cursor.insertText("x\ny");
             EXPECT_EQ(storage.string().mid(at, 3), QStringLiteral("x\ny"));
         }},
        {"no break at all", blob(3 * TextView::LongLine), [] {}},
        {"spaces far apart", blob(3 * TextView::LongLine, 5000), [] {}},
        {"wide characters and pairs", QStringLiteral("\u4E2D\U0001F600").repeated(TextView::LongLine / 2), [] {}},
        {"typing and pasting into a line with no break", blob(3 * TextView::LongLine),
         [this] {
             QRandomGenerator places(5);
             QGuiApplication::clipboard()->setText(QStringLiteral("\U0001F600"));
             for (int i = 0; i < 200; ++i) {
                 view.setSelectedRange({places.bounded(int(storage.length())), 0});
                 if (i % 4 == 3)
                     key(Qt::Key_Backspace);
                 else if (i % 4 == 2)
                     view.paste();
                 else
                     type("k");
             }
         }},
    };
    QRandomGenerator random(7);
    view.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setText(c.text);
        view.viewport()->repaint();
        c.edit();
        view.viewport()->repaint();
        ASSERT_NO_FATAL_FAILURE(expectMirrored(100, random));
        int longest = 0;
        for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next())
            longest = std::max(longest, block.length() - 1);
        EXPECT_LE(longest, 2 * TextView::PieceLength);
    }
    EXPECT_EQ(delegate.ranges.size(), delegate.strings.size());

    // A line of a long line's length stays whole, and so does one where every unit is half of a pair,
    // bound to a mark or a letter joined to the next.
    for (const QString& whole : {longLine(TextView::LongLine).left(TextView::LongLine),
                                 QStringLiteral("\U0001F600").repeated(TextView::LongLine),
                                 QStringLiteral("e\u0301").repeated(TextView::LongLine),
                                 QStringLiteral("\u0628").repeated(TextView::LongLine + 10)}) {
        setText(whole);
        EXPECT_EQ(view.document()->blockCount(), 1);
        ASSERT_NO_FATAL_FAILURE(expectMirrored(10, random));
    }
    // Such letters with spaces far apart break at the spaces.
    const QString word = QStringLiteral("\u0628").repeated(3 * TextView::PieceLength);
    setText((word + u' ').repeated(TextView::LongLine / word.size() + 1));
    EXPECT_EQ(view.document()->blockCount(), TextView::LongLine / word.size() + 1);
    ASSERT_NO_FATAL_FAILURE(expectMirrored(10, random));
}

TEST_F(StylingView, APieceThatGrowsSplitsWhereItsLineWraps)
{
    view.show();
    setText(longLine(TextView::LongLine + 10));
    const qsizetype start = view.document()->findBlockByNumber(2).position();
    view.setSelectedRange({start + 1, 0});
    const int blocks = view.document()->blockCount();
    while (view.document()->blockCount() == blocks)
        type("z");
    view.viewport()->repaint();
    // The piece typed into ends where its last line wraps: the first word of the next piece, after
    // the space its break stands for, would not have fitted on that line.
    const QTextBlock first = view.document()->findBlock(int(start));
    const QTextBlock second = first.next();
    ASSERT_EQ(second.blockNumber(), 3);
    EXPECT_GT(first.length(), TextView::PieceLength / 2);
    const QTextLine last = first.layout()->lineAt(first.layout()->lineCount() - 1);
    const int word = int(storage.string().indexOf(u' ', second.position()) - second.position());
    const qreal space = QFontMetricsF(formatAt(second.position() - 1).font()).horizontalAdvance(u' ');
    EXPECT_GT(last.naturalTextWidth() + space + second.layout()->lineAt(0).cursorToX(word), last.width());
    QRandomGenerator random(8);
    ASSERT_NO_FATAL_FAILURE(expectMirrored(50, random));
}


// Opened, styled in its slices and typed into, a line with no break lays out the pieces on show and
// beside them, not the line: each time it would take as long as the line.
TEST_F(StylingView, ALineWithNoBreakLaysOutOnlyThePiecesOnShow)
{
    view.show();
    setText(blob(800 << 10));
    for (int turn = 0; turn < 10000 && (view.mirroredLength() < storage.length() || storage.unstyledRange().length > 0);
         ++turn)
        QCoreApplication::sendPostedEvents();
    view.setSelectedRange({storage.length() / 2, 0});
    type("k");
    view.viewport()->repaint();
    qsizetype laidOut = 0;
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next())
        laidOut += block.layout()->lineCount() > 0 ? block.length() : 0;
    EXPECT_GT(laidOut, 0);
    EXPECT_LT(laidOut, TextView::LongLine);
}
