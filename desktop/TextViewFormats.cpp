// The character and paragraph formats the storage's attributes show in.
#include "TextView.h"
#include "TextViewUnits.h"

#include "text/FontFaces.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>

using namespace TextViewUnits;

namespace {

// Deeper than any list a person nests, and well inside a page or a window's text.
constexpr double MaximumHangingIndent = 200;

} // namespace

void TextView::forEachFormat(
    TextRange range,
    const std::function<void(qsizetype, qsizetype, const QTextCharFormat&, const TextAttributes&)>& block)
{
    // While the runs are read, one attribute set is one object: its format is found once per call.
    QHash<QPair<const TextAttributes*, QChar>, QTextCharFormat> seen;
    const auto format = [&](const TextAttributes& attributes, QChar fixedAdvanceCharacter = {}) {
        const QPair<const TextAttributes*, QChar> key(&attributes, fixedAdvanceCharacter);
        const auto found = seen.constFind(key);
        return found != seen.cend() ? found.value()
                                    : seen.insert(key, shownFormat(attributes, fixedAdvanceCharacter)).value();
    };
    storage_->attributedString().enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange run) {
        if (!attributes.font || attributes.font->fixedAdvance <= 0) {
            block(run.location, run.end(), format(attributes), attributes);
            return;
        }
        // Each character gets the spacing that makes its advance the fixed one.
        const QString text = storage_->substring(run);
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = start + 1;
            while (end < text.size() && text[end] == text[start])
                ++end;
            block(run.location + start, run.location + end, format(attributes, text[start]), attributes);
            start = end;
        }
    });
}

void TextView::mirrorFormats(QTextCursor& cursor, TextRange range)
{
    if (range.length <= 0)
        return;
    const QString text = storage_->substring({range.location, range.length + 1}); // the unit after it too
    forEachFormat(range, [&](qsizetype from, qsizetype to, const QTextCharFormat& format, const TextAttributes&) {
        if (formatsInDocument_) {
            cursor.setPosition(int(from));
            cursor.setPosition(int(to), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
            return;
        }
        for (qsizetype i = from; i < to; ++i) {
            // A block's own format is that of the break before it.
            if (!endsBlock(text, i - range.location) || document()->findBlock(int(i) + 1).charFormat() == format)
                continue;
            cursor.setPosition(int(i));
            cursor.setPosition(int(i) + 1, QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    });
}

QList<QTextLayout::FormatRange> TextView::characterFormats(const QTextBlock& block)
{
    QList<QTextLayout::FormatRange> formats;
    if (!storage_)
        return formats;
    const qsizetype start = block.position();
    // The document's blocks hold the storage's text at the same positions once a change is in.
    const qsizetype end = std::min<qsizetype>(start + block.length() - 1, storage_->length());
    if (end <= start)
        return formats;
    const TextAttributes* last = nullptr; // those of the last range's first run
    forEachFormat({start, end - start}, [&](qsizetype from, qsizetype to, const QTextCharFormat& format,
                                            const TextAttributes& attributes) {
        // Neighbours in equal formats are one run, as the document would make them one fragment:
        // text is shaped the same across them. Each run is shaped and drawn apart, and a line of tags
        // would be hundreds of them.
        if (!formats.isEmpty() && (formats.last().format == format || showsAlike(*last, attributes, {from, to - from}))) {
            formats.last().length += int(to - from);
            return;
        }
        formats.append({int(from - start), int(to - from), format});
        last = &attributes;
    });
    return formats;
}

// Spaces and tabs show no ink unless underlined or struck through: they look alike in any colour.
bool TextView::showsAlike(const TextAttributes& before, const TextAttributes& attributes, TextRange run) const
{
    const auto decorated = [](const TextAttributes& a) {
        return a.underlineStyle.value_or(0) != 0 || a.strikethroughStyle.value_or(0) != 0;
    };
    if (attributes.font != before.font || decorated(attributes) || decorated(before) ||
        (attributes.font && attributes.font->fixedAdvance > 0))
        return false;
    for (qsizetype i = run.location; i < run.end(); ++i) {
        if (const QChar c = storage_->characterAtIndex(i); c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

void TextView::mirrorBlockFormats(QTextCursor& cursor, TextRange range)
{
    for (QTextBlock block = document()->findBlock(int(range.location));
         block.isValid() && block.position() <= range.end(); block = block.next()) {
        const qsizetype at = block.position();
        const QTextBlockFormat format =
            at > 0 && !endsBlock(*storage_, at - 1)
                ? pieceFormat(block.previous().blockFormat(), storage_->characterAtIndex(at - 1))
                : blockFormat(at);
        if (block.blockFormat() == format)
            continue;
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}

const QTextCharFormat& TextView::charFormat(const TextAttributes& attributes, QChar fixedAdvanceCharacter) const
{
    const QPair<TextAttributes, QChar> key(attributes, fixedAdvanceCharacter);
    auto found = formats_.constFind(key);
    if (found != formats_.cend())
        return found.value();

    QTextCharFormat format;
    if (attributes.font) {
        const Font& font = *attributes.font;
        const QFont face = FontFaces::qfont(font);
        // For the layouts only what the face states: the rest is the document's default, as it would
        // be anyway. A layout merges its formats for every run each time it is drawn, and the fewer
        // properties the quicker that is. A document that is copied keeps every property, so its rich
        // text and print stay as they were.
        format.setFont(face, formatsInDocument_ ? QTextCharFormat::FontPropertiesAll
                                                : QTextCharFormat::FontPropertiesSpecifiedOnly);
        if (font.fixedAdvance > 0) {
            const double natural = QFontMetricsF(face).horizontalAdvance(fixedAdvanceCharacter);
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(font.fixedAdvance - natural);
        }
    }
    if (attributes.foregroundColor) {
        const Color& color = *attributes.foregroundColor;
        format.setForeground(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                                              float(color.alpha)));
    }
    if (attributes.link) {
        format.setAnchor(true);
        format.setAnchorHref(*attributes.link);
    }
    if (attributes.underlineStyle && *attributes.underlineStyle != 0)
        format.setFontUnderline(true);
    if (attributes.strikethroughStyle && *attributes.strikethroughStyle != 0)
        format.setFontStrikeOut(true);
    if (attributes.toolTip)
        format.setToolTip(*attributes.toolTip);
    primeHash(format);
    if (formats_.size() >= FormatsKept)
        formats_.clear();
    return formats_.insert(key, format).value();
}

// The layouts take the look alone: a link and a tip are read from the storage where they are used (the
// anchor under the mouse, the tool tip), and without them the tags of a long line share one format
// rather than each making its own, to be built, looked up at every draw and kept by the document.
const QTextCharFormat& TextView::shownFormat(const TextAttributes& attributes, QChar fixedAdvanceCharacter) const
{
    if (formatsInDocument_ || (!attributes.link && !attributes.toolTip))
        return charFormat(attributes, fixedAdvanceCharacter);
    return charFormat(attributes.without(TextAttributes::LinkKey | TextAttributes::ToolTipKey), fixedAdvanceCharacter);
}

QTextBlockFormat TextView::blockFormat(qsizetype position) const
{
    std::optional<ParagraphStyle> style = defaultParagraphStyle_;
    if (position < storage_->length()) {
        const TextAttributes& attributes = storage_->attributesAtIndex(position);
        if (attributes.paragraphStyle)
            style = attributes.paragraphStyle;
    }
    // A stated direction spares the layout a look at the block's text each time it moves the block.
    const QString line = storage_->substring({position, storage_->paragraphRange({position, 0}).end() - position});
    qsizetype end = 0;
    while (end < line.size() && !endsBlock(line, end))
        ++end;
    const bool rightToLeft = QStringView(line).first(end).isRightToLeft();

    // A note has few paragraph styles, so their formats are kept, each built and hashed once.
    for (const BlockFormat& known : blockFormats_) {
        if (known.style == style && known.rightToLeft == rightToLeft)
            return known.format;
    }
    QTextBlockFormat format;
    if (style) {
        // The hanging indent is as wide as the line's prefix, which a hostile line makes a million
        // points wide: laid out that far in, every character would take a line of its own.
        const double indent = std::min(style->headIndent, MaximumHangingIndent);
        format.setLeftMargin(indent);
        format.setTextIndent(style->firstLineHeadIndent - indent);
        if (style->maximumLineHeight > 0 && style->minimumLineHeight == style->maximumLineHeight)
            format.setLineHeight(style->maximumLineHeight, QTextBlockFormat::FixedHeight);
        else if (style->minimumLineHeight > 0)
            format.setLineHeight(style->minimumLineHeight, QTextBlockFormat::MinimumHeight);
        else if (style->lineHeightMultiple > 0)
            format.setLineHeight(style->lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    }
    format.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    primeHash(format);
    if (blockFormats_.size() >= 64)
        blockFormats_.clear();
    blockFormats_.push_back({style, rightToLeft, format});
    return format;
}

