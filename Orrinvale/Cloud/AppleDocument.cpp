#include "AppleDocument.h"

#include "Store/Note.h"
#include "files/AtomicFile.h"
#include "files/FileName.h"
#include "files/TextDecoding.h"

#include "Log.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using TextDecoding::Encoding;

// "." before the name, then "." and eight hex digits and ".saving" after it.
constexpr qsizetype HiddenNameBytes = 17;

// The encodings to try in turn. A wide one only with its byte-order mark:
// without one, nearly any bytes pass as UTF-16, and a cut or garbled file would
// be taken for a text.
QList<Encoding> readingOrder(const QByteArray& data)
{
    const std::optional<Encoding> marked = TextDecoding::markedEncoding(data);
    if (marked && *marked != Encoding::UTF8)
        return {Encoding::UTF8, *marked};
    return {Encoding::UTF8, Encoding::ASCII};
}

} // namespace

std::optional<AppleDocument> AppleDocument::open(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Never more than a note's text file is read: a larger file is no note to take in.
    const QByteArray data = file.read(std::min<qint64>(file.size(), Note::MaximumTextFileSize) + 1);
    if (data.size() > Note::MaximumTextFileSize) {
        LogError("apdoc:open %1 too large", path);
        return std::nullopt;
    }
    AppleDocument document(path);
    if (!document.readFromData(data))
        return std::nullopt;
    return document;
}

bool AppleDocument::readFromData(const QByteArray& data, Error* error)
{
    for (const Encoding encoding : readingOrder(data)) {
        QString text;
        // No note holds a NUL: such bytes are no text.
        if (TextDecoding::decodeAs(data, encoding, &text) && !text.contains(QChar(0))) {
            text_ = text;
            return true;
        }
    }
    if (error)
        *error = Error::make(QStringLiteral("NSOSStatusErrorDomain"), UndecodableCode,
                             QStringLiteral("%1 is in no known text encoding").arg(path_));
    return false;
}

int AppleDocument::moveNoReplace(const QString& source, const QString& destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: the link refuses an existing name just as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    return ::unlink(from.constData()) == 0 ? 0 : errno;
}

bool AppleDocument::save(Error* error, const std::optional<FileTime>& date) const
{
    if (!date)
        return AtomicFile::write(path_, data(), error);
    return place(*date, [&](const QString& hidden) {
        return ::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(path_).constData()) == 0 ? 0 : errno;
    }, error);
}

bool AppleDocument::saveOver(const std::optional<FileTime>& seen, const FileTime& date, Error* error,
                             const std::function<void()>& placed) const
{
    return place(date, [&](const QString& hidden) {
        // Every such save takes the folder's lock: of two over one version, the later finds it changed,
        // and what placed() writes beside the document is done before another save can replace it.
        const AtomicFile::FolderLock lock(QFileInfo(path_).path());
        if (lock.error() != 0)
            return lock.error();
        int code = 0;
        if (!seen)
            code = moveNoReplace(hidden, path_);
        else if (FileTimes::modificationTime(path_) != seen)
            code = EEXIST;
        else if (::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(path_).constData()) != 0)
            code = errno;
        if (code == 0 && placed)
            placed();
        return code;
    }, error);
}

bool AppleDocument::place(const FileTime& date, const std::function<int(const QString& hidden)>& move, Error* error) const
{
    const QFileInfo target(path_);
    // A hidden name of its own: another computer saving the document at once
    // must neither take this file away nor date its own bytes with this date.
    const QString hidden = target.path() + QStringLiteral("/.") + FileName::fitted(target.fileName(), HiddenNameBytes)
                           + QStringLiteral(".%1.saving").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (!AtomicFile::write(hidden, data(), error))
        return false;
    const int code = FileTimes::setModificationTime(hidden, date) ? move(hidden) : EIO;
    if (code == 0)
        return true;
    QFile::remove(hidden);
    setError(error, Error::make(QStringLiteral("NSCocoaErrorDomain"), code == EEXIST ? ChangedCode : 512,
                                QStringLiteral("Cannot save %1").arg(path_)));
    return false;
}

std::optional<FileTime> AppleDocument::fileModificationDate() const
{
    return FileTimes::modificationTime(path_);
}

QString AppleDocument::localizedName() const
{
    const QString name = QFileInfo(path_).fileName();
    LogInfo("apdoc:localizedName %1", name);
    return name;
}

void AppleDocument::accommodatePresentedItemDeletion(const std::function<void(const Error& error)>& completion) const
{
    LogInfo("apdoc:delete me!?");
    if (completion)
        completion(Error());
}
