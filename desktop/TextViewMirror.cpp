// The document kept in line with the storage, and the widget's own changes carried back into it.
#include "TextView.h"
#include "TextViewUnits.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

using namespace TextViewUnits;

namespace {

// Stands in for the CR of a CR LF, whose LF ends the block: the CR keeps its own position, unseen.
constexpr QChar CarriageReturnHolder = QChar(0x200B);
// The document takes these as frame marks; they are shown as the replacement character.
constexpr QChar FrameStart = QChar(0xFDD0);
constexpr QChar FrameEnd = QChar(0xFDD1);

QTextCursor selecting(QTextDocument* document, qsizetype from, qsizetype to)
{
    QTextCursor cursor(document);
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace

void TextView::textStorageDidProcessEditing(TextStorage&, int, TextRange editedRange, qsizetype changeInLength)
{
    if (documentAhead_) { // after a change the widget made itself the document holds the new characters
        mirrored_ += changeInLength;
        mirror(editedRange, editedRange.length);
        return;
    }
    if (editedRange.end() - changeInLength <= mirrored_) {
        mirrored_ += changeInLength;
        mirror(editedRange, editedRange.length - changeInLength);
    } else if (editedRange.location < mirrored_) {
        // The change runs past what the document holds: from its start the text goes in again.
        cutBackTo(editedRange.location);
        fillTo(editedRange.location + FillSlice);
    }
    // A change wholly past it goes in with its slice, once processed.
    queueFill();
}

void TextView::cutBackTo(qsizetype position)
{
    // A CR shows as a line break or not by the unit after it: it goes too.
    if (storage_->characterAtIndex(position - 1) == u'\r')
        --position;
    QScopedValueRollback guard(mirroring_, true);
    if (position == 0) { // far quicker than taking the text out
        document()->clear();
        applyInset();
    } else {
        selecting(document(), position, document()->characterCount() - 1).removeSelectedText();
    }
    mirrored_ = position;
}

void TextView::fillTo(qsizetype end)
{
    end = std::min(end, storage_->length());
    if (end > 0)
        end = storage_->paragraphRange({end - 1, 1}).end(); // whole lines
    if (end <= mirrored_)
        return;

    QScopedValueRollback guard(mirroring_, true);
    // New text at the end would carry a caret that is there along with it.
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    const int documentEnd = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (mirrored_ == 0)
        cursor.setBlockFormat(blockFormat(0));
    const TextRange range{mirrored_, end - mirrored_};
    insertMirrored(cursor, range);
    breakLongBlocks(cursor, range, false);
    mirrorBlockFormats(cursor, {range.location, 0});
    cursor.endEditBlock();
    mirrored_ = end;
    if (anchor == documentEnd || position == documentEnd) {
        QTextCursor caret(document());
        caret.setPosition(anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(caret);
    }
}

void TextView::queueFill()
{
    // Text the storage has yet to process would take its formats twice: it waits for its pass.
    if (!storage_ || mirrored_ >= storage_->processedLength() || std::exchange(fillQueued_, true))
        return;
    // A posted call, not a block on the main queue: that queue runs what is added while it runs, and
    // the window would wait for all of the slices.
    QMetaObject::invokeMethod(
        this,
        [this] {
            fillQueued_ = false;
            if (!storage_)
                return;
            fillTo(std::min(mirrored_ + FillSlice, storage_->processedLength()));
            queueFill();
        },
        Qt::QueuedConnection);
}

void TextView::mirror(TextRange range, qsizetype oldLength)
{
    // A CR before the range shows differently once the unit after it is (or stops being) a LF.
    if (storage_->characterAtIndex(range.location - 1) == u'\r') {
        --range.location;
        ++range.length;
        ++oldLength;
    }
    QScopedValueRollback guard(mirroring_, true);
    QTextDocument* document = this->document();
    if (range.location == 0 && range.length == storage_->length() && oldLength == document->characterCount() - 1) {
        mirrorEverything();
        return;
    }
    const QString wanted = mirroredText(range);
    const QString current = oldLength > 0 ? documentText(range.location, range.location + oldLength) : QString();

    // Only the characters that differ are replaced, so the caret and the layout of the rest stay.
    const qsizetype common = std::min(wanted.size(), current.size());
    qsizetype head = 0;
    while (head < common && wanted[head] == current[head])
        ++head;
    qsizetype tail = 0;
    while (tail < common - head && wanted[wanted.size() - 1 - tail] == current[current.size() - 1 - tail])
        ++tail;

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const TextRange inserted{range.location + head, wanted.size() - head - tail};
    const bool textChanged = head + tail < current.size() || inserted.length > 0;
    if (textChanged) {
        cursor.setPosition(int(inserted.location));
        cursor.setPosition(int(range.location + current.size() - tail), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        insertMirrored(cursor, inserted);
        breakLongBlocks(cursor, inserted, false);
    }
    mirrorFormats(cursor, {range.location, head});
    mirrorFormats(cursor, {inserted.end(), range.end() - inserted.end()});
    mirrorBlockFormats(cursor, range);
    cursor.endEditBlock();
    if (textChanged) { // the piece typed into is laid out again by now: it splits at one of its wraps
        cursor.beginEditBlock();
        breakLongBlocks(cursor, inserted, true);
        cursor.endEditBlock();
    }
    if (formatsInDocument_ || range.length == 0)
        return;
    // The restyled lines take their formats when they are laid out again. The lines whose text
    // changed are laid out again already: a keystroke's line is not laid out twice.
    const int first = document->findBlock(int(range.location)).blockNumber();
    const int last = document->findBlock(int(range.end() - 1)).blockNumber();
    if (!textChanged || first < document->findBlock(int(inserted.location)).blockNumber() ||
        last > document->findBlock(int(inserted.end())).blockNumber())
        document->markContentsDirty(int(range.location), int(range.length));
}

QString TextView::documentText(qsizetype from, qsizetype to) const
{
    QString text = selecting(document(), from, to).selectedText();
    for (QTextBlock block = document()->findBlock(int(from) + 1); block.isValid() && block.position() <= to;
         block = block.next()) {
        const qsizetype at = block.position() - 1;
        const QChar unit = replacedByBreak(block);
        if (at >= from && at < to && !unit.isNull())
            text[at - from] = unit;
    }
    return text;
}

void TextView::mirrorEverything()
{
    // A long text goes in a slice at a time, the first one now. The selection stays, within that slice.
    const TextRange selection = selectedRange();
    cutBackTo(0);
    const qsizetype length = storage_->length();
    fillTo(length <= FilledAtOnce ? length : std::min(FillSlice, storage_->processedLength()));
    queueFill();
    const auto within = [this](qsizetype position) { return int(std::min(position, mirrored_)); };
    QTextCursor cursor(document());
    cursor.setPosition(within(selection.location));
    cursor.setPosition(within(selection.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TextView::insertMirrored(QTextCursor& cursor, TextRange range)
{
    // New text goes in with its formats, or plain when the layouts take them; each line break as a
    // block in its paragraph's format, the break keeping its own format (an empty line after it takes
    // its height from it).
    const QString shown = mirroredText(range);
    // The document copies what it is given, so the pieces need no copies of their own.
    const auto piece = [&](qsizetype from, qsizetype to) {
        return QString::fromRawData(shown.constData() + (from - range.location), to - from);
    };
    const QTextCharFormat plain;
    qsizetype start = range.location; // what is not in yet
    forEachFormat(range, [&](qsizetype from, qsizetype to, const QTextCharFormat& format, const TextAttributes&) {
        for (qsizetype i = from; i < to; ++i) {
            if (shown[i - range.location] != BlockSeparator)
                continue;
            if (i > start)
                cursor.insertText(piece(start, i), formatsInDocument_ ? format : plain);
            cursor.insertBlock(blockFormat(i + 1), format);
            start = i + 1;
        }
        if (formatsInDocument_ && to > start) {
            cursor.insertText(piece(start, to), format);
            start = to;
        }
    });
    if (range.end() > start)
        cursor.insertText(piece(start, range.end()), plain);
}

QString TextView::mirroredText(TextRange range) const
{
    // With the unit after the range, which tells whether a CR at its end ends a block.
    QString result = storage_->substring({range.location, range.length + 1});
    const qsizetype length = std::min(result.size(), range.length);
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = result[i];
        if (endsBlock(result, i))
            result[i] = BlockSeparator;
        else if (c == u'\r')
            result[i] = CarriageReturnHolder;
        else if (c == FrameStart || c == FrameEnd)
            result[i] = QChar::ReplacementCharacter;
    }
    result.truncate(length);
    return result;
}

void TextView::documentContentsChanged(int position, int removed, int added)
{
    if (mirroring_ || !storage_)
        return;
    // The widget changed its document by itself: carry the change into the storage. The document's
    // closing block separator has no unit in the storage, nor has the document the part not yet in.
    const qsizetype oldLength = mirrored_;
    const qsizetype newLength = document()->characterCount() - 1;
    qsizetype from = position;
    qsizetype oldSpan = std::min<qsizetype>(removed, oldLength - from);
    qsizetype newSpan = std::min<qsizetype>(added, newLength - from);
    if (from > oldLength || oldSpan < 0 || newSpan < 0 || oldLength - oldSpan + newSpan != newLength) {
        from = 0;
        oldSpan = oldLength;
        newSpan = newLength;
    }
    // Breaks the widget made are line breaks, even in a piece whose format the new block took.
    QString text = documentText(from, from + newSpan);
    const QString made = selecting(document(), position, position + added).selectedText();
    for (qsizetype i = 0; i < made.size(); ++i) {
        if (made[i] == BlockSeparator && position + i >= from && position + i < from + newSpan)
            text[position + i - from] = BlockSeparator;
    }
    if (text == mirroredText({from, oldSpan})) {
        // Only formats changed: the storage's win.
        QScopedValueRollback guard(mirroring_, true);
        QTextCursor cursor = selecting(document(), from, from + oldSpan);
        cursor.beginEditBlock();
        if (!formatsInDocument_)
            cursor.setCharFormat(QTextCharFormat());
        mirrorFormats(cursor, {from, oldSpan});
        mirrorBlockFormats(cursor, {from, oldSpan});
        cursor.endEditBlock();
        return;
    }
    text.replace(BlockSeparator, u'\n');
    QScopedValueRollback ahead(documentAhead_, true);
    storage_->replaceCharacters({from, oldSpan}, text);
}
