// Hostile archives, each made here from its recipe, extracted both by the
// library and by zipcli: what lands in the target must be the same and sound.
#include "TestSupport.h"
#include "ZPExtraction.h"
#include "ZipTestArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace ZipTest;

namespace {

std::uint32_t crcOf(const QByteArray& data)
{
    // zlib's crc32 started from 0 gives the standard CRC-32 that a ZIP entry records for its
    // uncompressed bytes.
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Puts the Unix mode in the high 16 bits of the external attributes, as ZIP tools read it, so
// 0100644 is a regular file with mode 644; the CRC covers the data as stored, which for an
// uncompressed entry is also what gets extracted.
Entry stored(const QByteArray& name, const QByteArray& data, std::uint32_t mode = 0100644)
{
    return Entry{.name = name, .data = data, .externalAttributes = mode << 16, .crc = crcOf(data)};
}

Entry packed(const QByteArray& name, const QByteArray& data)
{
    // Method 8 is deflate: data holds the compressed bytes, while crc and size describe the
    // original, so an extractor checks the inflated output against them.
    return Entry{.name = name, .data = deflated(data), .method = 8, .crc = crcOf(data), .size = data.size()};
}

// 0120777 carries the symlink file type, and the link's target is the entry's data.
Entry linkEntry(const QByteArray& name, const QByteArray& target) { return stored(name, target, 0120777); }

// Count central records that all point at the first local header, named
// name(i); the local headers of the others stay unused.
QByteArray sharingOneHeader(int count, const std::function<QByteArray(int)>& name)
{
    // Each record gets "hello" and its own local header, so only the pointers differ from a normal
    // archive.
    QList<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(stored(name(i), "hello"));
    Archive archive = build(entries);
    // Offset 42 in a central record is its local header offset; after this, each record reads
    // entry 0's local header, whose name is name(0).
    for (const int central : archive.centralOffsets)
        put32(archive.bytes, central + 42, std::uint32_t(archive.localOffsets.first()));
    return archive.bytes;
}

// An entry whose stored data is the whole local record of a second entry,
// whose central record points there.
QByteArray recordInsideAnother()
{
    // Built alone first so its local record can be cut out: everything before the first central
    // record is inner's local header plus its data.
    const Entry inner = stored("inner", "hello");
    const Archive alone = build({inner});
    const Entry outer = stored("outer", alone.bytes.left(alone.centralOffsets.first()));
    // Inner is built again here so that the archive also holds a central record for it, at index
    // 1.
    Archive archive = build({outer, inner});
    // Outer's data starts past the 30 fixed bytes of its local header and its name; with outer at
    // offset 0 and a 5-byte name, that is 35.
    const auto outerData = std::uint32_t(archive.localOffsets[0] + 30 + outer.name.size());
    put32(archive.bytes, archive.centralOffsets[1] + 42, outerData);
    return archive.bytes;
}

using Names = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

// The range is half-open and i is zero-padded to two digits, so ("file%1", 1, 50) gives file01 to
// file49.
Names numbered(const QString& pattern, int from, int to)
{
    Names names;
    for (int i = from; i < to; ++i)
        names.push_back(pattern.arg(i, 2, 10, QChar(u'0')).toStdString());
    return names;
}

// Every file and link below the folder: a file as its mode in octal and its
// bytes, a link as "-> " and its target; folders are left out.
Tree tree(const QString& folder)
{
    Tree found;
    std::error_code error;
    // With the error_code overload a missing folder yields an empty tree instead of throwing; the
    // iterator does not follow directory links, so a link to a folder is recorded once and not
    // walked into.
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder.toStdString(), error)) {
        const std::string path = item.path().lexically_relative(folder.toStdString()).string();
        struct stat info {};
        ::lstat(item.path().c_str(), &info);
        if (S_ISLNK(info.st_mode))
            found[path] = "-> " + std::filesystem::read_symlink(item.path()).string();
        else if (S_ISREG(info.st_mode))
            found[path] = QString::number(info.st_mode & 07777, 8).toStdString() + ' '
                + TestSupport::readFile(QString::fromStdString(item.path().string())).toStdString();
    }
    return found;
}

// zipcli is looked for in a cli folder that sits beside the directory holding this test binary.
QString zipcli() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/zipcli"); }

// Both extraction paths report into this shape so one case's expectations can be checked against
// either; a std::map makes the tree comparison independent of walk order.
struct Outcome {
    Tree tree;
    Names refused;
    bool failed = false;
};

Outcome throughLibrary(const QByteArray& archive, const QString& target, std::optional<std::uint64_t> limit)
{
    Outcome outcome;
    // An archive that load cannot read leaves entries empty; extract is then skipped and the run
    // counts as failed with no refusals.
    const Loaded loaded = load(archive);
    const auto result = loaded.entries
        ? ZPExtraction::extract(*loaded.entries, target, {.password = {}, .limit = limit})
        : std::nullopt;
    for (const auto& refusal : result ? result->refusals : QList<ZPExtraction::Refusal>())
        outcome.refused.push_back(refusal.name.toStdString());
    // A run fails when nothing could be extracted or when any entry was refused, mirroring what
    // zipcli's exit code is expected to say.
    outcome.failed = !result || !result->refusals.isEmpty();
    // The tree is read even after a failure, so anything written before it is still checked.
    outcome.tree = tree(target);
    return outcome;
}

Outcome throughCommand(const QByteArray& archive, const QString& target, std::optional<std::uint64_t> limit)
{
    // The archive is written beside the target folder, not inside it, so it never shows up in that
    // folder's tree.
    const QString path = target + QStringLiteral(".zip");
    TestSupport::writeFile(path, archive);
    QStringList arguments = {QStringLiteral("extract"), path, target};
    if (limit)
        arguments << QStringLiteral("--limit") << QString::number(*limit);
    QProcess process;
    process.start(zipcli(), arguments);
    Outcome outcome;
    // A run that doesn't finish within 60 seconds leaves the outcome empty.
    if (!process.waitForFinished(60000))
        return outcome;
    // One line per refused entry: "NAME: refused, REASON".
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.contains(QStringLiteral(": refused, ")))
            outcome.refused.push_back(line.section(QStringLiteral(": refused, "), 0, 0).toStdString());
    }
    outcome.failed = process.exitCode() != 0;
    outcome.tree = tree(target);
    return outcome;
}

// Writes of a file past this size fail as on a full disk, in this process
// and in the programs it starts, for the life of the object.
class FileSizeLimit {
public:
    // With no size nothing changes, and the destructor then does nothing either.
    explicit FileSizeLimit(std::optional<rlim_t> size)
    {
        if (!size)
            return;
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // process; both the ignored disposition and the limit are inherited by zipcli through
        // QProcess.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered, which an unprivileged process can raise back later.
        limited.rlim_cur = *size;
        setrlimit(RLIMIT_FSIZE, &limited);
        m_set = true;
    }
    ~FileSizeLimit()
    {
        if (!m_set)
            return;
        // The old limit is restored before the old handler, so the signal is never fatal while the
        // low limit still holds.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    bool m_set = false;
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(ZipExtraction, HostileArchivesWriteOnlyTheirSoundEntries)
{
    ASSERT_TRUE(QFile::exists(zipcli())) << "build zipcli first";
    // With umask 027 each expected mode is predictable: 0644 and 0666 both land as 640, and setuid
    // 06777 lands as 750 once the special bits are dropped.
    const mode_t oldMask = ::umask(027);
    // 1 MiB of zeros deflates to very little, so the declared sizes, not the archive's size, are
    // what the limit has to catch.
    const QByteArray zeros(1 << 20, '\0');
    Entry lyingStored = stored("lying.txt", "hello");
    lyingStored.size = 100;
    Entry lyingPacked = packed("lying.bin", "hello");
    // Declares nearly 4 GiB for a 5-byte payload, while short.bin below declares 5 bytes but
    // inflates to 11.
    lyingPacked.size = 0xFFFFFFF0;
    Entry shortPacked = packed("short.bin", "hello world");
    shortPacked.size = 5;
    Entry dosFile = stored("dos.txt", "hello");
    // Host 0 in the ZIP "made by" field is MS-DOS, so there is no Unix mode, and dos.txt is still
    // expected to land as 640.
    dosFile.host = 0;
    dosFile.externalAttributes = 0;
    QByteArray truncated = build({stored("note.txt", "hello")}).bytes;
    // Chopping 10 bytes cuts into the end-of-central-directory record, so nothing can be read; the
    // case expects no tree and no refusals, but a failed run.
    truncated.chop(10);

    const struct {
        const char* name;
        QByteArray archive;
        Tree written;
        Names refused;
        // limit goes to extract and to zipcli's --limit; fileSizeLimit sets the process limit
        // around both runs.
        std::optional<std::uint64_t> limit = std::nullopt;
        std::optional<rlim_t> fileSizeLimit = std::nullopt;
    } cases[] = {
        {"records naming others share one header",
         sharingOneHeader(50, [](int i) { return QByteArray("file") + QByteArray::number(i).rightJustified(2, '0'); }),
         {{"file00", "640 hello"}}, numbered(QStringLiteral("file%1"), 1, 50)},
        {"records of one name share one header", sharingOneHeader(50, [](int) { return QByteArray("same"); }), {},
         Names(50, "same")},
        {"names landing on one path",
         build({stored("same.txt", "first"), stored("other", "hello"), stored("./same.txt", "second"),
                stored("dir/x", "one"), stored("dir//x", "two"), stored("dir/", ""), stored("dir/./", "")})
             .bytes,
         {{"other", "640 hello"}},
         {"same.txt", "./same.txt", "dir/x", "dir//x"}},
        {"a NUL in a name",
         build({stored(QByteArray("a.txt\0evil", 10), "x"), stored("good", "hello"),
                Entry{.name = QByteArray("b\0", 2), .flags = 0x0800}})
             .bytes,
         {{"good", "640 hello"}},
         {std::string("a.txt\0evil", 10), std::string("b\0", 2)}},
        {"names leading outside",
         build({linkEntry("inner", "sub"), stored("../up", "x"), stored("/abs", "x"), stored("a/..", "x"),
                stored("//root", "x"), stored("inner/through", "x"), stored("sub/kept", "hello")})
             .bytes,
         {{"inner", "-> sub"}, {"sub/kept", "640 hello"}},
         {"../up", "/abs", "a/..", "//root", "inner/through"}},
        {"sizes and CRCs that lie",
         build({lyingStored, lyingPacked, shortPacked, Entry{.name = "crc.txt", .crc = 1}, stored("good", "hello")})
             .bytes,
         {{"good", "640 hello"}},
         {"lying.txt", "lying.bin", "short.bin", "crc.txt"}},
        {"modes", build({stored("setuid", "hello", 0106777), stored("shared", "hello", 0100666),
                         stored("private", "hello", 0100400), dosFile})
                      .bytes,
         {{"setuid", "750 hello"}, {"shared", "640 hello"}, {"private", "400 hello"}, {"dos.txt", "640 hello"}},
         {}},
        {"links",
         build({stored("note.txt", "hello"), linkEntry("docs/up", "../note.txt"), linkEntry("here", "./note.txt"),
                linkEntry("abs", "/etc/passwd"), linkEntry("climb", "../outside"), linkEntry("docs/climb", "../../outside"),
                linkEntry("back", "docs/../.."), linkEntry("sneak", "docs/.."), linkEntry("empty", "")})
             .bytes,
         {{"note.txt", "640 hello"}, {"docs/up", "-> ../note.txt"}, {"here", "-> ./note.txt"}},
         {"abs", "climb", "docs/climb", "back", "sneak", "empty"}},
        {"declared sizes past the limit",
         build({packed("one", zeros), packed("two", zeros), packed("three", zeros), stored("small", "hello")}).bytes,
         {{"one", "640 " + zeros.toStdString()}, {"two", "640 " + zeros.toStdString()},
          {"small", "640 hello"}},
         {"three"},
         2 * zeros.size() + 5 + 1},
        {"a write failing midway",
         build({packed("bomb", zeros.repeated(8)), stored("after", "hello")}).bytes,
         {{"after", "640 hello"}},
         {"bomb"},
         std::nullopt,
         rlim_t(zeros.size())},
        {"truncated", truncated, {}, {}},
        {"names as long as a name may be",
         build({stored(QByteArray(255, 'n'), "hello"), stored("sub/" + QByteArray(247, 'm'), "hello")}).bytes,
         {{std::string(255, 'n'), "640 hello"}, {"sub/" + std::string(247, 'm'), "640 hello"}},
         {}},
        {"names of an older extraction's temporaries",
         build({stored(".notes.txt.partial", "first"), stored("notes.txt", "second"), stored(".here.partial", "third"),
                linkEntry("here", "notes.txt")})
             .bytes,
         {{".notes.txt.partial", "640 first"},
          {"notes.txt", "640 second"},
          {".here.partial", "640 third"},
          {"here", "-> notes.txt"}},
         {}},
    };
    const QDir home(TestSupport::home());
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh folders, extractN-library and extractN-zipcli, so leftovers from
        // one run cannot satisfy another.
        const QString target = home.filePath(QStringLiteral("extract%1").arg(run++));
        // The limit spans both runs of the case and is lifted when the loop body ends.
        FileSizeLimit fileSizeLimit(c.fileSizeLimit);
        // Elements of a braced list are evaluated in order, so the library run completes before
        // zipcli starts.
        for (const Outcome& result : {throughLibrary(c.archive, target + QStringLiteral("-library"), c.limit),
                                  throughCommand(c.archive, target + QStringLiteral("-zipcli"), c.limit)}) {
            EXPECT_EQ(result.tree, c.written);
            EXPECT_EQ(result.refused, c.refused);
            // Expects failure exactly when something was refused or nothing was written, which
            // covers the truncated case with its empty tree.
            EXPECT_EQ(result.failed, !c.refused.empty() || c.written.empty());
        }
    }
    ::umask(oldMask);
    // Nothing escaped the targets.
    EXPECT_EQ(home.entryList({QStringLiteral("up"), QStringLiteral("outside")}), QStringList());
    // The "/abs" entry must not have reached the filesystem root.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/abs")));
}

TEST(ZipExtraction, CommandSaysWhyEachEntryIsRefused)
{
    // Checks zipcli's exact stderr text and exit code 1 for single refusals; for duplicate names
    // each refusal cites the other entry.
    const struct {
        const char* what;
        QByteArray archive;
        QByteArray says;
    } cases[] = {
        {"overlapping records", recordInsideAnother(), "inner: refused, its data overlaps entry 0's (code 2)\n"},
        {"a NUL in a name", build({stored(QByteArray("a.txt\0evil", 10), "x")}).bytes,
         QByteArray("a.txt") + '\0' + "evil: refused, its name holds a NUL byte, which no file name can (code 6)\n"},
        {"names landing on one path", build({stored("same.txt", "first"), stored("same.txt", "second")}).bytes,
         "same.txt: refused, entry 1 has the same name (code 7)\n"
         "same.txt: refused, entry 0 has the same name (code 7)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("refused.zip"));
        TestSupport::writeFile(path, c.archive);
        QProcess process;
        // The target is the archive path with the case text appended, so each case extracts into
        // its own folder.
        process.start(zipcli(), {QStringLiteral("extract"), path, path + c.what});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardError(), c.says);
    }
}

TEST(ZipExtraction, CommandRefusesAnArchiveWithMoreEntriesThanItReads)
{
    const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("many.zip"));
    // Past 65,535 entries Python's writer keeps the count in ZIP64 records.
    QProcess python;
    // Python's zipfile is used because 70,000 entries exceed the 16-bit count of a plain end
    // record, forcing ZIP64 records; python3 must be on PATH.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    for i in range(70000): z.writestr('f%05d' % i, '')"),
                  path});
    ASSERT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0) << python.readAllStandardError().data();
    // list, check and extract must all stop with exit code 1, nothing on stdout and ZIP64 named on
    // stderr.
    for (const QStringList& arguments : {QStringList{QStringLiteral("list"), path},
                                         QStringList{QStringLiteral("check"), path},
                                         QStringList{QStringLiteral("extract"), path, path + QStringLiteral(".d")}}) {
        SCOPED_TRACE(arguments.first().toStdString());
        QProcess process;
        process.start(zipcli(), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
        EXPECT_TRUE(process.readAllStandardError().contains("ZIP64"));
    }
    // The extraction folder is expected to be absent or empty, since tree gives an empty map for a
    // missing folder.
    EXPECT_EQ(tree(path + QStringLiteral(".d")), Tree());
}
