// A long line shown as pieces, each a block of its own.
#include "TextView.h"
#include "TextViewUnits.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdlib>
#include <functional>
#include <utility>

using namespace TextViewUnits;

namespace {

bool isPiece(const QTextBlock& block)
{
    return !replacedByBreak(block).isNull() || !replacedByBreak(block.next()).isNull();
}

} // namespace

QTextBlockFormat TextView::pieceFormat(QTextBlockFormat format, QChar replaced) const
{
    // A piece goes on from the line's wrapped lines: no first-line indent.
    format.setTextIndent(0);
    format.setProperty(PieceBreakProperty, int(replaced.unicode()));
    primeHash(format);
    return format;
}

void TextView::breakLongBlocks(QTextCursor& cursor, TextRange range, bool atWraps)
{
    if (formatsInDocument_) // a copy keeps the storage's lines
        return;
    // A break goes in before the unit it stands for goes out, and a unit back in before its break goes
    // out, so that the carets on either side stay where they were.
    const auto replace = [&](qsizetype at, const std::function<void()>& insert) {
        cursor.setPosition(int(at) + 1);
        insert();
        cursor.setPosition(int(at));
        cursor.setPosition(int(at) + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    };
    QTextBlock block = document()->findBlock(int(range.location));
    if (block.previous().isValid()) // an emptied piece ends just before the range
        block = block.previous();
    while (block.isValid() && block.position() <= range.end()) {
        const qsizetype length = block.length() - 1;
        if (length == 0 && isPiece(block)) {
            // An empty piece would show as an empty line: its break goes back to the unit.
            const QChar before = replacedByBreak(block);
            const qsizetype at = before.isNull() ? block.position() : block.position() - 1;
            const QChar unit = before.isNull() ? replacedByBreak(block.next()) : before;
            replace(at, [&] { cursor.insertText(QString(unit), QTextCharFormat()); });
            block = document()->findBlock(int(at));
            continue;
        }
        if (length > LongLine || (atWraps && length > 2 * PieceLength && isPiece(block))) {
            for (qsizetype at = pieceBreakIn(block, atWraps); at >= 0;) {
                const QTextBlockFormat format = pieceFormat(block.blockFormat(), storage_->characterAtIndex(at));
                replace(at, [&] { cursor.insertBlock(format, QTextCharFormat()); });
                block = document()->findBlock(int(at) + 1);
                at = block.length() - 1 > 2 * PieceLength ? pieceBreakIn(block, false) : -1;
            }
        }
        block = block.next();
    }
}

qsizetype TextView::pieceBreakIn(const QTextBlock& block, bool atWraps) const
{
    const qsizetype start = block.position();
    const qsizetype end = start + block.length() - 1;
    // Neither piece is left empty. A space or tab shows nothing where a piece ends; another unit is
    // drawn there, and is taken only where no space is near: a line without any (a pasted blob, a
    // minified file) shows in pieces too.
    const auto breaks = [&](qsizetype at, bool drawn) {
        if (at <= start || at + 1 >= end)
            return false;
        const QChar c = storage_->characterAtIndex(at);
        return c == u' ' || c == u'\t' || (drawn && drawsAlone(at));
    };
    const qsizetype wanted = start + PieceLength;
    const QTextLayout* layout = block.layout();
    const auto nearest = [&](bool drawn, qsizetype limit) {
        if (atWraps && layout->lineCount() > 1) {
            // Where a wrapped line starts after the unit the piece ends as it shows now.
            qsizetype best = -1;
            for (int i = 1; i < layout->lineCount(); ++i) {
                const qsizetype at = start + layout->lineAt(i).textStart() - 1;
                if (breaks(at, drawn) && (best < 0 || std::abs(at - wanted) < std::abs(best - wanted)))
                    best = at;
            }
            if (best >= 0)
                return best;
        }
        for (qsizetype at = wanted; at > start + PieceLength / 2; --at) {
            if (breaks(at, drawn))
                return at;
        }
        for (qsizetype at = wanted + 1; at < limit; ++at) {
            if (breaks(at, drawn))
                return at;
        }
        return qsizetype(-1);
    };
    // A space far off still ends a piece where no unit between may be drawn alone.
    const qsizetype near = start + 2 * PieceLength;
    for (const auto& [drawn, limit] : {std::pair{false, near}, std::pair{true, near}, std::pair{false, end}}) {
        if (const qsizetype at = nearest(drawn, limit); at >= 0)
            return at;
    }
    return -1;
}

bool TextView::drawsAlone(qsizetype at) const
{
    // A character of its own: not half of a pair, a mark, a joiner or a control, not a letter that joins
    // its neighbours (as in Arabic), nor one a mark or a joiner binds to its neighbour; drawn in the look
    // of the unit before it.
    const auto joins = [](QChar c) { return c.isMark() || c.category() == QChar::Other_Format; };
    const QChar c = storage_->characterAtIndex(at);
    const QChar next = storage_->characterAtIndex(at + 1);
    return !c.isSurrogate() && !joins(c) && c.category() != QChar::Other_Control &&
           c.joiningType() == QChar::Joining_None && !next.isLowSurrogate() &&
           !joins(next) && !joins(storage_->characterAtIndex(at - 1)) &&
           storage_->attributesAtIndex(at) == storage_->attributesAtIndex(at - 1);
}
