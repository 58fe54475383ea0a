// What zipcli check, remove and add say about damaged archives and unfit
// operands: each failure is named and ends in exit status 1.
#include "TestSupport.h"
#include "ZipTestArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

using namespace ZipTest;

namespace {

// zipcli is found relative to the test binary's own directory, one level up and then into cli. The
// first test asserts that the file exists before running anything.
QString zipcli() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/zipcli"); }

// When the command does not end within the timeout, only finished is set, to false, and status
// stays -1 with both texts empty. Callers therefore assert finished before they read anything
// else.
struct Outcome {
    bool finished = false;
    int status = -1;
    QString out, err;
};

// The command, given ten seconds to end on its own.
Outcome run(const QStringList& arguments)
{
    QProcess process;
    process.start(zipcli(), arguments);
    Outcome result;
    // On timeout the child is killed and waited for, so no zipcli process outlives the test, and
    // whatever it printed is dropped.
    result.finished = process.waitForFinished(10000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The command's exit status and the peak of its resident memory, in bytes.
struct Peak {
    int status = -1;
    qint64 residentBytes = 0;
};

// Spawns zipcli directly rather than through QProcess, because wait4 hands back the child's own
// rusage, and its ru_maxrss is that child's peak resident memory.
Peak runMeasured(const QStringList& arguments)
{
    // argv holds pointers into these byte arrays, so words must stay alive and unchanged until
    // posix_spawn has copied the arguments.
    QList<QByteArray> words{QFile::encodeName(zipcli())};
    for (const QString& argument : arguments)
        words.append(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    Peak peak;
    // A failed spawn returns status -1 and residentBytes 0, which the caller's EXPECT_EQ on the
    // status and EXPECT_GT on the memory both report.
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return peak;
    int status = 0;
    rusage usage {};
    // Only a normal exit fills in the Peak, so a child ended by a signal keeps status -1.
    // ru_maxrss is counted in kilobytes on Linux, so 51200 becomes 52428800 bytes.
    if (::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        peak.status = WEXITSTATUS(status);
        peak.residentBytes = qint64(usage.ru_maxrss) * 1024;
    }
    return peak;
}

// A file of zeros that takes no disk.
bool makeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    // Truncating and then resizing extends the file without writing a byte, so the whole length
    // can stay a hole that reads back as zeros.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

QString homePath(const QString& name) { return QDir(TestSupport::home()).filePath(name); }

std::uint32_t crcOf(const QByteArray& data)
{
    // crc32 seeded with 0 over the whole buffer gives the CRC-32 that zip records hold. It is
    // always taken over the uncompressed bytes.
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

Entry stored(const QByteArray& name, const QByteArray& data) { return Entry{.name = name, .data = data, .crc = crcOf(data)}; }

Entry packed(const QByteArray& name, const QByteArray& data)
{
    // Method 8 marks deflate. The data field holds the compressed bytes, while size records the
    // uncompressed length that check compares against.
    return Entry{.name = name, .data = deflated(data), .method = 8, .crc = crcOf(data), .size = data.size()};
}

// Every entry, sound or damaged, starts from this one text, so lyingSizes can derive its wrong
// sizes from text.size().
const QByteArray text = "Groceries: apples, pears, 2 loaves of bread; call the plumber about the kitchen tap.\n";

// One damaged entry: how it is made from a sound one, and the bytes to bend once the archive is built.
struct Damage {
    QByteArray name;
    Entry entry;
    // Runs after build, on the finished bytes, with the offsets of this entry's local header and
    // central record. When it is left empty, the entry stays exactly as built.
    std::function<void(QByteArray& bytes, int local, int central)> bend = {};
};

// A local file header has 30 fixed bytes, followed by the name and the extra field. For example, a
// 6-byte name with no extra field at local 100 puts the data at 136.
int dataOffset(const Entry& entry, int local) { return local + 30 + int(entry.name.size() + entry.localExtra.size()); }

// Every byte of each entry's data with one bit flipped, each as an entry of its own.
QList<Damage> bitFlips()
{
    QList<Damage> damages;
    for (const Entry& sound : {stored("stored", text), packed("deflated", text)}) {
        // Each byte position becomes its own entry, named after the position, so a line of check
        // output points at the exact byte that was damaged.
        for (int at = 0; at < sound.data.size(); ++at) {
            Entry entry = sound;
            entry.name += "-flip-" + QByteArray::number(at);
            damages.append({entry.name, entry, [entry, at](QByteArray& bytes, int local, int) {
                                // The bit flipped cycles with the position: at 10 it XORs mask 4
                                // into the eleventh data byte.
                                bytes[dataOffset(entry, local) + at] ^= char(1 << (at % 8));
                            }});
        }
    }
    return damages;
}

// Sizes that lie in both records: the uncompressed size one more or one less than the data's, and a deflated
// entry whose compressed size leaves its last byte out.
QList<Damage> lyingSizes()
{
    QList<Damage> damages;
    for (const Entry& sound : {stored("stored", text), packed("deflated", text)}) {
        for (const int delta : {1, -1}) {
            Entry entry = sound;
            entry.name += "-size" + QByteArray::number(delta);
            // Only entry.size changes, and build writes it into both records. The data and the CRC
            // stay sound, so the lie can be caught only by comparing lengths.
            entry.size = text.size() + delta;
            damages.append({entry.name, entry});
        }
    }
    Entry entry = packed("deflated-short", text);
    // The compressed-size fields, at offset 18 of the local header and offset 20 of the central
    // record, are rewritten to one less than the real deflated length.
    damages.append({entry.name, entry, [size = std::uint32_t(entry.data.size() - 1)](QByteArray& bytes, int local,
                                                                                      int central) {
                        put32(bytes, local + 18, size);
                        put32(bytes, central + 20, size);
                    }});
    return damages;
}

QByteArray archiveOf(const QList<Damage>& damages)
{
    QList<Entry> entries;
    for (const Damage& damage : damages)
        entries.append(damage.entry);
    // Entries are built in the order of damages, so index i of localOffsets and centralOffsets
    // belongs to damages[i]. The bends rewrite bytes in place without changing any length, so
    // later offsets stay right.
    Archive archive = build(entries);
    for (qsizetype i = 0; i < damages.size(); ++i) {
        if (damages[i].bend)
            damages[i].bend(archive.bytes, archive.localOffsets[i], archive.centralOffsets[i]);
    }
    return archive.bytes;
}

QString writeArchive(const QString& name, const QByteArray& bytes)
{
    const QString path = homePath(name);
    TestSupport::writeFile(path, bytes);
    return path;
}

} // namespace

TEST(ZipCommand, CheckReadsEveryEntrysDataAndNamesEachDamagedOne)
{
    ASSERT_TRUE(QFile::exists(zipcli())) << "build zipcli first";
    const Damage soundOnes[] = {{"stored", stored("stored", text)}, {"deflated", packed("deflated", text)}};
    struct Case {
        const char* what;
        QList<Damage> damages;
        // A flip inside stored data, or a size that lies, always fails its CRC or size check.
        std::function<bool(const QString&)> certainlyFails;
    };
    const Case cases[] = {
        {"bit flips", bitFlips(), [](const QString& name) { return name.startsWith(u"stored"); }},
        {"lying sizes", lyingSizes(), [](const QString&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = archiveOf(QList<Damage>(std::begin(soundOnes), std::end(soundOnes)) + c.damages);
        // The archive is also read in this process. Each entry's newData outcome decides whether
        // its output line must say ok or give that error's description and code.
        const Loaded loaded = load(bytes);
        ASSERT_TRUE(loaded.entries);
        const Outcome check = run({QStringLiteral("check"), writeArchive(QStringLiteral("damaged.zip"), bytes)});
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.status, 1);
        const QStringList lines = check.out.split(u'\n', Qt::SkipEmptyParts);
        // check prints one line for every entry, damaged or not, so one bad entry does not end the
        // pass early.
        ASSERT_EQ(lines.size(), loaded.entries->size());
        int damaged = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString name = QString::fromUtf8(i < 2 ? soundOnes[i].name : c.damages[i - 2].name);
            Error error;
            const bool readable = loaded.entries->at(i)->newData({}, &error).has_value();
            // Flips in deflated data are not asserted one by one; they only count toward the share
            // of damaged entries required below.
            if (i >= 2 && c.certainlyFails(name)) {
                EXPECT_FALSE(readable) << name.toStdString();
            }
            const QString prefix = QString::number(i) + u' ' + name + QStringLiteral(": ");
            if (readable) {
                EXPECT_EQ(lines[i], prefix + QStringLiteral("ok"));
            } else {
                EXPECT_TRUE(lines[i].startsWith(prefix + error.localizedDescription() + QStringLiteral(" (code ")
                                                + QString::number(error.code) + u')'))
                    << lines[i].toStdString();
            }
            damaged += readable ? 0 : 1;
        }
        // At least three quarters of the damaged entries must fail, in integer arithmetic: the
        // five lying sizes need 5 * 3 / 4 = 3.
        EXPECT_GE(damaged, c.damages.size() * 3 / 4);
    }

    const Outcome sound = run({QStringLiteral("check"), writeArchive(QStringLiteral("sound.zip"),
                                                                 archiveOf(QList<Damage>(std::begin(soundOnes),
                                                                                         std::end(soundOnes))))});
    // With no damage, check exits 0 and prints exactly the two ok lines.
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out, QStringLiteral("0 stored: ok\n1 deflated: ok\n"));
}

TEST(ZipCommand, CheckVerifiesAnEncryptedArchiveOnlyWithItsPassword)
{
    const QString archive = QDir(QStringLiteral(TEST_DATA_DIR)).filePath(QStringLiteral("7z-aes256-deflated.zip"));
    struct Case {
        QStringList options;
        int status;
        const char* eachLineEnds;
    };
    // The same encrypted archive is checked three ways. The right password verifies the data, no
    // password still exits 0 but every line says the data was not verified, and a wrong password
    // exits 1.
    const Case cases[] = {
        {{QStringLiteral("--password"), QStringLiteral("secret")}, 0, ": ok"},
        {{}, 0, ": ok, data not verified: encrypted and no password given"},
        {{QStringLiteral("--password"), QStringLiteral("wrong")}, 1, "(code 12)"},
    };
    for (const Case& c : cases) {
        const Outcome check = run(QStringList {QStringLiteral("check"), archive} + c.options);
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.status, c.status) << c.eachLineEnds;
        const QStringList lines = check.out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines)
            EXPECT_TRUE(line.endsWith(QLatin1String(c.eachLineEnds))) << line.toStdString();
    }
}

TEST(ZipCommand, RemovingAnEntryThatIsNotThereIsAnErrorAndChangesNothing)
{
    const QByteArray bytes = build({stored("one.md", "one"), stored("two.md", "two")}).bytes;
    const QString archive = writeArchive(QStringLiteral("remove.zip"), bytes);
    const Outcome missing = run({QStringLiteral("remove"), archive, QStringLiteral("three.md")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, QStringLiteral("three.md: no such entry\n"));
    // A failed remove must leave the archive byte for byte as it was.
    EXPECT_EQ(TestSupport::readFile(archive), bytes);

    const Outcome removed = run({QStringLiteral("remove"), archive, QStringLiteral("one.md")});
    EXPECT_EQ(removed.status, 0);
    // After one.md is removed, list prints a single line, the one for two.md.
    EXPECT_EQ(run({QStringLiteral("list"), archive}).out.count(u'\n'), 1);
}

TEST(ZipCommand, AddRefusesAtOnceWhatIsNotARegularFileOrTooLargeForAnEntry)
{
    const QString fifo = homePath(QStringLiteral("pipe"));
    // Opening a FIFO for reading would wait for a writer that never comes. add must reject it by
    // its type, or run's ten-second limit ends the case unfinished.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString note = homePath(QStringLiteral("note.md"));
    TestSupport::writeFile(note, "a note");
    // Sparse, so it costs no disk; reading it would take minutes.
    const QString huge = homePath(QStringLiteral("huge.bin"));
    // 5 << 30 is 5368709120 bytes, the figure the expected message for huge.bin names.
    constexpr qint64 hugeSize = qint64(5) << 30;
    ASSERT_TRUE(makeSparse(huge, hugeSize));
    const QString linkToFifo = homePath(QStringLiteral("to-pipe"));
    const QString linkToNote = homePath(QStringLiteral("to-note"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo) && QFile::link(note, linkToNote));
    const QByteArray bytes = build({stored("one.md", "one")}).bytes;
    struct Case {
        QString operand;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {linkToFifo, "not a regular file"},
        {TestSupport::home(), "not a regular file"},
        {QStringLiteral("/dev/null"), "not a regular file"},
        {homePath(QStringLiteral("missing.md")), "No such file or directory"},
        {huge, "5368709120 bytes, 4 GiB or more: too large for an entry"},
    };
    for (const Case& c : cases) {
        // Each operand is tried with and without an existing archive. A refused add must neither
        // create the archive nor change its bytes.
        for (const bool archiveExists : {true, false}) {
            const QString archive = homePath(QStringLiteral("add.zip"));
            QFile::remove(archive);
            if (archiveExists)
                TestSupport::writeFile(archive, bytes);
            // The good file first: nothing of it is written either.
            const Outcome add = run({QStringLiteral("add"), archive, note, c.operand});
            ASSERT_TRUE(add.finished) << c.operand.toStdString();
            EXPECT_EQ(add.status, 1) << c.operand.toStdString();
            EXPECT_EQ(add.err, c.operand + QStringLiteral(": ") + QLatin1String(c.reason) + u'\n');
            EXPECT_EQ(QFile::exists(archive), archiveExists) << c.operand.toStdString();
            if (archiveExists) {
                EXPECT_EQ(TestSupport::readFile(archive), bytes) << c.operand.toStdString();
            }
        }
    }
    const QString archive = writeArchive(QStringLiteral("add.zip"), bytes);
    // A symlink to a regular file is accepted, and cat given the same operand returns the note's
    // text.
    const Outcome add = run({QStringLiteral("add"), archive, linkToNote});
    EXPECT_EQ(add.status, 0) << add.err.toStdString();
    EXPECT_EQ(run({QStringLiteral("cat"), archive, linkToNote}).out, QStringLiteral("a note"));
}

// A file far larger than the program's working memory (sparse, so reading it costs no disk) goes into a
// new archive and onto the end of an existing one, deflated and stored: the program's peak resident
// memory stays under half the file's size (a sanitizer build's own needs included), and the archive holds it whole.
TEST(ZipCommand, AddStreamsALargeFileWithItsMemoryBounded)
{
    const QString small = homePath(QStringLiteral("small.md"));
    TestSupport::writeFile(small, "a small note");
    struct Case {
        const char* what;
        qint64 size;
        bool archiveExists;
        const char* level;
    };
    // The limit is half of each size: 128 MiB for the two 256 MiB cases and 96 MiB for the stored
    // 192 MiB one.
    const Case cases[] = {
        {"new archive, deflated", qint64(256) << 20, false, "-1"},
        {"appended, deflated", qint64(256) << 20, true, "1"},
        {"appended, stored", qint64(192) << 20, true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString large = homePath(QStringLiteral("large.bin"));
        ASSERT_TRUE(makeSparse(large, c.size));
        const QString archive = homePath(QStringLiteral("large.zip"));
        QFile::remove(archive);
        if (c.archiveExists) {
            // A small entry is added first, so the large file is appended after it and check must
            // then report two ok lines.
            ASSERT_EQ(run({QStringLiteral("add"), archive, small}).status, 0);
        }
        const Peak add = runMeasured({QStringLiteral("add"), archive, large, QStringLiteral("--level"),
                                      QLatin1String(c.level)});
        EXPECT_EQ(add.status, 0);
        EXPECT_GT(add.residentBytes, 0);
        EXPECT_LT(add.residentBytes, c.size / 2) << "peak resident memory " << add.residentBytes;
        const Outcome check = run({QStringLiteral("check"), archive});
        EXPECT_EQ(check.status, 0) << check.out.toStdString();
        EXPECT_EQ(check.out.count(QStringLiteral(": ok\n")), c.archiveExists ? 2 : 1) << check.out.toStdString();
        const Outcome list = run({QStringLiteral("list"), archive});
        // list must show the large entry's full size followed by a space, for example "268435456 "
        // for the 256 MiB file.
        EXPECT_TRUE(list.out.contains(QString::number(c.size) + u' ')) << list.out.toStdString();
    }
}
