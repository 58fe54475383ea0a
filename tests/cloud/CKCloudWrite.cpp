/*
 * Tests the CloudKit store's writes (saveNote, moveNote, deleteNote, notifyDeleteNote and wait)
 * against a fake record store whose operations a fault injector can hold or fail. Each test drives
 * the fixture's `cloud` and then checks three things: the record in `store` (its text, state and
 * dates), the link files' dates (the record link under NoteServiceCloudKit and the trash link
 * under NoteServiceTrash), and the lines logged by `cloudLines`. Held operations let two writes
 * overlap in a chosen order, and Dispatch::waitUntilIdle lets queued work settle before a release
 * or an assertion. The `write` helper turns each callback-style call into a bool.
 */
#include "CKCloudTestSupport.h"

#include "Cloud/NoteHistory.h"
#include "Cloud/SyncConflict.h"

#include <QRandomGenerator>

namespace {

// Key is the note's key in Inbox storage, and Name is the record name the store gives it; the
// expected log lines carry Name.
const QString Key = QStringLiteral("Plan.txt");
const QString Name = QStringLiteral("Inbox/Plan.txt");

} // namespace

class CKCloudWrite : public CKCloudTest {
protected:
    // Start receives the completion callback and must pass it to exactly one cloud call;
    // awaitValue waits until that callback delivers its bool and returns it.
    template <typename Start>
    static bool write(Start start)
    {
        return awaitValue<bool>(start);
    }
    // Shorthand for the most common write, a saveNote of one note.
    bool save(const NotePtr& n) { return write([&](auto done) { cloud->saveNote(n, done); }); }
};

// The expected created date is 100 s before the update date given to note (CloudNow-10 gives
// CloudNow-110), the same gap the move test below shows (CloudNow-5 gives CloudNow-105).
TEST_F(CKCloudWrite, ASaveWritesTheRecordAndStampsItsLinkOnlyOnSuccess)
{
    ASSERT_TRUE(save(note(Key, QStringLiteral("first"), CloudNow - 10)));
    auto record = store->fetch(Name);
    EXPECT_EQ(textOf(record), QStringLiteral("first"));
    // The stored size is the size of the encoded text data, not the character count.
    EXPECT_EQ(record->integer(NoteRecord::FileSizeKey), record->data(NoteRecord::TextKey)->size());
    EXPECT_EQ(record->date(NoteRecord::CreatedDateKey), cloudSeconds(CloudNow - 110).toDateTime());
    // The link is stamped with the note's own update date, not the wall clock.
    EXPECT_EQ(linkDate(NoteServiceCloudKit), cloudSeconds(CloudNow - 10));

    // The same update again is refused and stamps nothing; a failed save leaves the link as it was.
    QFile::remove(Note::linkFileForKey(Key, NoteServiceCloudKit, NoteStorageInbox));
    // An update dated exactly like the stored record (CloudNow-10) is refused and logged as
    // "resist". The link was removed just before, so its absence afterwards shows nothing stamped
    // it.
    EXPECT_FALSE(save(note(Key, QStringLiteral("second"), CloudNow - 10)));
    EXPECT_FALSE(linkDate(NoteServiceCloudKit));
    // The link is put back first so the failed save's check can show the date is untouched.
    RecordLinks.write(Key, NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(CloudNow - 10));
    // Only the next SaveRecord fails, with a network error; the fetch before it still succeeds.
    faults->failNext(Op::SaveRecord, 1, RecordStoreError::NetworkFailure);
    EXPECT_FALSE(save(note(Key, QStringLiteral("third"), CloudNow)));
    EXPECT_EQ(linkDate(NoteServiceCloudKit), cloudSeconds(CloudNow - 10));
    EXPECT_EQ(textOf(store->fetch(Name)), QStringLiteral("first"));
    // One line per attempt, in order: the first save, the refused same-date save, and the injected
    // failure.
    EXPECT_EQ(cloudLines(), (QStringList{QStringLiteral("ckcloud:save ok Inbox/Plan.txt"),
                                         QStringLiteral("ckcloud:save resist save Inbox/Plan.txt (ckcloud)"),
                                         QStringLiteral("ckcloud:save save error injected failure")}));

    // Refused by date, but the record holds this very text: it is exchanged, linked at the record's date.
    QFile::remove(Note::linkFileForKey(Key, NoteServiceCloudKit, NoteStorageInbox));
    // CloudNow-20 is older than the record's CloudNow-10, so the save answers false. Because the
    // texts match, the link is still rewritten, at the record's CloudNow-10 rather than the note's
    // date.
    EXPECT_FALSE(save(note(Key, QStringLiteral("first"), CloudNow - 20)));
    EXPECT_EQ(linkDate(NoteServiceCloudKit), cloudSeconds(CloudNow - 10));
    EXPECT_EQ(textOf(store->fetch(Name)), QStringLiteral("first"));
}

// Two stores over the same backing data (the second is opened with suffix "b"). With FetchRecord
// held on both, each reads the record as missing before either saves, so one create must lose.
TEST_F(CKCloudWrite, OfTwoStoresRacingToCreateARecordOneIsRefused)
{
    std::shared_ptr<FaultInjector> otherFaults;
    auto other = openCloud(otherFaults, QStringLiteral("b"));
    faults->hold(Op::FetchRecord); // both fetch before either saves
    otherFaults->hold(Op::FetchRecord);
    // Atomic because the completions may run on queues other than the test's.
    std::atomic<int> saved = 0;
    cloud->saveNote(note(Key, QStringLiteral("from a"), CloudNow), [&](bool ok) { saved += ok; });
    other->saveNote(note(Key, QStringLiteral("from b"), CloudNow), [&](bool ok) { saved += ok; });
    // The first idle wait lets both saves reach their held fetch before either is released.
    Dispatch::waitUntilIdle();
    faults->release(Op::FetchRecord);
    otherFaults->release(Op::FetchRecord);
    Dispatch::waitUntilIdle();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(cloudLines().filter(QStringLiteral("ckcloud:save save error")).size(), 1);
}

// The record already holds another computer's text dated CloudNow-30. A newer local save
// (CloudNow) still goes over it only when the texts are equal or the note's history holds their
// text; otherwise it is refused and logged "(unseen)".
TEST_F(CKCloudWrite, ASaveResistsALiveChangeThisComputerNeverTookIn)
{
    const int64_t theirs = CloudNow - 30;
    const struct {
        QString theirText;
        bool heldHere; // the note's history holds their text
        bool saved;
    } cases[] = {
        {QStringLiteral("theirs"), false, false},
        {QStringLiteral("mine"), false, true},
        {QStringLiteral("theirs"), true, true},
    };
    for (const auto& c : cases) {
        // &c - cases is the case index (0, 1, 2), so each case gets its own key and record.
        const QString key = QStringLiteral("Plan %1.txt").arg(&c - cases);
        const QString name = NoteRecord::recordName(NoteStorageInbox, key);
        ASSERT_TRUE(store->save(liveRecord(name, c.theirText, theirs)));
        if (c.heldHere) {
            NoteHistory history;
            history.add(NoteHistory::hashOf(c.theirText));
            history.save(key, NoteStorageInbox);
        }
        // Case by case: "theirs" not in history is refused; an identical text "mine" saves;
        // "theirs" held in history saves.
        EXPECT_EQ(save(note(key, QStringLiteral("mine"), CloudNow)), c.saved) << key.toStdString();
        EXPECT_EQ(textOf(store->fetch(name)), c.saved ? QStringLiteral("mine") : c.theirText);
        EXPECT_EQ(cloudLines().contains(QStringLiteral("ckcloud:save resist save %1 (unseen)").arg(name)), !c.saved);
        if (c.saved) { // the record tells the next reader which texts it was written over
            EXPECT_TRUE(store->fetch(name)->string(NoteRecord::HistoryKey)->contains(NoteHistory::hashOf("mine")));
        }
    }
}

// The move is tried three times with the same notes: a failed save, a new record too large for the
// store, and an empty text.
TEST_F(CKCloudWrite, AMoveTombstonesTheOldRecordAndStampsEachStepOnlyOnItsSuccess)
{
    ASSERT_TRUE(save(note(Key, QStringLiteral("Plan"), CloudNow - 10)));
    const auto from = note(Key, QString(), 0);
    const auto to = note(QStringLiteral("Plan 2.txt"), QString(), CloudNow - 5, NoteStorageArchive);
    const auto move = [&] { return write([&](auto done) { cloud->moveNote(from, to, done); }); };
    // First try: the only save fails, so the old record stays live, its link keeps CloudNow-10,
    // and no trash link appears.
    faults->failNext(Op::SaveRecord, 1, RecordStoreError::NetworkFailure);
    EXPECT_FALSE(move());
    EXPECT_EQ(stateOf(store->fetch(Name)), NoteRecord::StateLive);
    EXPECT_EQ(linkDate(NoteServiceCloudKit), cloudSeconds(CloudNow - 10));
    EXPECT_FALSE(linkDate(NoteServiceTrash));

    // The new record is too large for the store: the old one is gone, the new one unstamped.
    QString large;
    // A fixed seed gives the same 700000 characters each run, enough that the store refuses the
    // record.
    QRandomGenerator generator(3);
    for (int i = 0; i < 700000; ++i)
        large.append(QChar(char16_t(0x4E00 + generator.bounded(0x5000))));
    to->setText(large);
    // Second try: the tombstone is saved but the new record is not. The old link goes, the trash
    // link takes the clock's CloudNow, and the new key gets no link.
    EXPECT_FALSE(move());
    EXPECT_EQ(stateOf(store->fetch(Name)), NoteRecord::StateDeleted);
    EXPECT_FALSE(linkDate(NoteServiceCloudKit));
    EXPECT_EQ(linkDate(NoteServiceTrash), cloudSeconds(CloudNow));
    EXPECT_FALSE(linkDate(NoteServiceCloudKit, to->key(), NoteStorageArchive));

    // An empty text moves as a live record that no reader takes in.
    to->setText(QString());
    // Third try: it succeeds. The record reads as RefusedEmpty, its created date is CloudNow-105
    // (100 s before to's CloudNow-5), and its link is CloudNow-5.
    ASSERT_TRUE(move());
    const auto moved = store->fetch(QStringLiteral("Archive/Plan 2.txt"));
    EXPECT_EQ(NoteRecord::change(*moved), NoteRecord::Change::RefusedEmpty);
    EXPECT_EQ(moved->date(NoteRecord::CreatedDateKey), cloudSeconds(CloudNow - 105).toDateTime());
    EXPECT_EQ(linkDate(NoteServiceCloudKit, to->key(), NoteStorageArchive), cloudSeconds(CloudNow - 5));
}

// Only a link exists; the store has no record, yet the delete still writes a tombstone.
TEST_F(CKCloudWrite, ADeleteOfAMissingRecordLeavesATombstoneThatASaveRevives)
{
    RecordLinks.write(Key, NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(CloudNow - 90));
    // A wall clock with a fraction shows how a sub-second time is kept in the commit date and the
    // trash link.
    Clock::setWallClock([] { return CloudNow - 50.75; });
    ASSERT_TRUE(write([&](auto done) { cloud->deleteNote(note(Key, QString(), 0), done); }));
    // CloudNow - 50.75 split as whole seconds CloudNow-51 plus 250 ms.
    const QDateTime requested = QDateTime::fromMSecsSinceEpoch((CloudNow - 51) * 1000 + 250, Qt::UTC);
    EXPECT_EQ(stateOf(store->fetch(Name)), NoteRecord::StateDeleted);
    EXPECT_EQ(store->fetch(Name)->date(NoteRecord::CommitDateKey), requested);
    EXPECT_FALSE(linkDate(NoteServiceCloudKit));
    // The trash link holds the same instant in nanoseconds: 250000000 ns is 250 ms.
    EXPECT_EQ(linkDate(NoteServiceTrash), (FileTime{CloudNow - 51, 250000000}));

    // A save over the tombstone revives the record, and its created date becomes the tombstone's
    // commit date.
    ASSERT_TRUE(save(note(Key, QStringLiteral("back"), CloudNow - 5)));
    EXPECT_EQ(textOf(store->fetch(Name)), QStringLiteral("back"));
    EXPECT_EQ(store->fetch(Name)->date(NoteRecord::CreatedDateKey), requested);
}

// A deletion of a record dated ahead of the clock (a computer's conflict rule
// sends the text it keeps a second ahead) is dated after it, or every computer
// that took that record would hold the deletion back. Over a text never held
// here (kept as a fork) it keeps the clock's date: that text stays newer.
TEST_F(CKCloudWrite, ADeleteOrMoveIsDatedAfterTheRecordOfATextHeldHere)
{
    // With the clock at CloudNow: a record at CloudNow-10 gets a tombstone at CloudNow; one at
    // CloudNow gets CloudNow+1; one at CloudNow+1 gets CloudNow+2. The "theirs" record is never
    // held here, so despite being ahead it gets CloudNow.
    const struct {
        const char* recordText;
        int64_t recordDate;
        int64_t tombstoneDate;
    } cases[] = {
        {"text", CloudNow - 10, CloudNow},
        {"text", CloudNow, CloudNow + 1},
        {"text", CloudNow + 1, CloudNow + 2},
        {"theirs", CloudNow + 1, CloudNow},
    };
    int n = 0;
    // Each case runs once as a delete and once as a move; n keeps counting, so all eight runs use
    // distinct keys.
    for (const bool move : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(n);
            const QString key = QStringLiteral("Dated %1.txt").arg(++n);
            const QString name = QStringLiteral("Inbox/") + key;
            ASSERT_TRUE(store->save(liveRecord(name, QString::fromLatin1(c.recordText), c.recordDate)));
            // A link at the record's date marks the record as exchanged here.
            RecordLinks.write(key, NoteServiceCloudKit, NoteStorageInbox, cloudSeconds(c.recordDate));
            const NotePtr held = note(key, QStringLiteral("text"), c.recordDate);
            if (move) {
                const NotePtr to = note(key, QStringLiteral("text"), c.recordDate, NoteStorageArchive);
                ASSERT_TRUE(write([&](auto done) { cloud->moveNote(held, to, done); }));
            } else {
                ASSERT_TRUE(write([&](auto done) { cloud->deleteNote(held, done); }));
            }
            const auto tombstone = store->fetch(name);
            EXPECT_EQ(stateOf(tombstone), NoteRecord::StateDeleted);
            EXPECT_EQ(tombstone->date(NoteRecord::CommitDateKey), cloudSeconds(c.tombstoneDate).toDateTime());
            EXPECT_EQ(linkDate(NoteServiceTrash, key), cloudSeconds(c.tombstoneDate));
        }
    }
}

// notifyDeleteNote tombstones only when its date is not older than the record's: CloudNow-11 plus
// 999 ms is still older than CloudNow-10 and is refused, while an equal date passes. It writes no
// trash link, and for a missing record it answers false without creating one.
TEST_F(CKCloudWrite, NotifyDeleteTombstonesARecordNoNewerThanTheDate)
{
    ASSERT_TRUE(store->save(liveRecord(Name, QStringLiteral("text"), CloudNow - 10)));
    const auto notify = [&](const QString& key, const FileTime& date) {
        return write([&](auto done) { cloud->notifyDeleteNote(note(key, QString(), 0), date, done); });
    };
    EXPECT_FALSE(notify(Key, {CloudNow - 11, 999000000}));
    EXPECT_TRUE(notify(Key, cloudSeconds(CloudNow - 10)));
    EXPECT_EQ(stateOf(store->fetch(Name)), NoteRecord::StateDeleted);
    EXPECT_FALSE(linkDate(NoteServiceTrash));
    EXPECT_FALSE(notify(QStringLiteral("Missing.txt"), cloudSeconds(CloudNow)));
    EXPECT_FALSE(store->fetch(QStringLiteral("Inbox/Missing.txt")));
    EXPECT_EQ(cloudLines(), (QStringList{QStringLiteral("ckcloud:notifyDelete resist update Inbox/Plan.txt"),
                                         QStringLiteral("ckcloud:notifyDelete ok: Inbox/Plan.txt"),
                                         QStringLiteral("ckcloud:notifyDelete not existed")}));
}

// With the cloud disabled all four writes answer false, and only saveNote logs a line.
TEST_F(CKCloudWrite, WithTheCloudOffEveryWriteAnswersNoAndOnlyTheSaveSaysSo)
{
    Core::shared().setEnabledAppleCloud(false);
    const auto n = note(Key, QStringLiteral("text"), CloudNow);
    EXPECT_FALSE(write([&](auto done) { cloud->saveNote(n, done); }));
    EXPECT_FALSE(write([&](auto done) { cloud->moveNote(n, n, done); }));
    EXPECT_FALSE(write([&](auto done) { cloud->deleteNote(n, done); }));
    EXPECT_FALSE(write([&](auto done) { cloud->notifyDeleteNote(n, cloudSeconds(CloudNow), done); }));
    EXPECT_EQ(cloudLines(), QStringList{QStringLiteral("ckcloud:save error cloudkit disabled")});
}

TEST_F(CKCloudWrite, WaitRunsOnTheFileQueueAfterWorkQueuedAndWritesStartedBeforeIt)
{
    std::atomic<int> answered = 0;
    std::atomic<int> answeredBeforeWait = -1;
    faults->hold(Op::FetchRecord); // every write asks for the record first
    cloud->saveNote(note(Key, QStringLiteral("text"), CloudNow), [&](bool) { ++answered; });
    cloud->deleteNote(note(QStringLiteral("Other.txt"), QString(), CloudNow), [&](bool) { ++answered; });
    // wait is queued after two writes that are both stuck at their fetch.
    cloud->wait([&] { answeredBeforeWait = answered.load(); });
    Dispatch::waitUntilIdle();
    EXPECT_EQ(faults->heldCount(Op::FetchRecord), 2);
    // -1 means the wait callback has not run while the writes are still held.
    EXPECT_EQ(answeredBeforeWait, -1);
    faults->release(Op::FetchRecord);
    ASSERT_TRUE(DispatchQueue::runMainUntil([&] { return answeredBeforeWait >= 0; }, 10));
    // By the time the wait callback runs, both writes have answered.
    EXPECT_EQ(answeredBeforeWait, 2);

    // Second half: wait's callback must run on the file queue and after file-queue work that was
    // queued earlier, including work the cloud queue posts there.
    const DispatchQueuePtr fileQueue = Core::shared().fileQueue();
    QStringList order; // touched on the file queue only
    fileQueue->async([&] { order << QStringLiteral("file"); });
    // A cloud-queue job that posts to the file queue; wait must come after both hops.
    cloud->queue()->async([&] { fileQueue->async([&] { order << QStringLiteral("file from cloud"); }); });
    // done receives whether the wait callback is running on the file queue.
    EXPECT_TRUE(awaitValue<bool>([&](auto done) { cloud->wait([&, done] { done(fileQueue->isCurrent()); }); }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("file"), QStringLiteral("file from cloud")}));
}

TEST_F(CKCloudWrite, AnotherStoreFirstDropsTheRecordLinksAndFetchState)
{
    RecordLinks.write(Key, NoteServiceCloudKit, NoteStorageArchive, cloudSeconds(CloudNow));
    RecordLinks.write(Key, NoteServiceCloud, NoteStorageInbox, cloudSeconds(CloudNow));
    // These two defaults stand for the fetch state that an account change must clear.
    defaults().setDouble(1700000000.5, QStringLiteral("ckfetch"));
    defaults().setBool(true, QStringLiteral("subscribed"));
    std::shared_ptr<FaultInjector> unused;
    // The stored account matches this store, so opening it again leaves the CloudKit link in
    // place.
    openCloud(unused, QStringLiteral("b")); // the same store
    EXPECT_TRUE(linkDate(NoteServiceCloudKit, Key, NoteStorageArchive));

    const QString account = QString::fromLatin1(StoreCKCloud::StoreAccountKey);
    // A different stored account makes the next open drop only the CloudKit links and the fetch
    // defaults, keep the NoteServiceCloud link, and record this container's id.
    defaults().setString(QStringLiteral("another store"), account);
    openCloud(unused, QStringLiteral("b"));
    EXPECT_FALSE(linkDate(NoteServiceCloudKit, Key, NoteStorageArchive));
    EXPECT_TRUE(linkDate(NoteServiceCloud));
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("ckfetch")).isValid());
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("subscribed")).isValid());
    EXPECT_EQ(defaults().stringForKey(account), store->db_->containerID());
}

TEST_F(CKCloudWrite, TheFirstSaveOnAnotherStoreKeepsItsLink)
{
    defaults().setString(QStringLiteral("another store"), QString::fromLatin1(StoreCKCloud::StoreAccountKey));
    // fresh is not opened yet; its first save opens it, and that open clears the old account's
    // links.
    StoreCKCloud fresh(storeConfiguration(storePath, QStringLiteral("b")));
    // Its first write opens the store, which drops the old store's links before this save's is written.
    ASSERT_TRUE(awaitValue<bool>([&](auto done) { fresh.saveNote(note(Key, QStringLiteral("first"), CloudNow), done); }));
    // This save's link survives because the drop happened before it was written.
    EXPECT_EQ(linkDate(NoteServiceCloudKit), cloudSeconds(CloudNow));
    // Lets fresh's queued work finish while fresh is still in scope.
    Dispatch::waitUntilIdle();
}

// A text taken in between a note's local save and its record's save (kept
// as a fork by the conflict rule) is not written over by that save; a text
// made over the record's goes out whatever the record's date.
TEST_F(CKCloudWrite, ASaveSendsOnlyTheTextTheNoteHoldsAndGoesOverATextItWasMadeOver)
{
    // Each record holds "before", and the history holds before's hash, so "mine" counts as made
    // over it. A differing local file blocks the save; a matching one lets it go out even over a
    // newer record. With no local file and a newer record it is refused.
    const struct {
        QString local;    // the note's file, none when empty
        int64_t recorded; // the record's date, holding "before"
        bool saved;
    } cases[] = {
        {QStringLiteral("taken meanwhile"), CloudNow - 30, false},
        {QStringLiteral("mine"), CloudNow - 30, true},
        {QStringLiteral("mine"), CloudNow + 30, true},
        {QString(), CloudNow + 30, false},
    };
    for (const auto& c : cases) {
        // Index-based key, one note and record per case.
        const QString key = QStringLiteral("Held %1.txt").arg(&c - cases);
        const QString name = NoteRecord::recordName(NoteStorageInbox, key);
        ASSERT_TRUE(store->save(liveRecord(name, QStringLiteral("before"), c.recorded)));
        NoteHistory history;
        history.add(NoteHistory::hashOf(QStringLiteral("before")));
        history.save(key, NoteStorageInbox);
        if (!c.local.isEmpty()) {
            auto held = note(key, c.local, CloudNow);
            // Commits the local note file that the save then compares against.
            ASSERT_TRUE(awaitValue<bool>([&](auto done) { held->_commitAndCloseLocalNote(done); }));
        }
        EXPECT_EQ(save(note(key, QStringLiteral("mine"), CloudNow)), c.saved) << key.toStdString();
        EXPECT_EQ(textOf(store->fetch(name)), c.saved ? QStringLiteral("mine") : QStringLiteral("before"));
    }
    // Exactly one case is refused with the "(written over here)" reason.
    EXPECT_EQ(cloudLines().filter(QStringLiteral("(written over here)")).size(), 1);
}

// A note deleted while its first record waits on a store that does not answer
// (a hung network): when the store answers, the deletion is what stays, in
// whichever order the two writes reach it.
TEST_F(CKCloudWrite, ANoteDeletedWhileItsRecordWaitsOnTheStoreStaysDeleted)
{
    // The first write is stalled at its fetch in one pass and at its save in the other; int(held)
    // keeps the keys apart.
    for (const Op held : {Op::FetchRecord, Op::SaveRecord}) {
        const QString key = QStringLiteral("Delete me %1.txt").arg(int(held));
        const QString name = QStringLiteral("Inbox/") + key;
        const NotePtr n = note(key, QStringLiteral("Delete me\nsome text"), CloudNow);
        faults->hold(held);
        std::atomic<int> answered = 0;
        cloud->saveNote(n, [&](bool) { ++answered; });
        // Lets the save reach the held operation before the delete is queued behind it.
        Dispatch::waitUntilIdle();
        cloud->deleteNote(note(key, QString(), CloudNow), [&](bool) { ++answered; });
        Dispatch::waitUntilIdle();
        faults->release(held);
        // Both completions must arrive; which one succeeds is not checked, only that the record
        // ends deleted with a trash link.
        ASSERT_TRUE(DispatchQueue::runMainUntil([&] { return answered == 2; }, 10)) << int(held);
        EXPECT_EQ(stateOf(store->fetch(name)), NoteRecord::StateDeleted) << int(held);
        EXPECT_TRUE(linkDate(NoteServiceTrash, key)) << int(held);
    }
}

// A move or deletion made here over a text another computer saved in the
// record, never held here: that text stays, as a fork of the note. A record
// saved by another computer between the read and the tombstone's save is read
// again, and the tombstone goes over it.
TEST_F(CKCloudWrite, AMoveOrDeleteKeepsATextTheRecordHoldsThatWasNeverHeldHere)
{
    // The record holds "theirs", and the local note "mine" was exchanged at CloudNow-10. Each move
    // or delete must end with a tombstone; "theirs" is kept as a fork only when the history lacks
    // its hash.
    const struct {
        const char* what;
        bool move;
        bool heldHere; // the note's history holds their text
        bool changedMeanwhile; // the first tombstone save is refused for it
    } cases[] = {
        {"move over an unseen text", true, false, false},
        {"delete over an unseen text", false, false, false},
        {"move over a text held here", true, true, false},
        {"delete over a text held here", false, true, false},
        {"move, saved elsewhere meanwhile", true, true, true},
        {"delete, saved elsewhere meanwhile", false, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = QStringLiteral("Plan %1.txt").arg(++n);
        const QString name = QStringLiteral("Inbox/") + key;
        // saveAt stores the record dated CloudNow-10, matching the local note's date.
        saveAt(liveRecord(name, QStringLiteral("theirs"), CloudNow - 10), CloudNow - 10);
        const NotePtr mine = note(key, QStringLiteral("mine"), CloudNow - 10);
        ASSERT_TRUE(awaitValue<bool>([&](auto done) { mine->_commitAndCloseLocalNote(done); }));
        NoteHistory history;
        if (c.heldHere)
            history.add(NoteHistory::hashOf(QStringLiteral("theirs")));
        history.add(NoteHistory::hashOf(QStringLiteral("mine")));
        history.save(key, NoteStorageInbox);
        // The first tombstone save is rejected as changed on the server; the write still answers
        // true, so the record is read again and the tombstone saved over it.
        if (c.changedMeanwhile)
            faults->failNext(Op::SaveRecord, 1, RecordStoreError::ServerRecordChanged);
        const auto moved = note(key, QStringLiteral("mine"), CloudNow - 5, NoteStorageArchive);
        EXPECT_TRUE(write([&](auto done) {
            c.move ? cloud->moveNote(mine, moved, done) : cloud->deleteNote(mine, done);
        }));
        Dispatch::waitUntilIdle();
        EXPECT_EQ(stateOf(store->fetch(name)), NoteRecord::StateDeleted);
        // The fork's key is derived from the note key and the kept text.
        const QString fork = SyncConflict::forkKey(key, QStringLiteral("theirs"));
        EXPECT_EQ(localText(fork), c.heldHere ? std::nullopt : std::optional<QString>(QStringLiteral("theirs")));
    }
}
