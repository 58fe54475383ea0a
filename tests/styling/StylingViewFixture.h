#pragma once

// The styling view under test: a TextView on a Markdown storage in the editor's look, with the
// checks its tests share.
#include "TextView.h"
#include "TextViewLayout.h"
#include "demo/EditorLook.h"

#include "text/FontFaces.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>

#include <memory>

struct RecordingDelegate : TextViewDelegate {
    bool answer = true;
    QList<TextRange> ranges;
    QStringList strings;
    int asked = 0;
    bool textViewShouldChangeTextInRanges(TextView&, const QList<TextRange>& r, const QStringList& s) override
    {
        ++asked;
        ranges = r;
        strings = s;
        return answer;
    }
};

inline QColor qcolor(const Color& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// Drops arrive from the window system; the test hands one over directly.
struct DroppingTextView : TextView {
    using TextView::dropEvent;
};

// A line of numbered words, so that each place reads apart, longer than the length given.
inline QString longLine(qsizetype length, const QString& gap = QStringLiteral(" "))
{
    QString line;
    for (int n = 0; line.size() < length; ++n)
        line += QStringLiteral("w%1").arg(n) + gap;
    return line;
}

class StylingView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.setTextStorage(&storage);
        view.setDelegate(&delegate);
        applyEditorLook(storage, 0, 16, 0, &view);
        view.resize(600, 400);
    }

    void setText(const QString& text) { storage.replaceCharacters({0, storage.length()}, text); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(&view, &event);
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            key(c == u'\n' ? Qt::Key_Return : Qt::Key_A, Qt::NoModifier, c == u'\n' ? "\r" : QString(c));
    }
    // What the unit shows in: the document's format under the one its block's layout gives it.
    QTextCharFormat formatAt(qsizetype index) const
    {
        const QTextBlock block = view.document()->findBlock(int(index));
        view.document()->documentLayout()->blockBoundingRect(block); // laid out, with its formats
        const int offset = int(index) - block.position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (index < fragment.position() || index >= fragment.position() + fragment.length())
                continue;
            QTextCharFormat format = fragment.charFormat();
            for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
                if (offset >= range.start && offset < range.start + range.length)
                    format.merge(range.format);
            }
            return format;
        }
        return block.next().charFormat(); // the separator that ends the block
    }

    // Qt's rich-text layout needs the formats in the document: a copy of what a view keeping them
    // there holds of the same storage, set out as the view is.
    std::unique_ptr<QTextDocument> richTextCopy() { return richTextCopy(storage); }
    std::unique_ptr<QTextDocument> richTextCopy(TextStorage& shown)
    {
        TextView formatted;
        formatted.setFormatsInDocument(true);
        EditorStyle::applyToView(formatted, storage, 0);
        formatted.setTextStorage(&shown);
        formatted.ensureMirrored(shown.length());
        std::unique_ptr<QTextDocument> copy(formatted.document()->clone());
        formatted.setTextStorage(nullptr);
        copy->setPageSize(view.document()->pageSize());
        copy->setDefaultTextOption(view.document()->defaultTextOption());
        copy->rootFrame()->setFrameFormat(view.document()->rootFrame()->frameFormat());
        return copy;
    }

    // Where the document breaks a line the storage holds whole: at a piece's end.
    static bool isPieceBreak(const QString& text, QChar shown, qsizetype i)
    {
        return shown == QChar::ParagraphSeparator && text[i] != u'\n' && text[i] != u'\r' && text[i] != QChar(0x2029);
    }

    // The document shows every unit of the storage at its own position, blocks where the storage's
    // lines break (and where a long line's pieces do, never inside a character), and the storage's
    // attributes at the sampled positions.
    void expectMirrored(int samples, QRandomGenerator& random)
    {
        const QString& text = storage.string();
        QTextDocument* document = view.document();
        ASSERT_EQ(document->characterCount() - 1, text.size());
        int breaks = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar shown = document->characterAt(int(i));
            const bool crOfCrLf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
            const bool breaksLine = !crOfCrLf && (text[i] == u'\n' || text[i] == u'\r' || text[i] == QChar(0x2029));
            breaks += breaksLine || isPieceBreak(text, shown, i);
            if (breaksLine) {
                ASSERT_EQ(shown, QChar::ParagraphSeparator) << i;
            } else if (!crOfCrLf && !isPieceBreak(text, shown, i)) {
                ASSERT_EQ(shown, text[i]) << i;
            }
        }
        ASSERT_EQ(document->blockCount(), breaks + 1);
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
            const bool piece = block.position() > 0 && isPieceBreak(text, QChar::ParagraphSeparator, block.position() - 1);
            ASSERT_TRUE(block.length() > 1 || !piece) << "an empty piece at " << block.position();
            const auto splits = [](QChar c) { return c.isLowSurrogate() || c.isMark(); };
            ASSERT_TRUE(!piece || (!splits(text[block.position() - 1]) && !splits(text[block.position()])))
                << "a character split at " << block.position();
        }
        for (int n = 0; n < samples && !text.isEmpty(); ++n) {
            const qsizetype i = random.bounded(int(text.size()));
            const TextAttributes& attributes = storage.attributesAtIndex(i);
            const QTextCharFormat format = formatAt(i);
            if (attributes.font) {
                const QFont expected = FontFaces::qfont(*attributes.font);
                ASSERT_EQ(format.font().family(), expected.family()) << i;
                ASSERT_EQ(format.font().pointSizeF(), expected.pointSizeF()) << i;
                ASSERT_EQ(format.font().bold(), expected.bold()) << i;
            }
            // A space or tab shows no colour of its own unless a line is drawn through or under it.
            const bool inked = (text[i] != u' ' && text[i] != u'\t') || attributes.underlineStyle.value_or(0) != 0 ||
                               attributes.strikethroughStyle.value_or(0) != 0;
            if (attributes.foregroundColor && inked) {
                ASSERT_EQ(format.foreground().color(), qcolor(*attributes.foregroundColor)) << i;
            }
            // Links and tips are the storage's, read where they are used: the layouts show the look alone.
            ASSERT_FALSE(format.isAnchor()) << i;
            ASSERT_TRUE(format.toolTip().isEmpty()) << i;
            ASSERT_EQ(format.fontUnderline(), attributes.underlineStyle.value_or(0) != 0) << i;
            ASSERT_EQ(format.fontStrikeOut(), attributes.strikethroughStyle.value_or(0) != 0) << i;
            const QTextBlock shownIn = document->findBlock(int(i));
            const QTextBlockFormat block = shownIn.blockFormat();
            const ParagraphStyle style = *storage.attributesAtIndex(shownIn.position()).paragraphStyle;
            const bool piece = shownIn.position() > 0 && isPieceBreak(text, QChar::ParagraphSeparator, shownIn.position() - 1);
            ASSERT_EQ(block.leftMargin(), style.headIndent) << i;
            ASSERT_EQ(block.textIndent(), piece ? 0 : style.firstLineHeadIndent - style.headIndent) << i;
            ASSERT_EQ(block.lineHeight(), style.maximumLineHeight) << i;
            ASSERT_EQ(block.lineHeightType(), int(QTextBlockFormat::FixedHeight)) << i;
        }
    }

    // The layout's pixels with a selection across lines and a caret.
    QImage paint(QAbstractTextDocumentLayout* layout, QSizeF size) const
    {
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = view.palette();
        context.cursorPosition = 60;
        QAbstractTextDocumentLayout::Selection selection{QTextCursor(layout->document()), {}};
        selection.cursor.setPosition(8);
        selection.cursor.setPosition(90, QTextCursor::KeepAnchor);
        selection.format.setBackground(Qt::yellow);
        context.selections = {selection};
        layout->draw(&painter, context);
        return image;
    }

    MarkdownTextStorage storage;
    DroppingTextView view;
    RecordingDelegate delegate;
};
