/*
 * Checks the editor's Ctrl+K add-link command. It wraps the selection, or the word at the caret,
 * as a Markdown link, using the clipboard as the address when it qualifies, and leaves the caret
 * after the link or inside an empty one. The first test reopens a note through the list with the
 * focus given to the editor at two different moments, and checks that a single undo reverses the
 * link. The second test runs a table of clipboard texts and selections on one new note.
 */
#include "ShellTestSupport.h"

#include <QClipboard>

namespace {

const QString Address = QStringLiteral("http://example.com/garden/plan");

class AddLinkTest : public ShellTest {
protected:
    // The key goes to the editor widget itself, as a real keystroke would.
    void pressAddLink() { QTest::keyClick(editor(), Qt::Key_K, Qt::ControlModifier); }
};

// Ctrl+K is also a text view's delete-to-end-of-line key. Whether the editor took the focus before or
// after the note's text was in, the key links the selection with the copied address.
TEST_F(AddLinkTest, CtrlKLinksTheSelectedWordWhereverTheFocusWentWhileTheNoteOpened)
{
    write(QStringLiteral("Garden.txt"), QStringLiteral("Garden\nword"));
    write(QStringLiteral("Other.txt"), QStringLiteral("Other"));
    QApplication::clipboard()->setText(Address);
    open();
    for (const bool focusWhileOpening : {true, false}) {
        SCOPED_TRACE(focusWhileOpening ? "focus while the note opens" : "focus once it is open");
        // The list table takes the focus first, as after a click on a row. Selecting Other and
        // then Garden makes the note open afresh in each round.
        root->listController()->tableView()->setFocus();
        root->listControllerDidSelectNote(*root->listController(), std::make_shared<Note>(QStringLiteral("Other.txt"), NoteStorageInbox));
        settle();
        root->listControllerDidSelectNote(*root->listController(), std::make_shared<Note>(QStringLiteral("Garden.txt"), NoteStorageInbox));
        if (focusWhileOpening)
            editor()->setFocus();
        settle();
        editor()->setFocus();
        ASSERT_EQ(editor()->string(), QStringLiteral("Garden\nword"));
        // The range {7, 4} starts at 7 and is 4 long, so it selects "word" just after "Garden\n".
        editor()->setSelectedRange({7, 4});
        pressAddLink();
        EXPECT_EQ(editor()->string(), QStringLiteral("Garden\n[word](%1)").arg(Address));
        // A range of length 0 at the text's end means the caret sits after the link's closing
        // parenthesis.
        EXPECT_EQ(editor()->selectedRange(), TextRange(editor()->length(), 0));
        QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor()->string(), QStringLiteral("Garden\nword")) << "one undo takes the link back";
        settle();
    }
}

// Only a single line holding "://" counts as an address; without a selection the word at the caret
// is linked, and with no word there an empty link is made at the caret.
TEST_F(AddLinkTest, TheCopiedTextBecomesTheAddressOnlyWhenItIsOneLineWithAScheme)
{
    const struct {
        const char* name;
        const char* clipboard;
        TextRange selection;
        const char* after;
        // The expected caret positions follow from the text. "Garden\n[word](" is 14 characters,
        // so an empty link leaves the caret at 14, between the parentheses. Adding the
        // 30-character address and ")" gives 45, just after the link. The empty-line case puts "["
        // at 12 and the caret at 13, inside the brackets.
        qsizetype caret;
    } cases[] = {
        {"an address", "http://example.com/garden/plan", {7, 4}, "Garden\n[word](http://example.com/garden/plan)\n", 45},
        {"plain words", "plant beans", {7, 4}, "Garden\n[word]()\n", 14},
        {"an empty clipboard", "", {7, 4}, "Garden\n[word]()\n", 14},
        {"an address and a line break", "http://example.com/a\n", {7, 4}, "Garden\n[word]()\n", 14},
        {"a parenthesis, taken as it stands", "http://example.com/a)b", {7, 4}, "Garden\n[word](http://example.com/a)b)\n", 37},
        {"a blank, taken as it stands", "http://example.com/a b", {7, 4}, "Garden\n[word](http://example.com/a b)\n", 37},
        {"the caret inside the word", "http://x.org", {9, 0}, "Garden\n[word](http://x.org)\n", 27},
        {"the caret on an empty line", "http://x.org", {12, 0}, "Garden\nword\n[](http://x.org)", 13},
    };
    open();
    shown->newNote();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor()->setFocus();
        // Selecting all and typing over it resets the note to "Garden\nword\n" before each case.
        editor()->setSelectedRange({0, editor()->length()});
        type(QStringLiteral("Garden\nword\n"));
        // An empty entry clears the clipboard instead of setting it to empty text.
        if (*c.clipboard)
            QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        else
            QApplication::clipboard()->clear();
        editor()->setSelectedRange(c.selection);
        pressAddLink();
        EXPECT_EQ(editor()->string(), QString::fromUtf8(c.after));
        EXPECT_EQ(editor()->selectedRange(), TextRange(c.caret, 0));
    }
}

} // namespace
