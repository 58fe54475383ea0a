/*
 * A channel over a file on disk, using POSIX calls directly. Reading maps the whole file, or gives
 * an empty array for a zero-length file, and writeInto streams it in pieces instead. A new archive
 * is written into a temporary channel inside a hidden folder made beside the resolved file.
 * replaceWithChannel then syncs it, copies the old mode, renames it over the file and syncs the
 * folder; otherwise removeAsTemporary deletes it.
 */
#include "ZPFileChannel.h"

#include "ZPFileChannelOutput.h"
#include "files/Posix.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
    // Takes ownership of fd; a negative value is held and never closed.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads errno, so it must run straight after the failing call; returning nullptr lets
// pointer-returning functions return its result directly.
std::nullptr_t failWithErrno(Error* error, const QString& what, const QString& path)
{
    setError(error, posixError(errno, what, path));
    return nullptr;
}

// Failures are ignored; syncing the folder makes a rename into it durable.
void syncDirectory(const QString& path)
{
    const Descriptor directory(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

} // namespace

std::shared_ptr<const ZPContents> ZPFileChannel::newInput(Error* error)
{
    const Descriptor file(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return failWithErrno(error, QStringLiteral("open"), m_path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return failWithErrno(error, QStringLiteral("stat"), m_path);
    // errno is set by hand because fstat succeeded: EISDIR for a folder, EINVAL for any other kind
    // of file.
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return failWithErrno(error, QStringLiteral("open"), m_path);
    }
    // mmap refuses a length of zero, so an empty file gets an empty array instead.
    if (info.st_size == 0)
        return ZPContents::fromByteArray(QByteArray());
    const auto length = static_cast<std::size_t>(info.st_size);
    // A private read-only mapping; by POSIX it stays valid after the descriptor is closed on
    // return.
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (address == MAP_FAILED)
        return failWithErrno(error, QStringLiteral("map"), m_path);
    return ZPContents::fromMapping(address, length);
}

std::unique_ptr<ZPChannelOutput> ZPFileChannel::newOutput(Error* error)
{
    // No O_TRUNC: an existing file keeps its bytes, and writing starts at whatever position the
    // output uses.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return failWithErrno(error, QStringLiteral("open"), m_path);
    return std::make_unique<ZPFileChannelOutput>(fd, m_path);
}

bool ZPFileChannel::writeInto(ZPChannelOutput& output, Error* error)
{
    const Descriptor file(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        failWithErrno(error, QStringLiteral("open"), m_path);
        return false;
    }
    // Distinguishes a read failure from a write failure; writeData sets its own error.
    bool readFailed = false;
    const bool written = readInPieces(
        file.get(), ZPFileChannelOutput::bufferSize,
        [&](std::span<const std::byte> piece) { return output.writeData(piece, error); }, &readFailed);
    if (readFailed)
        failWithErrno(error, QStringLiteral("read"), m_path);
    return written;
}

QString ZPFileChannel::resolvedPath() const
{
    char resolved[PATH_MAX];
    // realpath follows symbolic links, so the temporary folder and the rename target sit beside
    // the real file, and the rename replaces the file rather than a link to it.
    if (::realpath(QFile::encodeName(m_path).constData(), resolved))
        return QFile::decodeName(resolved);
    // realpath fails when the file does not exist yet; the plain absolute path is used then.
    return QFileInfo(m_path).absoluteFilePath();
}

std::shared_ptr<ZPChannel> ZPFileChannel::temporaryChannel(Error* error)
{
    const QString name = QFileInfo(m_path).fileName();
    // For m_path "/notes/a.zip" the pattern is "/notes/.a.zip.XXXXXX"; mkdtemp fills the X's in
    // place, say "/notes/.a.zip.k3J9Qz", and the channel is ".../a.zip" inside it, on the same
    // file system so a rename can move it.
    QByteArray directory = QFile::encodeName(QFileInfo(resolvedPath()).absolutePath() + QStringLiteral("/.") + name
                                         + QStringLiteral(".XXXXXX"));
    if (!::mkdtemp(directory.data()))
        return failWithErrno(error, QStringLiteral("make temporary folder"), QFile::decodeName(directory));
    return std::make_shared<ZPFileChannel>(QFile::decodeName(directory) + u'/' + name);
}

bool ZPFileChannel::replaceWithChannel(ZPChannel& temporary, Error* error)
{
    const QString source = temporary.URL();
    const QString target = resolvedPath();
    const Descriptor file(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    // The bytes reach the disk before the rename, so a crash cannot leave the new name pointing at
    // unwritten data.
    if (file.get() < 0 || ::fdatasync(file.get()) != 0) {
        failWithErrno(error, QStringLiteral("sync"), source);
        return false;
    }
    struct stat old {};
    // Only when the target exists: the new file takes its permission bits, including setuid,
    // setgid and sticky.
    if (::stat(QFile::encodeName(target).constData(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
        failWithErrno(error, QStringLiteral("change mode of"), source);
        return false;
    }
    // rename swaps the file in one step; readers see either the old archive or the new one.
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        failWithErrno(error, QStringLiteral("replace"), target);
        return false;
    }
    syncDirectory(QFileInfo(target).absolutePath());
    return true;
}

void ZPFileChannel::removeAsTemporary()
{
    // Only the file and its own folder: never more than the temporary channel made.
    ::unlink(QFile::encodeName(m_path).constData());
    ::rmdir(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData());
}
