/*
 * Pulls changed note records from the record store into local notes, pushes local notes that were
 * never exchanged, and prunes old records. A fetch pages through a query of records modified since
 * the last saved fetch time, sorting each into writes and deletions, then fetches the writes' full
 * fields in batches and applies every record one after another on queue_, deletions last. Only a
 * run that ends with no error under the current account saves its start time and then sends the
 * notes changed here. The send pass walks the inbox and archive folders a batch at a time on the
 * file queue, handing each batch found to sendMany while the next is read.
 */
#include "StoreCKCloud.h"

#include "NoteRecord.h"
#include "RecordIntake.h"
#include "SyncConflict.h"

#include "Store/NoteServices.h"

#include "Log.h"
#include "RecordStoreError.h"
#include "UserDefaults.h"
#include "files/FileDates.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace {

// Holds the server time, in seconds as a double, at which the last complete fetch started; 0 means
// none yet.
const QString FetchKey = QStringLiteral("ckfetch");
// Counts pruning chances skipped since the last prune.
const QString SkipKey = QStringLiteral("ckskip");
constexpr int64_t Week = 604800;
// Records saved just before the last fetch started may have been committed
// after its query read: the next window reaches back this far.
constexpr int64_t WindowOverlap = 300;
// Records per full fetch; the query itself brings only QueryKeys, without text.
constexpr qsizetype FullFetchBatch = 100;
constexpr int64_t SkipLimit = 200;
// A draw in 0..49 prunes when below PruneBelow, so 2 chances in 50; SkipLimit forces a prune after
// 201 skips in a row.
constexpr uint32_t ChanceRange = 50;
constexpr uint32_t PruneBelow = 2;

// Everything a first sort needs; text and creation date come later from fetchInFull.
const DesiredKeys QueryKeys = QStringList{NoteRecord::CommitDateKey, NoteRecord::VersionKey, NoteRecord::FileSizeKey,
                                          NoteRecord::StateKey, NoteRecord::HistoryKey,
                                          NoteRecord::FileNameKey};

QString logDate(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// A null block is allowed and just gets no answer.
void answer(const CKCloud::Completion& block, bool ok)
{
    if (block)
        block(ok);
}

} // namespace

// One fetch's state, shared by the query callbacks, the batch fetches and finishFetch through a
// shared_ptr, so it lives until the last callback is done.
struct StoreCKCloud::FetchRun {
    const char* word; // "fetch", "bgfetch": how its messages read
    std::shared_ptr<Database> db;
    QDateTime start; // the store's time
    Query query;
    QList<Record> live;
    QList<Record> tombstones;
    // Set once the query completes, before live and tombstones are drained, so it counts every
    // record sorted rather than those still waiting.
    int64_t sorted = 0; // records the two lists held when the query completed
    Error error; // the last failure
    std::function<void(bool ok, int64_t sorted, const Error& error)> done;
    // A copy of links_ taken at start, so finishFetch can tell whether the account changed under
    // this run.
    LinkFiles links{LinkFiles::Owner::CKCloud}; // of the store the run asks

    // The first arbitration, on the query's thread: a record known here or
    // refused never costs a full fetch.
    void sort(const Record& record)
    {
        // Records that admit refuses, or whose name cannot be read, are dropped without a log
        // here.
        const auto name = RecordIntake::admit(record, word);
        if (!name)
            return;
        // A move or deletion known here still goes on: a fork of the text it took may come in before it.
        const NoteRecord::Change change = NoteRecord::change(record);
        // Deletions skip this check and go through applyRecord, which still asks resisted after
        // its fork handling.
        if (change != NoteRecord::Change::Delete && RecordIntake::resisted(record, *name, word))
            return;
        switch (change) {
        case NoteRecord::Change::Write:
            live.append(record);
            break;
        case NoteRecord::Change::RefusedEmpty:
            LogInfo("ckcloud:%1 update error (file size <= 0) %2", word, name->key);
            break;
        case NoteRecord::Change::Delete:
            tombstones.append(record);
            break;
        case NoteRecord::Change::RefusedDeleteWithText:
            LogInfo("ckcloud:%1 purge error (fileSize > 0) %2", word, name->key);
            break;
        case NoteRecord::Change::UnknownState:
            break;
        }
    }
};

// --- Fetch

void StoreCKCloud::fetchStorage(Completion block)
{
    // With no usable cloud there is nothing to fetch, which answers as success.
    if (!quickCloudCheck())
        return answer(block, true);
    int idle = 0;
    // Only one foreground fetch at a time: a second caller gets false at once, and fetchState_
    // returns to 0 only in the run's done.
    if (!fetchState_.compare_exchange_strong(idle, 1))
        return answer(block, false);
    startFetch("fetch", [this, block = std::move(block)](bool ok, int64_t, const Error&) {
        fetchState_ = 0;
        answer(block, ok);
    });
}

void StoreCKCloud::backgroundFetchStorage(CountBlock block)
{
    // The background fetch takes no part in fetchState_ and reports the sorted count rather than a
    // flag.
    const auto report = [block = std::move(block)](bool, int64_t sorted, const Error& error) {
        if (block)
            block(sorted, error);
    };
    if (!quickCloudCheck())
        return report(true, 0, Error());
    startFetch("bgfetch", report);
}

void StoreCKCloud::startFetch(const char* word, std::function<void(bool ok, int64_t sorted, const Error& error)> done)
{
    // Paired with the leave at the end of finishFetch, which every path through the run reaches.
    inFlight_->enter();
    queue_->async([this, word, done = std::move(done)] {
        auto run = std::make_shared<FetchRun>();
        run->word = word;
        run->done = done;
        Error error;
        run->db = database(&error);
        run->links = links_;
        if (!run->db) {
            LogError("ckcloud:%1 error %2", word, error.localizedDescription());
            run->error = error;
            return finishFetch(run, false);
        }
        run->start = run->db->serverTime();
        const double previous = configuration_.defaults->doubleForKey(FetchKey);
        // On the first fetch the window starts a week back; otherwise from the saved time less the
        // overlap, e.g. a saved 1000.5 becomes 1000500 ms, then 700.5 s after taking off 300 s.
        const QDateTime windowStart =
            previous == 0 ? run->start.addSecs(-Week)
                          : QDateTime::fromMSecsSinceEpoch(qint64(previous * 1000), Qt::UTC).addSecs(-WindowOverlap);
        LogInfo("ckcloud:%1 date %2", word, logDate(windowStart));
        run->query = Query { NoteRecord::RecordType,
            Predicate::where(Predicate::modificationDateKey(), Predicate::Comparison::GreaterOrEqual, windowStart) };
        queryChanges(run, std::nullopt);
    });
}

Error StoreCKCloud::lastFetchFailure() const
{
    std::lock_guard lock(failureMutex_);
    return lastFetchFailure_;
}

void StoreCKCloud::queryChanges(const std::shared_ptr<FetchRun>& run, const std::optional<QueryCursor>& cursor)
{
    // Called per record as the page arrives, on the query's thread.
    const auto fetched = [run](const Record& record) { run->sort(record); };
    const auto completed = [this, run](std::optional<QueryCursor> next, QDateTime, Error error) {
        if (!error.isNull()) {
            LogError("ckcloud:%1 query error %2", run->word, error.localizedDescription());
            run->error = error;
            return finishFetch(run, false);
        }
        // Another page waits: the same run continues from the cursor, adding to the same lists.
        if (next)
            return queryChanges(run, next);
        run->sorted = run->live.size() + run->tombstones.size();
        // Goes to queue_ so the record fetches and applying start from the store's own queue, not
        // the query's callback.
        queue_->async([this, run] { fetchNextLive(run); });
    };
    // A configured page size of 0 or less still asks for one record per page.
    const int limit = std::max(configuration_.fetchPageSize, 1);
    if (cursor)
        run->db->continueQuery(*cursor, QueryKeys, limit, fetched, completed);
    else
        run->db->addQueryOperation(run->query, QueryKeys, limit, fetched, completed);
}

void StoreCKCloud::fetchNextLive(const std::shared_ptr<FetchRun>& run)
{
    // Deletions wait until every write is applied. They are reversed here, so applyInTurn, taking
    // from the front, applies the last sorted first.
    if (run->live.isEmpty()) {
        auto tombstones = std::make_shared<QList<Record>>();
        while (!run->tombstones.isEmpty())
            tombstones->append(run->tombstones.takeLast());
        // Passes true even when a batch failed; finishFetch still sees run->error and keeps the
        // saved fetch time.
        return applyInTurn(tombstones, run->links, [this, run] { finishFetch(run, true); });
    }
    // The query gave no text: the last records first, in full, a batch at a time.
    auto batch = std::make_shared<QList<Record>>();
    QList<RecordID> ids;
    // E.g. 250 live records give batches of 100, 100 and 50, each taken from the end of the list.
    while (!run->live.isEmpty() && batch->size() < FullFetchBatch) {
        batch->append(run->live.takeLast());
        ids.append(batch->last().recordID());
    }
    fetchInFull(run, ids, [this, run, batch](const QList<Record>& full) {
        QHash<RecordID, const Record*> byID;
        for (const Record& record : full)
            byID.insert(record.recordID(), &record);
        auto ready = std::make_shared<QList<Record>>();
        // Each record from the query keeps its own fields and gains only text and creation date
        // from the full fetch, so what was sorted is what gets applied.
        for (Record& record : *batch) {
            const Record* const found = byID.value(record.recordID());
            if (!found)
                continue; // gone meanwhile, or the fetch failed
            for (const QString& key : {NoteRecord::TextKey, NoteRecord::CreatedDateKey}) {
                if (const auto value = found->value(key))
                    record.setValue(key, *value);
            }
            ready->append(std::move(record));
        }
        // The next batch is asked for only after this one is applied, one record at a time.
        applyInTurn(ready, run->links, [this, run] { fetchNextLive(run); });
    });
}

void StoreCKCloud::fetchInFull(const std::shared_ptr<FetchRun>& run, const QList<RecordID>& ids,
                               std::function<void(const QList<Record>& full)> then)
{
    run->db->fetchRecords(ids, [this, run, ids, then](QList<Record> full, Error error) {
        // One record that cannot be read fails its whole batch: the halves are
        // asked again, so it costs only itself.
        if (!error.isNull() && error.code != RecordStoreError::PartialFailure && ids.size() > 1) {
            // E.g. five ids that fail split into two and three; each half fetches and splits again
            // until the failure is one id.
            const qsizetype half = ids.size() / 2;
            return fetchInFull(run, ids.mid(0, half), [this, run, rest = ids.mid(half), then](const QList<Record>& first) {
                // The second half starts only after the first answers, and then gets both lists
                // joined.
                fetchInFull(run, rest, [first, then](const QList<Record>& second) { then(first + second); });
            });
        }
        // A partial failure or a single bad id stays on the run, so the fetch time is not saved
        // and the next window covers these records again.
        if (!error.isNull()) {
            LogError("ckcloud:fetch:worker error %1", error.localizedDescription());
            run->error = error;
        }
        then(full);
    });
}

void StoreCKCloud::applyInTurn(Records records, const LinkFiles& links, std::function<void()> then)
{
    // Each step is a new task on queue_, so one record's apply finishes before the next begins.
    queue_->async([this, records = std::move(records), links, then = std::move(then)] {
        if (records->isEmpty())
            return then();
        const Record record = records->takeFirst();
        // applyRecord calls its block on every path, including refusals, so the chain always
        // reaches then.
        applyRecord(record, links, [this, records, links, then] { applyInTurn(records, links, then); });
    });
}

void StoreCKCloud::finishFetch(const std::shared_ptr<FetchRun>& run, bool ok)
{
    // A run of a store given up meanwhile leaves the new store's fetch date alone.
    const bool complete = ok && run->error.isNull() && run->links.isCurrentAccount();
    if (complete) {
        // The start was read from the server before the query, so records committed during the run
        // fall into the next window.
        configuration_.defaults->setDouble(double(run->start.toMSecsSinceEpoch()) / 1000.0, FetchKey);
        configuration_.defaults->synchronize();
    }
    if (ok)
        LogInfo("ckcloud:%1 done!", run->word);
    {
        std::lock_guard lock(failureMutex_);
        // Every finished run, even a successful one, replaces the last failure, clearing it when
        // run->error is null.
        lastFetchFailure_ = run->error;
    }
    run->done(ok, run->sorted, run->error);
    if (complete)
        queue_->async([this] { sendUnexchangedNotes(); });
    inFlight_->leave();
}

// --- Sending what changed here while no service took it

// One pass over the note folders: the names still to look at, and the notes
// found changed here that still wait for their batch.
struct StoreCKCloud::UnexchangedRun {
    // Pairs of file name and storage, from the inbox and the archive.
    QList<std::pair<QString, int>> names;
    qsizetype next = 0;
    QList<std::pair<QString, int>> unsent;
    // True while a batch is out with sendMany; a later look that finds more leaves them for the
    // running chain.
    bool sending = false;
    // Counts the whole pass among the writes in flight, so that a wait
    // started meanwhile does not end between two batches.
    Completion done;
};

void StoreCKCloud::sendUnexchangedNotes()
{
    NoteServices* const services = Note::services();
    if (!services)
        return;
    // Deletions made while no service ran go out before the folders are looked at.
    carryOfflineRemovals(*services);
    auto run = std::make_shared<UnexchangedRun>();
    services->fileQueue()->sync([&] {
        for (const int storage : {NoteStorageInbox, NoteStorageArchive}) {
            const QDir folder(Note::documentDirectoryForStorage(storage));
            for (const QString& key : folder.entryList(QDir::Files | QDir::Hidden, QDir::NoSort))
                run->names.append({key, storage});
        }
    });
    // The pass ends when this is called, once every name is looked at and nothing is left to send.
    run->done = countedWrite({});
    lookForUnexchanged(run);
}

void StoreCKCloud::carryOfflineRemovals(NoteServices& services)
{
    QList<std::pair<QString, int>> gone;
    services.fileQueue()->sync([&] { gone = SyncConflict::notesGoneSinceExchange(NoteServiceCloudKit); });
    for (const auto& [key, storage] : gone) {
        // A note with no link was never on the store, so there is no record to delete.
        if (LinkFiles::modificationDate(key, NoteServiceCloudKit, storage))
            deleteRecord(std::make_shared<Note>(key, storage), true, {});
    }
}

// A batch of names at a time: the file queue is held for one batch only, so
// that the user's saves do not wait for the whole folder, and each batch
// found goes out while the next is looked at.
void StoreCKCloud::lookForUnexchanged(const std::shared_ptr<UnexchangedRun>& run)
{
    // E.g. 250 names, next 100 and a batch size of 100 give end 200.
    const qsizetype end = std::min(run->names.size(), run->next + qsizetype(configuration_.sendBatchSize));
    if (NoteServices* const services = Note::services()) {
        services->fileQueue()->sync([&] {
            for (; run->next < end; ++run->next) {
                const auto& [key, storage] = run->names[run->next];
                // A placeholder-named note is the folder's alone: its pass repairs it.
                if (key.startsWith(QLatin1Char('.')) || !Note::isReadableFileName(key))
                    continue;
                // Runs before the check so an interrupted commit is repaired before its unsent
                // state is judged.
                SyncConflict::repairCutCommit(key, storage);
                if (SyncConflict::hasUnsentChanges(key, storage, NoteServiceCloudKit))
                    run->unsent.append({key, storage});
            }
        });
    }
    run->next = end;
    // The next batch is looked at in a later task, letting sends and other work on queue_ run
    // between.
    if (run->next < run->names.size())
        queue_->async([this, run] { lookForUnexchanged(run); });
    // Starts the sending chain only when none is running; a running one takes the new notes from
    // unsent on its next turn.
    if (!run->sending)
        sendInTurn(run);
}

void StoreCKCloud::sendInTurn(const std::shared_ptr<UnexchangedRun>& run)
{
    QList<NotePtr> batch;
    const auto readBatch = [&] {
        while (!run->unsent.isEmpty() && batch.size() < configuration_.sendBatchSize) {
            const auto [key, storage] = run->unsent.takeFirst();
            auto note = std::make_shared<Note>(key, storage);
            note->restoreMeta();
            // A note whose text cannot be read is dropped from this pass.
            if (!note->restoreText())
                continue;
            // The file's date is what the links are compared with.
            note->setUpdatedOn(FileDates::modificationDate(Note::documentFileForKey(key, storage)));
            batch.append(std::move(note));
        }
    };
    // Text and date are read on the file queue, so that no save comes between
    // them: an older text sent with a newer save's date would have every link
    // take the newer text as exchanged.
    if (NoteServices* const services = Note::services())
        services->fileQueue()->sync(readBatch);
    else
        run->unsent.clear();
    run->sending = !batch.isEmpty();
    if (run->sending)
        sendMany(batch, [this, run] { queue_->async([this, run] { sendInTurn(run); }); });
    else if (run->next >= run->names.size() && run->done)
        std::exchange(run->done, {})(true);
}

// --- Every record

void StoreCKCloud::queryWithCompletionHandler(QueryBlock block)
{
    queue_->async([this, block = std::move(block)] {
        const auto fail = [block](const Error& error) {
            LogError("ckcloud:query error %1", error.localizedDescription());
            block(std::nullopt, error);
        };
        Error error;
        const auto db = database(&error);
        if (!db)
            return fail(error);
        auto records = std::make_shared<QList<Record>>();
        db->addQueryOperation(
            Query{NoteRecord::RecordType, Predicate::alwaysTrue()}, QStringList{NoteRecord::CommitDateKey}, 0,
            [records](const Record& record) { records->append(record); },
            [records, block, fail](std::optional<QueryCursor>, QDateTime, Error error) {
                if (!error.isNull())
                    return fail(error);
                // The block gets every record the callback collected, with only the commit date
                // fetched.
                block(*records, Error());
            });
    });
}

// --- Pruning

void StoreCKCloud::optimizeStorageIfLucky()
{
    // A configured random source replaces the system one.
    const uint32_t draw = (configuration_.random ? configuration_.random() : QRandomGenerator::system()->generate())
                          % ChanceRange;
    UserDefaults& defaults = *configuration_.defaults;
    const int64_t skipped = defaults.integerForKey(SkipKey);
    // E.g. skipped 200 and draw 30 skips and stores 201; the next call prunes whatever it draws,
    // since 201 is above the limit.
    if (skipped <= SkipLimit && draw >= PruneBelow) {
        defaults.setInteger(skipped + 1, SkipKey);
        defaults.synchronize();
        LogInfo("ckcloud:optimizeStorage skip:%1 (%2/%3)", qint64(draw), qint64(skipped + 1), qint64(SkipLimit));
        return;
    }
    // Every prune, lucky or forced, starts the count again.
    defaults.setInteger(0, SkipKey);
    defaults.synchronize();
    LogInfo("ckcloud:optimizeStorage.. (%1)", qint64(draw));
    optimizeStorage({});
}

void StoreCKCloud::optimizeStorage(PruneBlock block)
{
    const auto report = [block](int64_t deleted, const Error& error) {
        if (block)
            block(deleted, error);
    };
    if (!quickCloudCheck())
        return report(0, Error());
    queue_->async([this, report] {
        Error error;
        const auto db = database(&error);
        if (!db)
            return report(0, error);
        // Goes back a week by the server's clock, then to the start of that local day, so every
        // record modified before it is deleted.
        const QDateTime cutoff = db->serverTime().addSecs(-Week).toLocalTime().date().startOfDay();
        LogInfo("ckcloud:optimizeStorage date %1", logDate(cutoff));
        const Query query{NoteRecord::RecordType, Predicate::where(Predicate::modificationDateKey(),
                                                                   Predicate::Comparison::Less, cutoff.toUTC())};
        auto ids = std::make_shared<QList<RecordID>>();
        db->addQueryOperation(
            query, QStringList(), 0, [ids](const Record& record) { ids->append(record.recordID()); },
            [db, ids, report](std::optional<QueryCursor>, QDateTime, Error error) {
                if (!error.isNull()) {
                    LogError("ckcloud:optimizeStorage query error %1", error.localizedDescription());
                    return report(0, error);
                }
                // Nothing older than the cutoff: no delete request is sent.
                if (ids->isEmpty()) {
                    LogInfo("ckcloud:optimizeStorage ok (already clean)");
                    return report(0, Error());
                }
                // Every found id goes in one delete request; on error the report counts 0 deleted.
                db->modifyRecords({}, *ids, [ids, report](QList<Record>, QList<RecordID>, Error error) {
                    if (!error.isNull()) {
                        LogError("ckcloud:optimizeStorage delete error %1", error.localizedDescription());
                        return report(0, error);
                    }
                    LogInfo("ckcloud:optimizeStorage delete ok (%1)", qint64(ids->size()));
                    report(ids->size(), Error());
                });
            });
    });
}
