/*
 * Tests AppleDocument, which holds a text that it reads from bytes, saves to its path and reopens.
 * readFromData takes UTF-8, or UTF-16 and UTF-32 that start with a byte-order mark, and leaves the
 * held text unchanged when it refuses the bytes. save writes UTF-8 without a mark and keeps the
 * file's resulting modification date. saveOver replaces the file only when the file's current date
 * matches the date the caller saw. Other tests check the document's name, type and log lines, and
 * that concurrent saves leave no hidden file behind.
 */
#include "../store/LogCapture.h"

#include "Cloud/AppleDocument.h"
#include "Store/Note.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

TEST(AppleDocument, ReadsEveryUnicodeFormAndRefusesOtherBytes)
{
    // Each case pairs input bytes with the text expected after reading, or nullopt when the bytes
    // must be refused.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text; // nothing: refused with -4
    } cases[] = {
        {"UTF-8", QByteArray("caf\xC3\xA9"), QStringLiteral("caf\u00e9")},
        {"empty", QByteArray(), QString()},
        {"UTF-16 little-endian mark", QByteArray("\xFF\xFEh\0\xE9\0", 6), QStringLiteral("h\u00e9")},
        {"UTF-16 big-endian mark", QByteArray("\xFE\xFF\0h\0\xE9", 6), QStringLiteral("h\u00e9")},
        {"UTF-16 without a mark", QByteArray("\0h\0\xE9", 4), std::nullopt},
        {"a NUL", QByteArray("a\0b", 3), std::nullopt},
        {"cut inside a character", QByteArray("caf\xC3", 4), std::nullopt},
        {"UTF-32 little-endian mark", QByteArray("\xFF\xFE\0\0h\0\0\0\xE9\0\0\0", 12), QStringLiteral("h\u00e9")},
        {"UTF-32 big-endian mark", QByteArray("\0\0\xFE\xFF\0\0\0h\0\0\0\xE9", 12), QStringLiteral("h\u00e9")},
        {"a stray byte", QByteArray("\xFF"), std::nullopt},
    };
    for (const Case& c : cases) {
        AppleDocument document(QStringLiteral("/nowhere/a.txt"));
        document.setText(QStringLiteral("before"));
        Error error;
        EXPECT_EQ(document.readFromData(c.bytes, &error), c.text.has_value()) << c.name;
        EXPECT_EQ(document.text(), c.text.value_or(QStringLiteral("before"))) << c.name;
        // A successful read leaves the error at code 0, and a refusal sets UndecodableCode.
        EXPECT_EQ(error.code, c.text ? 0 : AppleDocument::UndecodableCode) << c.name;
        if (!c.text) {
            EXPECT_EQ(error.domain, QStringLiteral("NSOSStatusErrorDomain"));
        }
    }
}

TEST(AppleDocument, SavesUtf8WithoutAMarkAndReopens)
{
    const QString path = TestSupport::home() + QStringLiteral("/doc.txt");
    AppleDocument blank(path);
    // A document whose text was never set saves as an empty file, with no byte-order mark.
    ASSERT_TRUE(blank.save());
    EXPECT_EQ(TestSupport::readFile(path), QByteArray());

    AppleDocument document(path);
    document.setText(QStringLiteral("\u00e9t\u00e9"));
    ASSERT_TRUE(document.save());
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("\xC3\xA9t\xC3\xA9"));
    // After a save, the remembered date equals the file's date on disk; saveOver checks against
    // this date.
    EXPECT_EQ(document.fileModificationDate(), FileTimes::modificationTime(path));
    const auto reopened = AppleDocument::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->text(), document.text());

    TestSupport::writeFile(path, "\xFF");
    // An undecodable file and a missing file both give an empty optional.
    EXPECT_FALSE(AppleDocument::open(path));
    EXPECT_FALSE(AppleDocument::open(path + QStringLiteral(".missing")));

    // A document larger than a note is read is none to take in; one at the size opens.
    for (const qint64 size : {Note::MaximumTextFileSize, Note::MaximumTextFileSize + 1}) {
        TestSupport::writeFile(path, QByteArray(size, 'a'));
        EXPECT_EQ(AppleDocument::open(path).has_value(), size <= Note::MaximumTextFileSize) << size;
    }
}

TEST(AppleDocument, NamesItselfByItsFileAndLetsADeletionGoAhead)
{
    const auto log = LogCapture::install();
    const AppleDocument document(QStringLiteral("/drive/Documents/Inbox/My plan.txt"));
    EXPECT_EQ(document.localizedName(), QStringLiteral("My plan.txt"));
    EXPECT_EQ(document.fileType(), QStringLiteral("public.text"));
    int calls = 0;
    Error seen = Error::make(QStringLiteral("before"), 1, QString());
    // The handler runs exactly once before the call returns, with a null error, so the deletion
    // goes ahead; the log records the name lookup and the deletion.
    document.accommodatePresentedItemDeletion([&](const Error& error) {
        ++calls;
        seen = error;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(log->lines(), (QStringList{"apdoc:localizedName My plan.txt", "apdoc:delete me!?"}));
    log->uninstall();
}

// Two computers saving one document at once: neither save fails, and neither
// leaves a hidden file behind.
TEST(AppleDocument, TwoSavesOfOneDocumentAtOnceBothSucceed)
{
    const QString path = TestSupport::home() + QStringLiteral("/shared.txt");
    std::atomic<int> failed = 0;
    // Each thread saves 150 times with its own text and a different whole-second date. The atomic
    // counter lets both threads add their failures.
    const auto saves = [&](const QString& text) {
        AppleDocument document(path);
        document.setText(text);
        for (int i = 0; i < 150; ++i)
            failed += !document.save(nullptr, FileTime::fromWholeSeconds(1700000000 + i));
    };
    std::thread other(saves, QStringLiteral("theirs"));
    saves(QStringLiteral("mine"));
    other.join();
    EXPECT_EQ(failed, 0);
    const QByteArray text = TestSupport::readFile(path);
    // Whichever save finished last, the file holds one whole text, never a mix of the two.
    EXPECT_TRUE(text == "mine" || text == "theirs") << text.constData();
    EXPECT_EQ(QDir(TestSupport::home()).entryList({QStringLiteral(".shared.txt*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A save over the document as it was seen: none, or the one of a date. Any
// other document there stays as it was, dated as it was, and no hidden file is left.
TEST(AppleDocument, SaveOverReplacesOnlyTheDocumentItSaw)
{
    const FileTime before = FileTime::fromWholeSeconds(1700000000);
    const FileTime after = FileTime::fromWholeSeconds(1700000100);
    // Each case says whether a file exists beforehand, with its date, and what date the saver
    // believes is there.
    const struct {
        const char* what;
        std::optional<FileTime> there; // the document's date; nothing: none there
        std::optional<FileTime> seen;
        bool saved;
    } cases[] = {
        {"none seen, none there", std::nullopt, std::nullopt, true},
        {"none seen, one there", before, std::nullopt, false},
        {"the one there seen", before, before, true},
        {"an older one seen", after, before, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("over%1.txt").arg(++n);
        const QString path = TestSupport::home() + QLatin1Char('/') + name;
        if (c.there) {
            TestSupport::writeFile(path, "theirs");
            ASSERT_TRUE(FileTimes::setModificationTime(path, *c.there));
        }
        AppleDocument mine(path);
        mine.setText(QStringLiteral("mine"));
        const FileTime date = FileTime::fromWholeSeconds(1700000200);
        Error error;
        // For example, in "an older one seen" the file is dated 1700000100 but the caller saw
        // 1700000000, so the save is refused with ChangedCode. The file keeps "theirs", and the
        // document takes the file's date rather than 1700000200.
        EXPECT_EQ(mine.saveOver(c.seen, date, &error), c.saved);
        EXPECT_EQ(error.code, c.saved ? 0 : AppleDocument::ChangedCode);
        EXPECT_EQ(TestSupport::readFile(path), c.saved ? "mine" : "theirs");
        // After a refusal, fileModificationDate reports the date found on disk, so a later
        // saveOver can compare against it.
        EXPECT_EQ(mine.fileModificationDate(), c.saved ? date : *c.there);
        EXPECT_EQ(QDir(TestSupport::home()).entryList({QLatin1Char('.') + name + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList());
    }
}
