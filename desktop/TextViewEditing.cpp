// What the user does to the text: keys, input methods, the clipboard and drops, each made a change
// offered to the delegate.
#include "TextView.h"
#include "TextViewUnits.h"

#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <numeric>

using namespace TextViewUnits;

QList<qsizetype> TextView::replacementOrder(const QList<TextRange>& ranges)
{
    // Indices sorted by descending location: ranges at 10, 2 and 30 give the order 2, 0, 1. Equal
    // locations come out in no set order.
    QList<qsizetype> order(ranges.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return ranges[a].location > ranges[b].location; });
    return order;
}

bool TextView::changeTextInRanges(const QList<TextRange>& ranges, const QStringList& replacementStrings)
{
    // With no storage, no ranges or counts that differ, nothing is offered to the delegate.
    if (!storage_ || ranges.isEmpty() || ranges.size() != replacementStrings.size())
        return false;
    if (delegate_ && !delegate_->textViewShouldChangeTextInRanges(*this, ranges, replacementStrings))
        return false;

    storage_->beginEditing();
    for (qsizetype i : replacementOrder(ranges))
        storage_->replaceCharacters(ranges[i], replacementStrings[i]);
    storage_->endEditing();

    // Where the last replacement ended up once the ranges before it changed length.
    const TextRange last = ranges.last();
    // Only ranges listed before the last one that lie before it shift it. For {2,3}→"x" and a last
    // {10,0}→"ab": the shift is -2, so the caret ends at 10.
    qsizetype shift = 0;
    for (qsizetype i = 0; i + 1 < ranges.size(); ++i) {
        if (ranges[i].location < last.location)
            shift += replacementStrings[i].size() - ranges[i].length;
    }
    setSelectedRange({last.location + shift + replacementStrings.last().size(), 0});
    return true;
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    // These keys reach the end of the document or select it all, so the whole storage is mirrored
    // before the widget handles them.
    if (storage_ && (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::MoveToEndOfDocument) ||
                     event->matches(QKeySequence::SelectEndOfDocument)))
        ensureMirrored(storage_->length());
    if (!storage_ || isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const TextRange selection = selectedRange();
    // The event is accepted even when the delegate refuses, so the widget never makes the edit
    // itself.
    const auto replaceSelection = [&](const QString& text) {
        changeTextInRanges({selection}, {text});
        event->accept();
    };
    // The document keeps no undo history; these keys are taken so the widget does nothing with
    // them.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    // Copies the storage's units through createMimeDataFromSelection, then deletes them through
    // the delegate; with nothing selected the key does nothing.
    if (event->matches(QKeySequence::Cut)) {
        if (selection.length > 0) {
            copy();
            replaceSelection(QString());
        }
        event->accept();
        return;
    }
    // Both keys insert one "\n", so a line separator key gives a paragraph break too.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelection(QStringLiteral("\n"));
        return;
    }
    const TextRange deletion = deletionRange(event);
    // A location of -1 means the key is no deletion. A selection is removed whole instead of the
    // key's range, and an empty range still takes the key.
    if (deletion.location >= 0) {
        if (selection.length > 0)
            replaceSelection(QString());
        else if (deletion.length > 0)
            changeTextInRanges({deletion}, {QString()});
        event->accept();
        return;
    }
    const QString text = event->text();
    // Read as a whole character: a key may type one of two units, as an emoji.
    if (!text.isEmpty() && (QChar::isPrint(text.toUcs4().constFirst()) || text.at(0) == u'\t')) {
        replaceSelection(text);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

TextRange TextView::deletionRange(QKeyEvent* event) const
{
    const qsizetype caret = textCursor().position();
    const auto at = [this](qsizetype index) { return storage_->characterAtIndex(index); };
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    const auto cursorRange = [&]() -> TextRange {
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    };

    // Only Shift may be held; with other modifiers, Backspace is matched by the sequences below.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (caret == 0)
            return {caret, 0};
        // With the caret at 5 and units 3 and 4 a surrogate pair, start becomes 3 and the range is
        // {3,2}.
        qsizetype start = caret - 1;
        // A whole code point, and a whole CR LF: its CR has no place of its own on screen.
        if (start > 0 && at(start).isLowSurrogate() && at(start - 1).isHighSurrogate())
            --start;
        else if (start > 0 && at(start) == u'\n' && at(start - 1) == u'\r')
            --start;
        return {start, caret - start};
    }
    if (event->matches(QKeySequence::Delete)) {
        // At the end of the storage there is nothing to delete; the key is still taken.
        if (caret >= storage_->length())
            return {caret, 0};
        qsizetype end = caret + 1;
        if ((at(caret).isHighSurrogate() && at(end).isLowSurrogate()) || (at(caret) == u'\r' && at(end) == u'\n'))
            ++end;
        return {caret, end - caret};
    }
    // The word moves use the document's word bounds from the caret, since the selection is
    // cleared.
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        return cursorRange();
    }
    if (event->matches(QKeySequence::DeleteEndOfWord)) {
        cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        return cursorRange();
    }
    // The storage's lines: a long line's pieces end before them.
    if (event->matches(QKeySequence::DeleteEndOfLine)) {
        const TextRange line = storage_->paragraphRange({caret, 0});
        const qsizetype end = line.length > 0 && endsBlock(*storage_, line.end() - 1) ? line.end() - 1
                                                                                                : line.end();
        // The end stops before the line's break; at that point the break itself is deleted. For
        // "abc\n", the caret at 1 gives {1,2} and the caret at 3 gives {3,1}.
        return {caret, (caret == end ? std::min(end + 1, storage_->length()) : end) - caret};
    }
    if (event->matches(QKeySequence::DeleteCompleteLine))
        return storage_->paragraphRange({caret, 0});
    return {-1, 0};
}

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!storage_ || isReadOnly()) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        TextRange range = selectedRange();
        // replacementStart counts from the caret: with the caret at 10, a start of -2 and a length
        // of 2 give {8,2}, clamped to the storage. A selection is replaced instead.
        if (range.length == 0 && event->replacementLength() > 0) {
            const qsizetype from = std::clamp<qsizetype>(range.location + event->replacementStart(), 0,
                                                         storage_->length());
            const qsizetype to = std::min<qsizetype>(from + event->replacementLength(), storage_->length());
            range = {from, to - from};
        }
        changeTextInRanges({range}, {event->commitString()});
    }
    // The widget shows the composition; it never enters the text.
    QInputMethodEvent composition(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&composition);
    event->accept();
}

QMimeData* TextView::createMimeDataFromSelection() const
{
    if (!storage_)
        return QTextEdit::createMimeDataFromSelection();
    const TextRange selection = selectedRange();
    auto* data = new QMimeData;
    // Only plain text from the storage is put on the clipboard, with no formats.
    data->setText(storage_->substring(selection));
    return data;
}

bool TextView::canInsertFromMimeData(const QMimeData* source) const
{
    // Any text can go in, because insertFromMimeData reads only the text.
    return storage_ ? source->hasText() : QTextEdit::canInsertFromMimeData(source);
}

void TextView::insertFromMimeData(const QMimeData* source)
{
    if (!storage_ || isReadOnly()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    if (!text.isEmpty())
        changeTextInRanges({selectedRange()}, {text});
}

void TextView::dropEvent(QDropEvent* event)
{
    if (!storage_ || isReadOnly() || !event->mimeData()->hasText()) {
        QTextEdit::dropEvent(event);
        return;
    }
    // Let the widget take down its drop caret; the drop itself is ours.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);

    const qsizetype at = cursorForPosition(event->position().toPoint()).position();
    const QString text = event->mimeData()->text();
    const TextRange selection = selectedRange();
    // A move only when the drag came from this view and a selection is being moved.
    const bool moveWithin = (event->source() == viewport() || event->source() == this) &&
                            event->dropAction() == Qt::MoveAction && selection.length > 0;
    event->acceptProposedAction();
    // A drop inside or at the edge of the moved selection changes nothing.
    if (moveWithin && at >= selection.location && at <= selection.end())
        return;
    // replacementOrder makes the later range first, so both positions stay valid for the deletion
    // and the insertion.
    const bool changed = moveWithin ? changeTextInRanges({selection, {at, 0}}, {QString(), text})
                                    : changeTextInRanges({{at, 0}}, {text});
    if (changed) {
        // The caret ends after the inserted text, so its start lies that many units back:
        // selection {2,3}, a drop at 10 and three units give {7,3}.
        const qsizetype start = textCursor().position() - text.size();
        setSelectedRange({start, text.size()});
    }
}
