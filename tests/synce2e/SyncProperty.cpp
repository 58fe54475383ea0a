// Seeded random rounds of concurrent changes on two or three computers (each a
// sync-sim process) over one sync folder and one record store, the folder
// watch and pushes on as the window runs them: after every round's exchanges
// each computer holds the same notes, every text saved since is a note's text
// everywhere unless a computer holding it deleted its note, and no text is
// held twice. A round's edits run at once, half of them on the note another
// computer edits; each is made over the text the test saw, so a text arriving
// first turns it into a note of its own. A computer may go offline for a few
// edits, moves, deletions and new notes, carried once it is back. Some rounds
// are races instead: new notes with titles too short to name them made at once
// (placeholder names of one second), a note moved or deleted right after an edit
// of it while another computer's edit is not yet exchanged, and edits saved the
// moment a computer comes back online, by it or by another computer.
// SYNC_ROUNDS=N and SYNC_SEED=S run other rounds or repeat a failed run (with CI=true and no
// SYNC_SEED the seed is CiSeed); SYNC_VERBOSE=1 keeps every computer's log of a failed run in /tmp/sync-property-<seed>-<pid>.
#include "SyncMachine.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <iostream>
#include <set>
#include <thread>

namespace {

constexpr quint32 CiSeed = 20261207;

struct Run {
    const char* backend;
    int computers;
    int rounds; // in CI
};

std::string runName(const ::testing::TestParamInfo<Run>& info)
{
    return std::string(info.param.backend) + std::to_string(info.param.computers) + "Computers";
}

// A text saved on a computer, and the text it was written over there, which it supersedes.
struct Saved {
    QString text;
    QString base;
};

class SyncProperty : public ::testing::TestWithParam<Run> {
protected:
    static constexpr int MaxExchanges = 8;
    static constexpr int RaceRounds = 28; // in a hundred

    void SetUp() override
    {
        if (!makeSharedPlace(QStringLiteral("property"), GetParam().backend, root, store, postgres))
            return;
        for (int i = 0; i < GetParam().computers; ++i) {
            const QString name = QString(QChar(u'A' + i));
            machines.push_back(std::make_unique<Machine>(name, root + QLatin1Char('/') + name));
            join(*machines.back());
        }
    }
    void TearDown() override
    {
        machines.clear();
        postgres.reset();
    }

    void join(Machine& machine)
    {
        machine.ok(QStringLiteral("clock %1").arg(clock));
        machine.ok(QStringLiteral("watch on"));
        machine.ok(QStringLiteral("pushnote on"));
        machine.ok(QStringLiteral("folder ") + root + QStringLiteral("/drive"));
        machine.ok(QStringLiteral("store ") + store);
        machine.ok(QStringLiteral("online"));
    }
    static QString storageWord(const QString& where) { return where.section(QLatin1Char('/'), 0, 0); }
    static QString keyWord(const QString& where) { return encoded(where.section(QLatin1Char('/'), 1)); }
    static QString line(const QString& text) { return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")); }
    // The sync folder carries placeholder-named notes too.
    static Notes notesOf(Machine& machine) { return machine.notes(true); }

    void note(const Machine& machine, const QString& what) { journal << machine.name + QLatin1Char(' ') + what; }
    QString body(const Machine& machine, int round) { return QStringLiteral("r%1 %2 %3").arg(round).arg(machine.name).arg(++edits); }
    // The first line of a new line of texts: too short for a name, the note keeps a placeholder name.
    QString newTitle(bool shortTitle) { return (shortTitle ? QStringLiteral("Jot %1") : QStringLiteral("Shared note %1")).arg(++lines); }
    // A note of a new line of texts.
    void newNote(Machine& machine, int round, int draw)
    {
        awaitEdits();
        const QString text = newTitle(draw % 4 == 1) + QLatin1Char('\n') + body(machine, round);
        if (draw % 4 == 0) { // a placeholder name first, then its title's
            const QString key = machine.ok(QStringLiteral("new Hi"));
            // Over what the window shows: another computer's note of that placeholder name, taken in
            // meanwhile, keeps the name, and the window's note is the one set beside it.
            const QString edited = machine.ok(QStringLiteral("edit-over inbox %1 Hi %2").arg(encoded(key), line(text)));
            machine.ok(QStringLiteral("rename inbox ") + encoded(edited));
        } else {
            machine.ok(QStringLiteral("new ") + line(text));
        }
        note(machine, QStringLiteral("new ") + line(text));
        saved.push_back({text, QString()});
    }
    // The next text of the note at `at` of the computer's notes, made over the text it shows.
    Saved editOf(const Notes& notes, const QString& at, const QString& body) const
    {
        const QString title = notes.at(at).section(QLatin1Char('\n'), 0, 0);
        return {title + QLatin1Char('\n') + body, notes.at(at)};
    }
    static QString editCommand(const QString& at, const Saved& edit)
    {
        return QStringLiteral("edit-over %1 %2 %3 %4").arg(storageWord(at), keyWord(at), encoded(edit.base), line(edit.text));
    }
    static QString place(const QString& at) { return storageWord(at) + QLatin1Char(' ') + keyWord(at); }
    // The computer deletes the note with the text it holds: that text may go.
    void deleteNote(Machine& machine, const QString& at)
    {
        seenDeleted.insert(QUrl::fromPercentEncoding(machine.ok(QStringLiteral("delete ") + place(at)).toUtf8()));
    }
    QString anyOf(const Notes& notes)
    {
        auto at = notes.begin();
        std::advance(at, random.bounded(int(notes.size())));
        return at->first;
    }

    // One random change on the computer; concurrent with the others' of the round.
    void change(Machine& machine, int round)
    {
        const int draw = random.bounded(100);
        if (draw >= 60) { // edits meet edits here; moves and deletes meet settled notes
            awaitEdits();
            exchange();
        }
        if (draw >= 89) {
            changeOffline(machine, round);
            return;
        }
        const Notes notes = notesOf(machine);
        if (notes.empty() || draw < 12 || (notes.size() < 3 && draw < 30))
            return newNote(machine, round, draw);
        const bool meet = notes.count(edited) && random.bounded(2) == 0;
        const QString at = meet ? edited : anyOf(notes);
        const Saved next = editOf(notes, at, body(machine, round));
        const QString edit = editCommand(at, next);
        const bool moves = draw >= 60 && draw < 70;
        const bool deletes = draw >= 70 && draw < 78 && notes.size() > 2;
        const QString command = moves ? QStringLiteral("move ") + place(at) : deletes ? QStringLiteral("delete ") + place(at) : edit;
        note(machine, QString::number(draw) + QLatin1Char(' ') + command);
        if (draw < 60) {
            machine.send(edit); // answered once every computer's edit of the round has started
            editing.push_back({&machine, next});
            edited = at;
        } else if (moves) {
            machine.ok(command);
        } else if (deletes) {
            deleteNote(machine, at);
        } else {
            // Killed at a random moment of the edit: it counts once it is on the disk.
            machine.send(edit);
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(20000)));
            machine.killAndRestart();
            const Notes after = notesOf(machine);
            if (after.count(at) && after.at(at) == next.text)
                saved.push_back(next);
            join(machine);
        }
    }
    // The store and the folder out of reach until the exchanges: one to three
    // edits, moves, deletions and new notes meanwhile. The notes it changed.
    std::set<QString> changeOffline(Machine& machine, int round)
    {
        machine.ok(QStringLiteral("offline"));
        offline.insert(&machine);
        note(machine, QStringLiteral("offline"));
        std::set<QString> changed;
        for (int i = random.bounded(1, 4); i > 0; --i) {
            const Notes notes = notesOf(machine);
            const int draw = random.bounded(100);
            if (notes.empty() || draw < 15) {
                newNote(machine, round, draw);
                continue;
            }
            const QString at = anyOf(notes);
            changed.insert(at);
            if (draw < 35) {
                note(machine, QStringLiteral("move ") + place(at));
                machine.ok(QStringLiteral("move ") + place(at));
            } else if (draw < 50 && notes.size() > 2) {
                note(machine, QStringLiteral("delete ") + place(at));
                deleteNote(machine, at);
            } else {
                const Saved next = editOf(notes, at, body(machine, round));
                note(machine, editCommand(at, next));
                machine.ok(editCommand(at, next));
                saved.push_back(next);
            }
        }
        return changed;
    }
    // A note can go (a fork its note holds again) between the look and the edit: then nothing was
    // saved. The key the text was saved under, null then.
    QString settle(Machine& machine, const Saved& text, const QString& answer)
    {
        if (answer.startsWith(QLatin1String("ok"))) {
            saved.push_back(text);
            return answer.mid(3);
        }
        EXPECT_TRUE(answer.startsWith(QLatin1String("error no note"))) << qPrintable(machine.name) << ": edit -> " << qPrintable(answer);
        return QString();
    }
    QString save(Machine& machine, const QString& at, const Saved& edit)
    {
        machine.send(editCommand(at, edit));
        return settle(machine, edit, machine.answer());
    }
    void awaitEdits()
    {
        for (const auto& [machine, text] : editing)
            settle(*machine, text, machine->answer());
        editing.clear();
        edited.clear();
    }

    // Races, one a round instead of the computers' changes, of two computers or all.
    // Two computers apart, at random.
    std::pair<Machine*, Machine*> anyTwo()
    {
        const int count = int(machines.size());
        const int first = random.bounded(count);
        return {machines[first].get(), machines[(first + random.bounded(1, count)) % count].get()};
    }
    // Every computer makes a note at once: titles too short for a name give each a placeholder name of that second.
    void shortTitledNotesAtOnce(int round)
    {
        for (const auto& machine : machines) {
            const Saved made{newTitle(true) + QLatin1Char('\n') + body(*machine, round), QString()};
            note(*machine, QStringLiteral("new ") + line(made.text));
            machine->send(QStringLiteral("new ") + line(made.text));
            editing.push_back({machine.get(), made});
        }
    }
    // Two computers edit one note over the text each shows; before any exchange
    // one of them moves or deletes the note its edit went to.
    void moveOrDeleteOverAnUnexchangedEdit(int round)
    {
        const auto [moving, second] = anyTwo();
        Machine& mover = *moving;
        Machine& editor = *second;
        const Notes theirs = notesOf(editor);
        const Notes mine = notesOf(mover); // the same: the last round ended in step
        if (mine.size() < 3)
            return;
        const QString at = anyOf(mine);
        const Saved edit = editOf(theirs, at, body(editor, round));
        note(editor, editCommand(at, edit));
        editor.send(editCommand(at, edit));
        editing.push_back({&editor, edit});
        const Saved next = editOf(mine, at, body(mover, round));
        note(mover, editCommand(at, next));
        const QString key = save(mover, at, next);
        if (key.isNull())
            return;
        const QString went = storageWord(at) + QLatin1Char('/') + key;
        const bool moves = random.bounded(2);
        note(mover, (moves ? QStringLiteral("move ") : QStringLiteral("delete ")) + place(went));
        if (moves)
            mover.ok(QStringLiteral("move ") + place(went));
        else
            deleteNote(mover, went);
    }
    // A computer changes notes offline; as it comes back, another computer saves
    // an edit of one of them, or it saves one of its own at once, made over the
    // text it showed offline while another computer edited that note meanwhile.
    void editAsAComputerComesBack(int round)
    {
        const auto [back, second] = anyTwo();
        Machine& returning = *back;
        Machine& other = *second;
        const std::set<QString> changed = changeOffline(returning, round);
        const Notes shown = notesOf(returning);
        const Notes notes = notesOf(other);
        std::vector<QString> shared;
        for (const QString& at : changed)
            if (notes.count(at))
                shared.push_back(at);
        if (shared.empty())
            return;
        const QString at = shared[random.bounded(int(shared.size()))];
        const Saved edit = editOf(notes, at, body(other, round));
        offline.erase(&returning);
        if (random.bounded(2) || !shown.count(at)) {
            note(other, editCommand(at, edit) + QStringLiteral(" as ") + returning.name + QStringLiteral(" comes online"));
            returning.send(QStringLiteral("online"));
            other.send(editCommand(at, edit));
            EXPECT_TRUE(returning.answer().startsWith(QLatin1String("ok"))) << qPrintable(returning.name) << ": online";
            editing.push_back({&other, edit});
            return;
        }
        note(other, editCommand(at, edit));
        save(other, at, edit);
        const Saved next = editOf(shown, at, body(returning, round));
        note(returning, QStringLiteral("online, then ") + editCommand(at, next));
        returning.ok(QStringLiteral("online"));
        save(returning, at, next);
    }
    void race(int round, int draw)
    {
        if (draw < 8)
            return shortTitledNotesAtOnce(round);
        if (draw < 18)
            return moveOrDeleteOverAnUnexchangedEdit(round);
        editAsAComputerComesBack(round);
    }
    // Each computer looks at the folder and the store, again and again until
    // nothing changes any more (a conflict settles over a few exchanges).
    void exchange()
    {
        for (Machine* machine : offline)
            machine->ok(QStringLiteral("online"));
        offline.clear();
        std::vector<Notes> last;
        for (int i = 0; i < MaxExchanges; ++i) {
            std::vector<Notes> now;
            for (const auto& machine : machines) {
                machine->ok(QStringLiteral("pass"));
                machine->ok(QStringLiteral("fetch"));
            }
            for (const auto& machine : machines)
                now.push_back(notesOf(*machine));
            if (now == last && std::all_of(now.begin(), now.end(), [&](const Notes& n) { return n == now.front(); }))
                return;
            last = std::move(now);
        }
    }
    static QString shown(const Notes& notes)
    {
        QStringList all;
        for (const auto& [where, text] : notes)
            all << where + QStringLiteral(": ") + line(text);
        return all.join(QStringLiteral(" | "));
    }
    // Empty when every computer agrees and keeps every text saved.
    QString fault()
    {
        const Notes first = notesOf(*machines.front());
        for (const auto& machine : machines) {
            const Notes notes = notesOf(*machine);
            if (notes != first)
                return machine->name + QStringLiteral(" differs from A: ") + shown(notes) + QStringLiteral(" vs ")
                       + shown(first);
        }
        const QStringList held = texts(first);
        for (qsizetype i = 1; i < held.size(); ++i)
            if (held[i] == held[i - 1])
                return QStringLiteral("held twice: ") + line(held[i]) + QStringLiteral(" of ") + shown(first);
        std::set<QString> superseded;
        for (const Saved& text : saved)
            superseded.insert(text.base);
        for (const Saved& text : saved)
            if (!seenDeleted.count(text.text) && !superseded.count(text.text) && !held.contains(text.text))
                return QStringLiteral("lost: ") + line(text.text) + QStringLiteral(" of ") + shown(first);
        return QString();
    }

    QString root;
    QString store;
    std::unique_ptr<PostgresTestBackend> postgres;
    std::vector<std::unique_ptr<Machine>> machines;
    QRandomGenerator random;
    int lines = 0;
    int edits = 0;
    std::vector<Saved> saved;
    std::set<QString> seenDeleted; // texts a computer deleted the note of, holding them
    std::set<Machine*> offline;
    std::vector<std::pair<Machine*, Saved>> editing; // the round's edits under way
    QString edited; // the note the round's last edit is on
    QStringList journal; // the round's changes, shown with a failure
    int clock = 0;
};

TEST_P(SyncProperty, EveryRoundEndsInStepWithNoEditLost)
{
    if (machines.empty())
        return;
    const int rounds = qEnvironmentVariableIsSet("SYNC_ROUNDS") ? qEnvironmentVariableIntValue("SYNC_ROUNDS")
                                                                 : GetParam().rounds / TestSupport::SlowerBuild;
    // CI repeats one seed, so that its verdict is about the change under test; by hand each run draws its own.
    const quint32 seed = qEnvironmentVariableIsSet("SYNC_SEED") ? quint32(qEnvironmentVariable("SYNC_SEED").toULong())
                         : qEnvironmentVariable("CI") == QLatin1String("true") ? CiSeed
                                                                                : QRandomGenerator::system()->generate();
    random.seed(seed);
    std::cout << "[ seed ] " << runName({GetParam(), 0}) << ": SYNC_SEED=" << seed << " SYNC_ROUNDS=" << rounds << std::endl;
    for (int round = 1; round <= rounds; ++round) {
        journal.clear();
        clock = round * 2; // one second for all: ties
        for (const auto& machine : machines)
            machine->ok(QStringLiteral("clock %1").arg(clock));
        if (const int draw = random.bounded(100); draw < RaceRounds)
            race(round, draw);
        else
            for (const auto& machine : machines)
                if (random.bounded(100) < 70)
                    change(*machine, round);
        awaitEdits();
        exchange();
        const QString found = fault();
        if (!found.isEmpty() || HasFailure()) {
            if (qEnvironmentVariableIsSet("SYNC_VERBOSE")) // the computers' logs outlive the run
                QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), root, QStringLiteral("/tmp/sync-property-%1-%2").arg(seed).arg(QCoreApplication::applicationPid())});
            ADD_FAILURE() << "SYNC_SEED=" << seed << " round " << round << ": " << qPrintable(found) << "\n  after "
                          << qPrintable(journal.join(QStringLiteral("\n  ")));
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SyncProperty,
                         ::testing::Values(Run{"Sqlite", 2, 150}, Run{"Sqlite", 3, 80}, Run{"Postgres", 2, 150},
                                           Run{"Postgres", 3, 80}),
                         runName);

} // namespace
