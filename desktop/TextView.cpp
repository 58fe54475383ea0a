/*
 * Connects a QTextEdit to a TextStorage. The constructor installs a custom layout and a
 * contents-change hook. Attaching a storage clears the document and mirrors it from position zero.
 * Settings that change how text shows either drop the cached formats or mirror the held span
 * again. Links, tool tips and the input method's font are read back from the storage at a point,
 * not from the document. A selection past what is mirrored first fills the document up to its end
 * and lays out the lines around it.
 */
#include "TextView.h"
#include "TextViewLayout.h"

#include "text/FontFaces.h"

#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QToolTip>

#include <algorithm>

TextView::TextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // The layout is replaced before any text goes in, so every block is laid out by
    // TextViewLayout, which setFormatsInDocument then gives its format source.
    document()->setDocumentLayout(new TextViewLayout(document()));
    document()->setUndoRedoEnabled(false);
    // With no document margin, the root frame's margins from applyInset alone set the space around
    // the text.
    document()->setDocumentMargin(0);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { documentContentsChanged(position, removed, added); });
    // Installs the layout's format source and attaches the still null storage, which clears the
    // document and puts the inset on once.
    setFormatsInDocument(false);
}

TextView::~TextView()
{
    if (storage_)
        storage_->removeObserver(this);
}

void TextView::setTextStorage(TextStorage* storage)
{
    // The old storage stops notifying this view before it is replaced; passing the same storage
    // again registers it anew after the rebuild.
    if (storage_)
        storage_->removeObserver(this);
    storage_ = storage;
    {
        // While clear and applyInset change the document, mirroring_ is held true; the rollback
        // restores its earlier value.
        QScopedValueRollback guard(mirroring_, true);
        document()->clear();
        applyInset();
    }
    // The document is empty, so mirroring starts again from position zero with an old length of 0.
    mirrored_ = 0;
    if (!storage_)
        return;
    storage_->addObserver(this);
    mirror({0, storage_->length()}, 0);
}

void TextView::setFormatsInDocument(bool inDocument)
{
    formatsInDocument_ = inDocument;
    formats_.clear();
    // An empty source leaves the layout to read the document's own formats; otherwise each block's
    // formats come from characterFormats as it is laid out.
    static_cast<TextViewLayout*>(document()->documentLayout())
        ->setFormatSource(inDocument ? TextViewLayout::FormatSource()
                                     : [this](const QTextBlock& block) { return characterFormats(block); });
    // Re-attaching the same storage rebuilds the document, so the formats move into it or out of
    // it.
    setTextStorage(storage_);
}

void TextView::setDefaultParagraphStyle(const std::optional<ParagraphStyle>& style)
{
    defaultParagraphStyle_ = style;
    // The range and the old length are equal: the characters already match, so only the formats
    // over the held span are redone.
    if (storage_)
        mirror({0, mirrored_}, mirrored_);
}

void TextView::setDefaultFont(const std::optional<Font>& font)
{
    document()->setDefaultFont(font ? FontFaces::qfont(*font) : QFont());
    formats_.clear();
}

void TextView::setTextContainerInset(double width, double height)
{
    insetWidth_ = width;
    insetHeight_ = height;
    QScopedValueRollback guard(mirroring_, true); // only the layout changes
    applyInset();
}

void TextView::applyInset()
{
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    if (format.leftMargin() == insetWidth_ && format.rightMargin() == insetWidth_ &&
        format.topMargin() == insetHeight_ && format.bottomMargin() == insetHeight_)
        return; // the layout stays
    format.setLeftMargin(insetWidth_);
    format.setRightMargin(insetWidth_);
    format.setTopMargin(insetHeight_);
    format.setBottomMargin(insetHeight_);
    root->setFrameFormat(format);
}

QString TextView::anchorAt(const QPoint& position) const
{
    if (!storage_)
        return QTextEdit::anchorAt(position);
    const QScrollBar* bar = horizontalScrollBar();
    // In a right-to-left view, horizontal scrolling counts from the maximum: with a maximum of 300
    // and a value of 100, the offset is 200.
    const QPointF point(position.x() + (isRightToLeft() ? bar->maximum() - bar->value() : bar->value()),
                        position.y() + verticalScrollBar()->value());
    const int at = document()->documentLayout()->hitTest(point, Qt::ExactHit);
    // A miss gives -1; a position past the storage, such as the document's final separator, has no
    // link.
    if (at < 0 || at >= storage_->length())
        return {};
    return storage_->attributesAtIndex(at).link.value_or(QString());
}

std::optional<QTextCharFormat> TextView::formatAtCursor(const QTextCursor& cursor) const
{
    if (!storage_ || formatsInDocument_)
        return std::nullopt;
    // At the start of a non-empty block its first unit is read, elsewhere the unit before the
    // cursor: a cursor at 10 mid-line reads 9.
    const qsizetype at = cursor.position() - (cursor.atBlockStart() && cursor.block().length() > 1 ? 0 : 1);
    if (at < 0 || at >= storage_->length())
        return std::nullopt;
    const TextAttributes& attributes = storage_->attributesAtIndex(at);
    const bool fixedAdvance = attributes.font && attributes.font->fixedAdvance > 0;
    // A fixed-advance font needs one format per character, because its spacing depends on that
    // character's natural width.
    return charFormat(attributes, fixedAdvance ? storage_->characterAtIndex(at) : QChar());
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImFont) {
        if (const auto format = formatAtCursor(textCursor()))
            return format->font();
    }
    return QTextEdit::inputMethodQuery(query);
}

bool TextView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // charFormat keeps the tool tip that the layouts' formats leave out, so the storage's tip
        // is found here.
        const auto format = formatAtCursor(cursorForPosition(help->pos()));
        if (format && !format->toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), format->toolTip(), viewport());
            return true;
        }
    }
    return QTextEdit::viewportEvent(event);
}

TextRange TextView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void TextView::setSelectedRange(TextRange range)
{
    ensureMirrored(range.end());
    layOutAround(range.end());
    QTextCursor cursor = textCursor();
    // characterCount includes the final separator: for "abc" the count is 4 and the limit 3, so a
    // range {2,5} selects 2 to 3.
    const int limit = document()->characterCount() - 1;
    cursor.setPosition(std::clamp(int(range.location), 0, limit));
    cursor.setPosition(std::clamp(int(range.end()), 0, limit), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TextView::selectAll()
{
    if (storage_)
        ensureMirrored(storage_->length());
    QTextEdit::selectAll();
}

void TextView::ensureMirrored(qsizetype position)
{
    // With position 100,000 and 40,000 mirrored, fillTo(132,768) runs now and queueFill posts the
    // rest.
    if (storage_ && position > mirrored_) {
        fillTo(position + FillSlice);
        queueFill();
    }
}

void TextView::layOutAround(qsizetype position)
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // Up to a viewport's height each way, and the block beyond it, which a paint draws as well.
    const auto layOut = [this, layout](QTextBlock block, QTextBlock (QTextBlock::*step)() const) {
        for (qreal height = 0; block.isValid(); block = (block.*step)()) {
            // beyond is read before the block's height is added, so the block that crosses the
            // viewport is measured, and one more: with a viewport of 500 and blocks of 300, three
            // are measured.
            const bool beyond = height >= viewport()->height();
            const QTextLayout* lines = block.layout();
            height += lines->lineCount() > 0 ? lines->boundingRect().height()
                                             : layout->blockBoundingRect(block).height();
            if (beyond)
                break;
        }
    };
    const QTextBlock at = document()->findBlock(int(position));
    // The backward walk starts at the position's own block, and the forward walk at the block
    // after it.
    layOut(at, &QTextBlock::previous);
    layOut(at.next(), &QTextBlock::next);
}
