#pragma once

// How the text view's document stands for the storage's units, shared by the files that make it up.

#include "text/TextStorage.h"

#include <QString>
#include <QTextBlock>
#include <QTextFormat>

namespace TextViewUnits {

inline constexpr QChar BlockSeparator = QChar::ParagraphSeparator;
// On a block that follows a piece break: the unit the break stands for.
inline constexpr int PieceBreakProperty = QTextFormat::UserProperty + 1;

// The document looks every inserted format up by its hash, which a format works out once and keeps;
// comparing it with another format works it out here, so the copies made for each insertion share it.
inline void primeHash(const QTextFormat& format)
{
    static const QTextFormat other = [] {
        QTextFormat any(QTextFormat::CharFormat);
        any.setProperty(QTextFormat::UserProperty, true);
        return any;
    }();
    (void)(format == other);
}

// Whether a unit, followed by next, ends a block in the document: the CR of a CR LF does not, its LF does.
inline bool endsBlock(QChar c, QChar next)
{
    return (c == u'\n' || c == u'\r' || c == BlockSeparator) && !(c == u'\r' && next == u'\n');
}

inline bool endsBlock(const QString& text, qsizetype index)
{
    return endsBlock(text[index], index + 1 < text.size() ? text[index + 1] : QChar());
}

// Read from the storage unit by unit, without making its text one string; nothing is read past its end.
inline bool endsBlock(const TextStorage& storage, qsizetype index)
{
    return endsBlock(storage.characterAtIndex(index), storage.characterAtIndex(index + 1));
}

// The unit the break before the block stands for, or none when the block starts a line.
inline QChar replacedByBreak(const QTextBlock& block)
{
    const QVariant unit = block.isValid() ? block.blockFormat().property(PieceBreakProperty) : QVariant();
    return unit.isValid() ? QChar(char16_t(unit.toInt())) : QChar();
}

// The unit drawn at the end of the block: the one its break stands for, unless a space or tab, which
// shows nothing where a piece ends.
inline QChar drawnAtEnd(const QTextBlock& block)
{
    const QChar unit = replacedByBreak(block.next());
    return unit == u' ' || unit == u'\t' ? QChar() : unit;
}

} // namespace TextViewUnits
