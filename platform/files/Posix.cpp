/*
 * Turns failed POSIX calls into Error values, loops reads and writes over partial transfers and
 * EINTR, and draws random temporary names until creation stops meeting EEXIST.
 */
#include "Posix.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

Error posixError(int code, const QString& what, const QString& path)
{
    return Error::make(QString::fromLatin1(PosixErrorDomain), code,
                       QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))));
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        // EINTR retries at the same offset; any other failure returns false with errno still set.
        if (written < 0 && errno != EINTR)
            return false;
        if (written > 0)
            done += written;
    }
    return true;
}

bool readInPieces(int fd, std::size_t pieceSize, const std::function<bool(std::span<const std::byte>)>& take,
                  bool* readFailed)
{
    std::vector<std::byte> piece(pieceSize);
    *readFailed = false;
    for (;;) {
        const ssize_t count = ::read(fd, piece.data(), piece.size());
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is end of file and answers true; a negative count answers false with readFailed
        // set.
        if (count <= 0) {
            *readFailed = count < 0;
            return count == 0;
        }
        if (!take(std::span<const std::byte>(piece).first(std::size_t(count))))
            return false;
    }
}

int underFreshName(const std::function<int(const QByteArray& name)>& make, QByteArray* name)
{
    // Up to 100 draws; the hex is zero-padded to 16 digits, so 0xab gives
    // .save-00000000000000ab.tmp.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = QByteArrayLiteral(".save-")
                + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0')
                + QByteArrayLiteral(".tmp");
        const int made = make(*name);
        // Only EEXIST draws again; success or any other error ends the search.
        if (made >= 0 || errno != EEXIST) {
            if (made < 0)
                name->clear();
            return made;
        }
    }
    name->clear();
    // All draws collided, so the caller sees EEXIST.
    errno = EEXIST;
    return -1;
}
