/*
 * Rewrites an archive from a new list of entries. updateEntries finds how many leading entries can
 * stay where they are, then writes the remaining local records, every central header and the end
 * record into a temporary channel. That channel is then either renamed over the archive or, when a
 * prefix is kept, copied into the old file just after the prefix. Offsets in the written records
 * are counted from the initial skip, so they are correct in the final file either way. The loaded
 * contents and entries are dropped only on success.
 */
#include "ZPMutableArchive.h"

#include "ZPByteWriter.h"
#include "ZPEndOfCentralDirectory.h"
#include "ZPError.h"
#include "files/Posix.h"

#include <cerrno>
#include <vector>

namespace {

// The end record stores entry counts in 16-bit fields, so 65,535 is the largest count it can hold.
constexpr qsizetype entryLimit = 0xFFFF;

// Wraps the underlying error only when it is not null, and always returns false, so callers can
// return its result directly.
bool fail(Error* error, ZPError::Code code, const Error& underlying, std::optional<std::uint32_t> index = {})
{
    setError(error, ZPError::make(code, underlying.isNull() ? std::nullopt : std::optional(underlying), index));
    return false;
}

// Removes the temporary channel on every way out.
struct TemporaryRemover {
    std::shared_ptr<ZPChannel> channel;
    ~TemporaryRemover()
    {
        if (channel)
            channel->removeAsTemporary();
    }
};

// Only the signature, both entry counts, the directory size and its offset are set; every other
// field stays zero. The uint16 casts cannot truncate because updateEntries refuses lists longer
// than entryLimit.
QByteArray endOfCentralDirectory(qsizetype entries, std::uint32_t size, std::uint32_t offset)
{
    QByteArray record(ZPEndOfCentralDirectory::fixedSize, '\0');
    ZPByteWriter::put32(record, 0, ZPEndOfCentralDirectory::signature);
    ZPByteWriter::put16(record, 8, std::uint16_t(entries));
    ZPByteWriter::put16(record, 10, std::uint16_t(entries));
    ZPByteWriter::put32(record, 12, size);
    ZPByteWriter::put32(record, 16, offset);
    return record;
}

} // namespace

// Example: records at 0 (100 bytes) and 100 (50 bytes) with the directory at 150 give prefix 2. If
// the second record started at 120, the result would be 0. The first record's start is not
// checked.
qsizetype ZPMutableArchive::keptPrefix(const NewEntries& entries) const
{
    if (!m_entries || !m_contents)
        return 0;
    const auto end = ZPEndOfCentralDirectory::find(m_contents->bytes());
    qsizetype prefix = 0;
    std::uint64_t previousEnd = 0;
    // The shared_ptr comparison is by identity, so an equal but separate entry object ends the
    // prefix.
    while (prefix < entries.size() && prefix < m_entries->size() && entries[prefix] == m_entries->at(prefix)) {
        const ZPOldArchiveEntry& entry = *m_entries->at(prefix);
        const auto record = entry.localRecord();
        const std::uint32_t start = entry.centralFileHeader().localHeaderOffset();
        // Each kept record must end where the next begins, or the tail could
        // land on bytes still in use.
        if (!end || !record || (prefix > 0 && start != previousEnd))
            return 0;
        previousEnd = start + record->size();
        ++prefix;
    }
    // A central directory that starts inside the kept records leaves nothing kept.
    return end && previousEnd <= end->centralDirectoryOffset ? prefix : 0;
}

bool ZPMutableArchive::updateEntries(const NewEntries& entries, Error* error)
{
    if (entries.size() > entryLimit)
        return fail(error, ZPError::EndOfCentralDirectoryWriteFailed,
                    posixError(EFBIG, QStringLiteral("write"), QStringLiteral("more than 65,535 entries")));
    const qsizetype prefix = keptPrefix(entries);
    std::vector<std::unique_ptr<ZPArchiveEntryWriter>> writers;
    // Every entry gets a writer because the central directory lists all entries. Only those past
    // the prefix write their local records.
    for (qsizetype i = 0; i < entries.size(); ++i)
        writers.push_back(entries[i]->newWriter(i < prefix));
    // Zero when nothing is kept, and a zero skip chooses replacement over patching further down.
    const std::uint32_t initialSkip = prefix > 0 ? writers[std::size_t(prefix - 1)]->offsetToLocalFileEnd() : 0;

    Error underlying;
    // The temporary is removed on every return, including after a successful replacement.
    const TemporaryRemover temporary{m_channel->temporaryChannel(&underlying)};
    if (!temporary.channel)
        return fail(error, ZPError::TemporaryChannelFailed, underlying);
    std::uint32_t tailLength = 0;
    {
        const auto output = temporary.channel->newOutput(&underlying);
        if (!output)
            return fail(error, ZPError::TemporaryChannelFailed, underlying);
        if (!writeArchive(*output, writers, prefix, initialSkip, error))
            return false;
        // The tail's length: bytes written to the temporary, which the final file holds from
        // initialSkip onward.
        tailLength = output->offset();
        if (!output->close(&underlying))
            return fail(error, ZPError::EndOfCentralDirectoryWriteFailed, underlying);
    }
    const bool placed = initialSkip > 0 ? patchInPlace(*temporary.channel, initialSkip, tailLength, &underlying)
                                        : m_channel->replaceWithChannel(*temporary.channel, &underlying);
    if (!placed)
        return fail(error, ZPError::ReplaceFailed, underlying);
    // Reset so that the next use reloads the rewritten file.
    m_contents.reset();
    m_entries.reset();
    return true;
}

bool ZPMutableArchive::writeArchive(ZPChannelOutput& output,
                                    const std::vector<std::unique_ptr<ZPArchiveEntryWriter>>& writers,
                                    qsizetype prefix, std::uint32_t initialSkip, Error* error)
{
    Error underlying;
    for (std::size_t i = std::size_t(prefix); i < writers.size(); ++i) {
        if (!writers[i]->writeLocalFile(output, initialSkip, &underlying))
            return fail(error, ZPError::LocalFileWriteFailed, underlying, std::uint32_t(i));
    }
    // This position in the final file is counted from initialSkip and is empty on failure.
    const auto directoryOffset = output.landingOffset(initialSkip, &underlying);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (!directoryOffset || !writers[i]->writeCentralFileHeader(output, &underlying))
            return fail(error, ZPError::CentralFileHeaderWriteFailed, underlying, std::uint32_t(i));
    }
    // The directory's size is directoryEnd minus directoryOffset.
    const auto directoryEnd = output.landingOffset(initialSkip, &underlying);
    if (!directoryOffset || !directoryEnd
        || !output.writeData(ZPByteWriter::bytesOf(endOfCentralDirectory(qsizetype(writers.size()),
                                                                         *directoryEnd - *directoryOffset,
                                                                         *directoryOffset)),
                             &underlying))
        return fail(error, ZPError::EndOfCentralDirectoryWriteFailed, underlying);
    return true;
}

bool ZPMutableArchive::patchInPlace(ZPChannel& temporary, std::uint32_t initialSkip, std::uint32_t tailLength,
                                    Error* error)
{
    // The old tail moves into memory: entries still held keep reading it, and
    // it is what a failure writes back.
    if (!m_contents->keepInMemoryFrom(initialSkip, error))
        return false;
    // The new file size, summed in 64 bits so it cannot wrap before it is compared with the limit.
    const std::uint64_t length = std::uint64_t(initialSkip) + tailLength;
    if (length > ZPChannelOutput::sizeLimit) {
        setError(error, posixError(EFBIG, QStringLiteral("write"), URL()));
        return false;
    }
    auto output = m_channel->newOutput(error);
    if (!output)
        return false;
    // Truncating at length removes old bytes beyond the shorter new end.
    const bool written = output->reserve(std::uint32_t(length), error) && output->seekToOffset(initialSkip, error)
        && temporary.writeInto(*output, error) && output->truncateAtOffset(std::uint32_t(length), error)
        && output->close(error);
    // Releases this output before restoreTail opens its own.
    output.reset();
    if (!written)
        restoreTail(initialSkip);
    return written;
}

void ZPMutableArchive::restoreTail(std::uint32_t initialSkip)
{
    // Best effort: the error reported is the one that made the patch fail.
    const auto output = m_channel->newOutput();
    // Because keepInMemoryFrom ran first, these bytes are the old tail even after the file was
    // overwritten. Truncating to their size restores the old length.
    const auto old = m_contents->bytes();
    if (!output || !output->seekToOffset(initialSkip) || !output->writeData(old.subspan(initialSkip)))
        return;
    output->truncateAtOffset(std::uint32_t(old.size()));
    output->close();
}
