/*
 * Tests how the cloud note store fetches records and applies them, sends notes changed here, and
 * prunes old records. The window the fetch reads from is kept under FetchKey, and the count of
 * skipped prunes under SkipKey; the fixture clears both before each test. Helpers read the cloud
 * log to learn which keys a fetch applied and which records it saved. `faults` fails or holds
 * chosen store operations, so a test can stop the work at one call and act while that call waits.
 * `Dispatch::waitUntilIdle` then lets the queued work settle before the checks run.
 */
#include "CKCloudTestSupport.h"

#include "Cloud/NoteHistory.h"

#include <chrono>
#include <thread>

namespace {

// After a good fetch, this default holds the time that fetch started, in seconds as a double
// (CloudNow after the first fetch below).
const QString FetchKey = QStringLiteral("ckfetch");
const QString SkipKey = QStringLiteral("ckskip");
// Seconds in seven days: 7 × 86400.
constexpr int64_t Week = 604800;

// Record name for a key in the Inbox, e.g. "AtStart.txt" gives "Inbox/AtStart.txt".
QString name(const QString& key)
{
    return QStringLiteral("Inbox/") + key;
}

// The records the lines say were saved: one by one, or a batch's count and names.
QStringList savedNames(const QStringList& lines)
{
    // The batch pattern is tried first, because the single pattern also matches a batch line and
    // would take "3 in a batch: a, b, c" as one name.
    static const QRegularExpression batch(QStringLiteral("^ckcloud:save ok (\\d+) in a batch: (.+)$"));
    static const QRegularExpression single(QStringLiteral("^ckcloud:save ok (.+)$"));
    QStringList names;
    for (const QString& line : lines) {
        if (const auto m = batch.match(line); m.hasMatch()) {
            // Names are split on ", ". If the count the line states differs from the names listed,
            // the test fails, but the names are still added.
            const QStringList listed = m.captured(2).split(QStringLiteral(", "));
            EXPECT_EQ(listed.size(), m.captured(1).toInt()) << qPrintable(line);
            names += listed;
        } else if (const auto one = single.match(line); one.hasMatch()) {
            names << one.captured(1);
        }
    }
    return names;
}

} // namespace

class CKCloudFetch : public CKCloudTest {
protected:
    void SetUp() override
    {
        CKCloudTest::SetUp();
        // With no FetchKey the first fetch opens its window a week back, and with no SkipKey the
        // prune count starts at zero.
        defaults().removeObject(FetchKey);
        defaults().removeObject(SkipKey);
    }
    // The keys of the ckcloud lines that applied something, in order.
    QStringList applied() const
    {
        QStringList keys;
        // Takes the text after the last '/', so a line ending in "Inbox/L1.txt" yields "L1.txt".
        for (const QString& line : cloudLines().filter(QRegularExpression(QStringLiteral("reload (update|purge) ok"))))
            keys << line.section(QLatin1Char('/'), -1);
        return keys;
    }
    // Blocks until optimizeStorage answers, then returns the deleted count, or -1 when it reports
    // an error.
    int64_t pruneOnce()
    {
        return awaitValue<int64_t>([&](auto done) {
            cloud->optimizeStorage(
                [done](int64_t deleted, const Error& error) { done(error.isNull() ? deleted : -1); });
        });
    }

    // Notes changed here and never sent, then a fetch whose send pass is
    // stopped at its first batch's save; the notes' keys.
    QStringList sendPassHeldAtItsFirstBatch(int batchSize, int notes, const QString& prefix)
    {
        // Rebuilds the cloud so each send batch holds at most batchSize records.
        makeCloud([&](StoreCKCloud::Configuration& configuration) { configuration.sendBatchSize = batchSize; });
        QStringList keys;
        for (int i = 0; i < notes; ++i) {
            keys << prefix + QStringLiteral(" %1.txt").arg(i);
            // Each note is committed at CloudNow - 10 and has no record link, so it counts as
            // changed here and never sent.
            auto n = CloudTest::note(keys.last(), QStringLiteral("text of ") + keys.last(), CloudNow - 10);
            EXPECT_TRUE(awaitValue<bool>([&](auto done) { n->_commitAndCloseLocalNote(done); }));
        }
        // Saving records is held, not failed, so the first batch stays in flight until the caller
        // releases it.
        faults->hold(Op::SaveRecords);
        // The fetch answers before its send pass has finished, which is why the held save is
        // polled for below.
        EXPECT_TRUE(awaitValue<bool>([&](auto done) { cloud->fetchStorage(done); }));
        // Polls every 10 ms, up to 1000 times (about 10 s), until the first batch's save is held.
        for (int tries = 0; faults->heldCount(Op::SaveRecords) == 0 && tries < 1000; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Exactly one held save means the pass is stopped at its first batch and no later batch
        // has started.
        EXPECT_EQ(faults->heldCount(Op::SaveRecords), 1);
        return keys;
    }
};

TEST_F(CKCloudFetch, TheWindowOpensAWeekBackThenJustBeforeTheLastFetchStarted)
{
    // With no FetchKey the window opens at CloudNow - Week and includes that instant; Before.txt,
    // 1 ms earlier, is left out.
    saveAt(liveRecord(name("AtStart.txt"), "at start", CloudNow - 1), CloudNow - Week);
    saveAt(liveRecord(name("Before.txt"), "before", CloudNow - 1), CloudNow - Week - 0.001);
    ASSERT_TRUE(fetch());
    EXPECT_EQ(applied(), QStringList{"AtStart.txt"});
    EXPECT_EQ(defaults().doubleForKey(FetchKey), double(CloudNow));

    // Saved late or offline: the store's time counts, not the commit date.
    saveAt(liveRecord(name("Late.txt"), "late", CloudNow - 86400), CloudNow - 300);
    // Older.txt has the newer commit date, but its store time is 1 ms before the margin, so it is
    // not read.
    saveAt(liveRecord(name("Older.txt"), "older", CloudNow), CloudNow - 300.001);
    // Moving the clock makes this fetch's start differ from the last one, so the new FetchKey
    // value can be told apart. The window opens 300 s before the stored start, at CloudNow - 300.
    Clock::setWallClock([] { return CloudNow + 1000.5; });
    // Clears the log so applied() sees only the next fetch.
    forgetLog();
    ASSERT_TRUE(fetch());
    EXPECT_EQ(applied(), QStringList{"Late.txt"});
    EXPECT_EQ(localText(QStringLiteral("Late.txt")), QStringLiteral("late"));
    EXPECT_EQ(defaults().doubleForKey(FetchKey), CloudNow + 1000.5);
}

TEST_F(CKCloudFetch, EveryPageIsAppliedLiveFirstEachListFromItsLast)
{
    // Two records per page, so the six records below span three pages.
    makeCloud([](StoreCKCloud::Configuration& configuration) { configuration.fetchPageSize = 2; });
    forgetLog();
    const QStringList order = {"L1.txt", "T1.txt", "L2.txt", "L3.txt", "T2.txt", "L4.txt"};
    for (const QString& key : order) {
        Record record = key.startsWith(QLatin1Char('L')) ? liveRecord(name(key), key, CloudNow - 50)
                                                         : tombstoneRecord(name(key), CloudNow - 50);
        // The created date is set far back so the restored note can show the record's date was
        // carried over.
        NoteRecord::setCreatedDate(record, cloudSeconds(CloudNow - 9000));
        // key refers into order, so &key - order.data() is its index 0–5, and each record is
        // stored one second after the one before it.
        saveAt(record, CloudNow - 100 + (&key - order.data()));
    }
    ASSERT_TRUE(fetch());
    // Live records come first, newest first, and tombstones after them, also newest first, across
    // all pages.
    EXPECT_EQ(applied(), (QStringList{"L4.txt", "L3.txt", "L2.txt", "L1.txt", "T2.txt", "T1.txt"}));
    Note restored(QStringLiteral("L2.txt"), NoteStorageInbox);
    restored.restoreMeta();
    EXPECT_EQ(restored.createdOn(), CloudNow - 9000);
}

TEST_F(CKCloudFetch, AnyFailureKeepsTheWindowAndOnlyAFailedQueryAnswersNo)
{
    saveAt(liveRecord(name("Live.txt"), "live", CloudNow - 50), CloudNow - 50);
    saveAt(tombstoneRecord(name("Gone.txt"), CloudNow - 50), CloudNow - 50);
    // The window then opens at CloudNow - 500, before both records.
    defaults().setDouble(CloudNow - 200, FetchKey);

    faults->failNext(Op::Query, 1, RecordStoreError::NetworkFailure);
    // Only a failed query makes fetch answer false, and then nothing is applied.
    EXPECT_FALSE(fetch());
    EXPECT_EQ(applied(), QStringList());

    // The full fetch of the live record fails. The tombstone is still applied without it, the
    // fetch still answers true, and FetchKey stays put so the next fetch reads the same window
    // again.
    faults->failNext(Op::FetchRecords, 1, RecordStoreError::NetworkFailure);
    EXPECT_TRUE(fetch());
    EXPECT_EQ(applied(), QStringList{"Gone.txt"});
    EXPECT_FALSE(localText(QStringLiteral("Live.txt")));
    EXPECT_EQ(defaults().doubleForKey(FetchKey), double(CloudNow - 200));

    forgetLog();
    EXPECT_TRUE(fetch());
    EXPECT_EQ(applied(), QStringList{"Live.txt"}); // Gone.txt's Trash link holds its commit now
    // Once every record in the window is applied, FetchKey moves to this fetch's start.
    EXPECT_EQ(defaults().doubleForKey(FetchKey), double(CloudNow));
}

TEST_F(CKCloudFetch, ARecordWhoseFullFetchFailsCostsOnlyItself)
{
    for (const char* key : {"L1.txt", "L2.txt", "L3.txt", "L4.txt"})
        saveAt(liveRecord(name(key), key, CloudNow - 50), CloudNow - 50);
    defaults().setDouble(CloudNow - 200, FetchKey);
    // The batch of four fails, then the half holding L4 and L3, then L4 alone.
    faults->failNext(Op::FetchRecords, 3, RecordStoreError::NetworkFailure);
    EXPECT_TRUE(fetch());
    EXPECT_EQ(applied(), (QStringList{"L3.txt", "L2.txt", "L1.txt"}));
    EXPECT_FALSE(localText(QStringLiteral("L4.txt")));
    // Only the last failure, on L4 alone, is logged as a worker error.
    EXPECT_EQ(cloudLines().filter(QStringLiteral("fetch:worker error")).size(), 1);
    EXPECT_EQ(defaults().doubleForKey(FetchKey), double(CloudNow - 200)); // L4 comes with the next fetch

    forgetLog();
    EXPECT_TRUE(fetch());
    // The window stayed open, so L4 alone is applied now; L1–L3 are not applied twice.
    EXPECT_EQ(applied(), QStringList{"L4.txt"});
}

TEST_F(CKCloudFetch, ABackgroundFetchRunsBesideAFetchAndReportsCountAndError)
{
    saveAt(liveRecord(name("Live.txt"), "live", CloudNow - 50), CloudNow - 50);
    saveAt(tombstoneRecord(name("Gone.txt"), CloudNow - 50), CloudNow - 50);
    Record tooNew = liveRecord(name("New.txt"), "new", CloudNow - 50);
    // Version 50 is above what the background fetch accepts. It logs "version > 49" and does not
    // count this record.
    tooNew.setValue(NoteRecord::VersionKey, int64_t(50));
    saveAt(tooNew, CloudNow - 50);
    const auto background = [&] {
        return awaitValue<std::pair<int64_t, Error>>([&](auto done) {
            cloud->backgroundFetchStorage([done](int64_t sorted, const Error& error) { done({sorted, error}); });
        });
    };

    faults->hold(Op::Query);
    std::promise<bool> first;
    cloud->fetchStorage([&](bool ok) { first.set_value(ok); });
    // Lets the fetch issue its queries and have them held before they are counted.
    Dispatch::waitUntilIdle();
    const int oneQuery = faults->heldCount(Op::Query);
    std::promise<std::pair<int64_t, Error>> second;
    cloud->backgroundFetchStorage([&](int64_t sorted, const Error& error) { second.set_value({sorted, error}); });
    Dispatch::waitUntilIdle();
    // The background fetch adds as many queries as the fetch did, so neither waits for the other.
    EXPECT_EQ(faults->heldCount(Op::Query), 2 * oneQuery); // no guard between them
    faults->release(Op::Query);
    EXPECT_TRUE(first.get_future().get());
    const auto [sorted, error] = second.get_future().get();
    // Live.txt and Gone.txt are counted; New.txt, rejected for its version, is not.
    EXPECT_EQ(sorted, 2);
    EXPECT_TRUE(error.isNull());
    Dispatch::waitUntilIdle();
    EXPECT_EQ(localText(QStringLiteral("Live.txt")), QStringLiteral("live"));
    for (const char* line : {"ckcloud:bgfetch error (version > 49)", "ckcloud:bgfetch done!"})
        EXPECT_TRUE(cloudLines().contains(QString::fromLatin1(line))) << line;

    faults->failNext(Op::Query, 1, RecordStoreError::NetworkFailure);
    const auto failed = background();
    // A failed query gives a zero count and passes the store's error code through.
    EXPECT_EQ(failed.first, 0);
    EXPECT_EQ(failed.second.code, RecordStoreError::NetworkFailure);

    Core::shared().setEnabledAppleCloud(false);
    // With the cloud off the background fetch reports zero and no error.
    const auto off = background();
    EXPECT_EQ(off.first, 0);
    EXPECT_TRUE(off.second.isNull());
}

TEST_F(CKCloudFetch, AFetchWhileOneRunsAnswersNoWithoutAQueryAndWithTheCloudOffYes)
{
    faults->hold(Op::Query);
    std::promise<bool> first;
    cloud->fetchStorage([&](bool ok) { first.set_value(ok); });
    Dispatch::waitUntilIdle();
    // The second fetch answers false at once. The held count stays at 1, so it issued no query.
    EXPECT_FALSE(awaitValue<bool>([&](auto done) { cloud->fetchStorage(done); }));
    EXPECT_EQ(faults->heldCount(Op::Query), 1);
    faults->release(Op::Query);
    EXPECT_TRUE(first.get_future().get());
    EXPECT_TRUE(fetch()); // free again

    // With the cloud off there is nothing to do, and that is no failure.
    Core::shared().setEnabledAppleCloud(false);
    defaults().removeObject(FetchKey);
    // Fetch and prune both succeed as no-ops with the cloud off, and FetchKey is not written.
    EXPECT_TRUE(fetch());
    EXPECT_EQ(pruneOnce(), 0);
    EXPECT_FALSE(defaults().objectForKey(FetchKey).isValid());
}

TEST_F(CKCloudFetch, AGoodFetchSendsTheNotesChangedHereThatNoServiceTook)
{
    // Every note is committed at CloudNow - 10. A CloudKit link dated at that time marks the text
    // as already exchanged, so only an older link or none leads to a send.
    const struct {
        QString key;
        int64_t linkDate; // 0: no link
        bool sent;
        bool folderTookIt = false; // the sync folder's link is as new as the text
        bool cameIn = false;       // the text was taken in from elsewhere, unchanged
    } cases[] = {
        {"Offline.txt", 0, true},
        {"Edited.txt", CloudNow - 60, true},
        {"Exchanged.txt", CloudNow - 10, false},
        {Note::uniqueClassicKeyFromURL(), 0, false},
        // The folder's taking an edit made here does not carry it into the store.
        {"Folder only.txt", CloudNow - 60, true, true},
        {"Folder first.txt", 0, true, true},
        // A text that came in through the folder is its sender's to send.
        {"Came in.txt", CloudNow - 60, false, true, true},
    };
    for (const auto& c : cases) {
        const QString text = QStringLiteral("text of ") + c.key;
        auto n = CloudTest::note(c.key, text, CloudNow - 10);
        ASSERT_TRUE(awaitValue<bool>([&](auto done) { n->_commitAndCloseLocalNote(done); }));
        // A zero linkDate writes no CloudKit link.
        if (c.linkDate)
            RecordLinks.write(c.key, NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(c.linkDate));
        if (c.folderTookIt)
            LinkFiles(LinkFiles::Owner::AppleCloud).write(c.key, NoteServiceCloud, NoteStorageInbox, cloudSeconds(CloudNow - 10));
        // The history records the text's hash. Setting received marks that same text as taken in
        // from elsewhere.
        NoteHistory history;
        history.add(NoteHistory::hashOf(text));
        if (c.cameIn)
            history.received = NoteHistory::hashOf(text);
        history.save(c.key, NoteStorageInbox);
    }
    ASSERT_TRUE(fetch());
    for (const auto& c : cases) {
        const auto record = store->fetch(name(c.key));
        EXPECT_EQ(record.has_value(), c.sent) << c.key.toStdString();
        if (record) {
            // A sent record carries the note's local commit date, not the time of sending.
            EXPECT_EQ(NoteRecord::commitDate(*record), cloudSeconds(CloudNow - 10));
        }
    }
}

// A note gone here (moved or deleted while the store was off) whose record this computer last
// exchanged becomes a tombstone at the next good fetch; one whose record changed since, beyond the
// fetch's window, comes back with that change. A note still here is left alone.
TEST_F(CKCloudFetch, AGoodFetchCarriesANoteGoneHereUnlessItsRecordChangedSince)
{
    const struct {
        const char* key;
        int64_t recordDate;
        bool here;
        bool tombstone;
    } cases[] = {
        {"Unchanged.txt", CloudNow - 100, false, true},
        {"Changed.txt", CloudNow - 50, false, false},
        {"Kept.txt", CloudNow - 100, true, false},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        const QString text = QStringLiteral("text of ") + key;
        if (c.here) {
            auto n = CloudTest::note(key, text, CloudNow - 100);
            ASSERT_TRUE(awaitValue<bool>([&](auto done) { n->_commitAndCloseLocalNote(done); }));
        }
        // Records are stored two weeks back, outside the fetch's window, so only the pass over
        // notes gone here can reach them. Each link is dated CloudNow - 100.
        saveAt(liveRecord(name(key), text, c.recordDate), CloudNow - 2 * Week);
        // A link dated like the record means this computer last exchanged it. Changed.txt's record
        // is 50 s newer than its link.
        RecordLinks.write(key, NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(CloudNow - 100));
    }
    ASSERT_TRUE(fetch());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        const auto record = store->fetch(name(key));
        ASSERT_TRUE(record);
        // Unchanged.txt becomes a tombstone with a Trash link. Changed.txt is fetched back and
        // relinked, and Kept.txt is untouched.
        EXPECT_EQ(record->integer(NoteRecord::StateKey) == NoteRecord::StateDeleted, c.tombstone);
        EXPECT_EQ(localText(key), c.tombstone ? std::nullopt : std::optional(QStringLiteral("text of ") + key));
        EXPECT_EQ(linkDate(NoteServiceCloudKit, key).has_value(), !c.tombstone);
        EXPECT_EQ(linkDate(NoteServiceTrash, key).has_value(), c.tombstone);
    }
}

// The send pass found the note gone; a change taken in before its deletion
// reaches the store brings it back, and then nothing is deleted.
TEST_F(CKCloudFetch, ANoteBackBeforeItsCarriedDeletionGoesOutStays)
{
    const QString key = QStringLiteral("Back.txt");
    auto other = CloudTest::note(QStringLiteral("Other.txt"), QStringLiteral("another note"), CloudNow - 100);
    ASSERT_TRUE(awaitValue<bool>([&](auto done) { other->_commitAndCloseLocalNote(done); })); // the folder is there
    RecordLinks.write(QStringLiteral("Other.txt"), NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(CloudNow - 100));
    saveAt(liveRecord(name(key), QStringLiteral("text of Back.txt"), CloudNow - 100), CloudNow - 2 * Week);
    RecordLinks.write(key, NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(CloudNow - 100));
    // Holds the single-record fetch the deletion makes before sending its tombstone.
    faults->hold(Op::FetchRecord);
    ASSERT_TRUE(awaitValue<bool>([&](auto done) { cloud->fetchStorage(done); }));
    for (int tries = 0; faults->heldCount(Op::FetchRecord) == 0 && tries < 1000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(faults->heldCount(Op::FetchRecord), 1); // the deletion's look at the record
    // While that look waits, the note reappears here with new text.
    auto back = CloudTest::note(key, QStringLiteral("edited elsewhere"), CloudNow - 10);
    ASSERT_TRUE(awaitValue<bool>([&](auto done) { back->_commitAndCloseLocalNote(done); }));
    faults->release(Op::FetchRecord);
    Dispatch::waitUntilIdle();
    const auto record = store->fetch(name(key));
    ASSERT_TRUE(record);
    // The record stays live and the local text survives, so the carried deletion was dropped.
    EXPECT_EQ(record->integer(NoteRecord::StateKey), NoteRecord::StateLive);
    EXPECT_EQ(localText(key), QStringLiteral("edited elsewhere"));
}

// More notes than one batch takes; the store's records of two of them predate the fetch window.
TEST_F(CKCloudFetch, ManyUnsentNotesGoOutInBatchesAndWhatABatchCannotTakeGoesAlone)
{
    // Each round has 22 notes and a batch size of 8, so its send pass makes batches of 8, 8 and 6.
    makeCloud([](StoreCKCloud::Configuration& configuration) { configuration.sendBatchSize = 8; });
    forgetLog();
    constexpr int Plain = 20;
    const struct {
        const char* what;
        Op operation;
        int code;
        bool singleSavesFail; // so nothing but the batch can have sent the plain notes
    } cases[] = {
        {"fetch of the batch fails", Op::FetchRecords, RecordStoreError::NetworkFailure, false},
        {"batch saves", Op::SaveRecord, 0, true},
        {"batch refused", Op::SaveRecords, RecordStoreError::ServerRecordChanged, false},
        {"batch fails", Op::SaveRecords, RecordStoreError::ZoneBusy, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        // A new prefix per round keeps the notes already sent in earlier rounds apart from this
        // round's checks.
        const QString prefix = QStringLiteral("R%1-").arg(++round);
        QStringList plain;
        for (int i = 0; i < Plain; ++i)
            plain << prefix + QStringLiteral("%1.txt").arg(i);
        const QString newer = prefix + "Newer.txt", older = prefix + "Older.txt";
        for (const QString& key : plain + QStringList{newer, older}) {
            auto n = CloudTest::note(key, QStringLiteral("text of ") + key, CloudNow - 10);
            ASSERT_TRUE(awaitValue<bool>([&](auto done) { n->_commitAndCloseLocalNote(done); }));
        }
        // The same texts, committed elsewhere later and earlier than here.
        saveAt(liveRecord(name(newer), QStringLiteral("text of ") + newer, CloudNow), CloudNow - 2 * Week);
        // Older.txt's record, committed at CloudNow - 100, is older than the local text and gets
        // replaced.
        saveAt(liveRecord(name(older), QStringLiteral("text of ") + older, CloudNow - 100), CloudNow - 2 * Week);
        if (c.singleSavesFail)
            faults->failNext(Op::SaveRecord, 1000, RecordStoreError::NetworkFailure);
        else
            faults->failNext(c.operation, 1, c.code);
        forgetLog();
        ASSERT_TRUE(fetch()) << c.what;
        // Clears whatever single-save failures are left before the next round.
        faults->failNext(Op::SaveRecord, 0, 0);

        for (const QString& key : plain + QStringList{older}) {
            const auto record = store->fetch(name(key));
            ASSERT_TRUE(record) << c.what << " " << key.toStdString();
            EXPECT_EQ(NoteRecord::commitDate(*record), cloudSeconds(CloudNow - 10)) << c.what << " " << key.toStdString();
            EXPECT_EQ(linkDate(NoteServiceCloudKit, key), cloudSeconds(CloudNow - 10)) << c.what << " " << key.toStdString();
        }
        EXPECT_EQ(NoteRecord::commitDate(store->fetch(name(newer)).value_or(Record())), cloudSeconds(CloudNow))
            << c.what << ": a later commit elsewhere is not overwritten";
        // The refused overwrite of Newer.txt is logged exactly once per round.
        EXPECT_EQ(cloudLines().filter(QStringLiteral("save resist save Inbox/") + newer + " (ckcloud)").size(), 1)
            << c.what;
        QStringList expected;
        for (const QString& key : plain + QStringList{older})
            expected << name(key);
        QStringList saved = savedNames(cloudLines());
        saved.sort();
        expected.sort();
        // Sorted, the saved names must equal the expected ones with no duplicates, whichever way
        // the batch failed.
        EXPECT_EQ(saved, expected) << c.what << ": each note is sent once";
    }
}

// A wait started while the notes changed here go out ends after their last batch, not between two.
TEST_F(CKCloudFetch, AWaitDuringTheSendPassEndsOnlyAfterItsLastBatch)
{
    // Twelve notes at four per batch give three batches, and the first is held.
    const QStringList keys = sendPassHeldAtItsFirstBatch(4, 12, QStringLiteral("Batch"));
    ASSERT_FALSE(HasFailure());
    const qsizetype sentWhenTheWaitEnded = awaitValue<qsizetype>([&](auto done) {
        cloud->wait([&, done] {
            qsizetype sent = 0;
            for (const QString& key : keys)
                sent += store->fetch(name(key)).has_value();
            done(sent);
        });
        // Released only after the wait is registered, so the wait begins while the pass is still
        // running.
        faults->release(Op::SaveRecords);
    });
    // The wait's callback runs only once all 12 records are in the store.
    EXPECT_EQ(sentWhenTheWaitEnded, keys.size());
}

// A note's text and date go out as one save left them: the pass reads a
// batch only while no save runs on the file queue.
TEST_F(CKCloudFetch, TheSendPassReadsItsNotesOnlyBetweenSaves)
{
    // Four notes at two per batch: the first batch is held and the second is still to come.
    const QStringList keys = sendPassHeldAtItsFirstBatch(2, 4, QStringLiteral("Between"));
    ASSERT_FALSE(HasFailure());
    // The second batch is looked at meanwhile; then a save holds the file queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Shared with the file-queue task, which spins until the test sets it.
    std::atomic<bool> saved = false;
    // Occupies the file queue as a running save would.
    Note::services()->fileQueue()->async([&] {
        while (!saved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const qsizetype before = log->lines().size();
    faults->release(Op::SaveRecords);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // While the file queue is busy, no note is opened, so the second batch is not read in the
    // middle of a save.
    EXPECT_EQ(log->lines().mid(before).filter(QStringLiteral("note:open")), QStringList());
    // Frees the file queue, after which the second batch goes out.
    saved = true;
    Dispatch::waitUntilIdle();
    for (const QString& key : keys)
        EXPECT_TRUE(store->fetch(name(key)).has_value()) << key.toStdString();
}

TEST_F(CKCloudFetch, ALuckyDrawOrTwoHundredSkipsPrune)
{
    // The configured random source returns whatever draw holds, so each case controls its draw.
    uint32_t draw = 0;
    makeCloud([&](StoreCKCloud::Configuration& configuration) { configuration.random = [&] { return draw; }; });
    const struct {
        int64_t skipped;
        uint32_t draw;
        int64_t after;
    } cases[] = {{0, 2, 1}, {200, 52, 201}, {201, 49, 0}, {7, 51, 0}, {0, 100, 0}};
    for (const auto& c : cases) {
        defaults().setInteger(c.skipped, SkipKey);
        draw = c.draw;
        forgetLog();
        cloud->optimizeStorageIfLucky();
        Dispatch::waitUntilIdle();
        EXPECT_EQ(defaults().integerForKey(SkipKey), c.after) << c.skipped << " " << c.draw;
        // Every prune here runs on an empty store and logs "already clean" once.
        EXPECT_EQ(cloudLines().filter(QStringLiteral("already clean")).size(), c.after == 0 ? 1 : 0);
    }
}

TEST_F(CKCloudFetch, PruningDeletesWhatTheStoreKeptSinceBeforeTheDayAWeekAgo)
{
    // The cutoff is the start of the local day that holds CloudNow - Week.
    const QDateTime cutoff = QDateTime::fromSecsSinceEpoch(CloudNow - Week).date().startOfDay();
    const double cut = double(cutoff.toMSecsSinceEpoch()) / 1000;
    // The cutoff follows store time, not commit date: AtCut.txt, stored exactly at the cutoff with
    // an old commit, is kept.
    saveAt(liveRecord(name("AtCut.txt"), "at", CloudNow - 2 * Week), cut);
    saveAt(tombstoneRecord(name("Gone.txt"), CloudNow), cut - 0.001);
    saveAt(liveRecord(name("Old.txt"), "old", CloudNow), cut - 3600);
    // Gone.txt (1 ms before the cutoff) and Old.txt (an hour before) are deleted, which makes 2.
    EXPECT_EQ(pruneOnce(), 2);
    EXPECT_TRUE(store->fetch(name("AtCut.txt")));
    EXPECT_FALSE(store->fetch(name("Gone.txt")));
    EXPECT_EQ(pruneOnce(), 0);
    EXPECT_EQ(cloudLines().filter(QStringLiteral("optimizeStorage delete ok (2)")).size(), 1);
    EXPECT_EQ(cloudLines().filter(QStringLiteral("optimizeStorage ok (already clean)")).size(), 1);

    faults->failNext(Op::ModifyRecords, 1, RecordStoreError::NetworkFailure);
    saveAt(liveRecord(name("Old.txt"), "old", CloudNow), cut - 3600);
    // A failed delete makes optimizeStorage report an error (-1), and Old.txt remains.
    EXPECT_EQ(pruneOnce(), -1);
    EXPECT_TRUE(store->fetch(name("Old.txt")));
}

