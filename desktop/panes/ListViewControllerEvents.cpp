// The list's note events and live edits: rows inserted, removed, renamed, moved and refreshed as the
// store reports its notes, and the edited note's row following the editor's text.
#include "panes/ListViewController.h"

#include "Clock.h"
#include "Core.h"
#include "Log.h"
#include "files/FileDates.h"

#include <exception>
#include <tuple>
#include <utility>

// --- Note events

void ListViewController::whenLoaded(std::function<void()> event)
{
    // A reload's listing may predate the event: apply it once the new rows are in.
    if (reloading_)
        heldEvents_.append(std::move(event));
    else if (loaded_)
        event();
}

// An event concerns this list only if it names the list's storage. For a hashtag or mention list
// the tag must also match, ignoring case, so an event tagged "Work" reaches the list for "work".
bool ListViewController::takesEvent(int storage, const QString& tag) const
{
    if (storage_ != storage)
        return false;
    return (storage != NoteTagHashtag && storage != NoteTagMention) || tag_.toLower() == tag.toLower();
}

// Refreshes one row from a note changed elsewhere. changeRow writes the title and date and may
// re-sort, and a row that has a ListEntryCell view then has its text rebuilt and shown again.
void ListViewController::remoteUpdate(const NotePtr& note)
{
    // A search list keeps what it found until the query runs again; only typing in the editor changes its rows.
    const std::optional<IndexPath> at = query_.isEmpty() ? find(note->key(), note->storage()) : std::nullopt;
    if (!at)
        return;
    // No text is passed: changeRow clears the row's attributed text, and restoreText rebuilds it
    // below, but only for a row that has a cell.
    const int64_t row = changeRow(*at, note->title(), nullptr, note->updatedOn());
    // A re-sort moves the highlight with the rows; it stays on the window's note, which it does not change.
    if (row != at->row && selectedNote_)
        highlightSelectedRow();
    if (auto* cell = dynamic_cast<ListEntryCell*>(bridge_->rowView(row, at->section, false))) {
        restoreText(itemAt(row, at->section));
        showText(*cell, *itemAt(row, at->section));
    }
}

int64_t ListViewController::changeRow(IndexPath at, const QString& title, std::shared_ptr<const AttributedString> text,
                                      int64_t updatedOn)
{
    ListItem& item = *itemAt(at.row, at.section);
    // The old title is kept so that sort option 2 can skip the re-sort when an edit left the title
    // as it was.
    const QString oldTitle = item.title();
    // A search row's snippet is the text that matched, which the change made stale.
    item.setTag(0);
    item.setTitle(title);
    item.setAttributedText(std::move(text));
    item.setUpdatedOn(updatedOn);
    // Found rows keep their order by relevance, which no sort by a date or title would keep.
    const int64_t option = core_.noteSortOptions();
    // Only options 0 and 2 ever move a row here. Under option 0, an edit to the row at index 0
    // returns 0 without sorting, while an edit to the row at index 3 goes through sortAndMove.
    // Under option 2, only a null or changed title re-sorts.
    if (query_.isEmpty() && ((option == 0 && at.row != 0) || (option == 2 && (title.isNull() || title != oldTitle))))
        return sortAndMove(at.row, at.section);
    return at.row;
}

// Removes the deleted note's row from the Archived and Notes sections, at most one row from each
// because of the break, scanning each list from its end. If a removed row was selected, pick
// chooses the row that takes its place.
void ListViewController::noteDidDelete(const NotePtr& note, int storage, const QString& tag)
{
    // With a query set, the storage and tag filter is skipped, and the row search below alone
    // decides whether anything is removed.
    if (!loaded_ || (query_.isEmpty() && !takesEvent(storage, tag)))
        return;
    // Both arrays are indexed by the section constants Archived and Notes themselves.
    std::optional<int64_t> removedAt[3];
    bool wasSelected[3] = {};
    bridge_->beginUpdates();
    for (const int64_t section : {Archived, Notes}) {
        ListItems& list = *listOf(section);
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (!stands(*list[i], note->key(), note->storage()))
                continue;
            const int64_t tableRow = bridge_->rowForRow(i, section);
            // Read before the removal, while the table row still points at this note.
            wasSelected[section] = tableView_->selectedRow() == tableRow;
            list.removeAt(i);
            tableView_->removeRows(tableRow, 1, TableView::Animation::SlideUp);
            removedAt[section] = i;
            break;
        }
    }
    bridge_->endUpdates();
    reloadEmptyView();
    // Example: Notes has 3 rows and the selected one at index 2 is removed. The list now has 2
    // rows, which is not more than 2, so index 1 is selected. If the row at index 0 was the
    // section's last, selection moves to the other section: Archived row 0 when leaving Notes,
    // Notes' last row when leaving Archived, or none if both are empty.
    const auto pick = [&](int64_t section, int64_t index) {
        const ListItems& list = *listOf(section);
        const ListItems& other = *listOf(section == Notes ? Archived : Notes);
        if (list.size() > index)
            select(index, section);
        else if (index >= 1)
            select(index - 1, section);
        else if (!other.isEmpty())
            select(section == Notes ? 0 : other.size() - 1, section == Notes ? Archived : Notes);
        else
            selectedNote_.reset();
    };
    // Notes is checked first, so only one section's lost selection is followed.
    if (wasSelected[Notes])
        pick(Notes, *removedAt[Notes]);
    else if (wasSelected[Archived])
        pick(Archived, *removedAt[Archived]);
}

// Adds a row for a new note. It does nothing while a query is shown, when the event is for another
// list, or when the note already has a row, so a repeated add is ignored.
void ListViewController::added(const NotePtr& note, int storage, const QString& tag)
{
    if (!query_.isEmpty() || !takesEvent(storage, tag) || find(note->key(), note->storage()))
        return;
    // Only a hashtag or mention list puts archive-storage notes in the Archived section; every
    // other list puts each new row in Notes.
    const bool archived = (storage_ == NoteTagHashtag || storage_ == NoteTagMention) &&
                          note->storage() == NoteStorageArchive;
    const int64_t section = archived ? Archived : Notes;
    ListItems& list = *listOf(section);
    auto item = std::make_shared<ListItem>();
    item->setKey(note->key());
    item->setStorage(note->storage());
    const QString document = Note::documentFileForKey(note->key(), note->storage());
    // Both dates come from the note's document file, not from the event.
    item->setCreatedOn(FileDates::creationDate(document));
    item->setUpdatedOn(FileDates::modificationDate(document));
    list.append(item);
    // Only sort option 2 reads a title from the file's header here; under the other options the
    // new row has no title.
    if (core_.noteSortOptions() == 2)
        item->setTitle(ListTitleReader::headerTitle(note->key(), note->storage()));
    // The item is appended first, so placeRow can find it and return the index where the table row
    // is inserted.
    const int64_t index = placeRow(list, item);
    bridge_->beginUpdates();
    tableView_->insertRows(bridge_->rowForRow(index, section), 1, TableView::Animation::SlideDown);
    bridge_->endUpdates();
    reloadEmptyView();
    // The window may have opened the note before its row came.
    if (selectedNote_ && stands(*item, selectedNote_->key(), selectedNote_->storage()))
        highlight(index, section);
}

// With the same storage on both sides the note was renamed: only the key changes, in place and
// with no re-sort, and the selection follows it. A move between storages is handled as a delete
// followed by an add.
void ListViewController::moved(const NotePtr& before, const NotePtr& after, bool done)
{
    if (before->storage() == after->storage()) {
        if (const std::optional<IndexPath> at = find(before->key(), before->storage()))
            itemAt(at->row, at->section)->setKey(after->key());
        // The selection follows its note to the new name.
        if (selectedNote_ && selectedNote_->storage() == before->storage() && selectedNote_->key() == before->key())
            selectedNote_ = std::make_shared<Note>(after->key(), after->storage());
        return;
    }
    // Until done is set, a move between storages changes nothing, and hashtag and mention lists
    // never act on one.
    if (!done || storage_ == NoteTagHashtag || storage_ == NoteTagMention)
        return;
    // The empty tag is never compared here, because takesEvent compares tags only for hashtag and
    // mention lists, which returned above.
    noteDidDelete(before, before->storage(), QString());
    added(after, after->storage(), QString());
}

// Sorts the whole list, then walks the item back past each neighbour that does not sort strictly
// before it. An item that ties with the two rows above it therefore ends up above both. Returns
// the item's final index.
int64_t ListViewController::placeRow(ListItems& list, const ListItemPtr& item) const
{
    const int64_t option = core_.noteSortOptions();
    sortListItems(list, option);
    qsizetype index = list.indexOf(item);
    for (; index > 0 && !sortsBefore(*list[index - 1], *item, option); --index)
        list.swapItemsAt(index - 1, index);
    return index;
}

// Returns the row's new index in the list. The table is told only when the index changed, using
// table rows converted from list indexes in the section.
int64_t ListViewController::sortAndMove(int64_t index, int64_t section)
{
    ListItems& list = *listOf(section);
    const ListItemPtr item = list.at(index);
    const int64_t moved = placeRow(list, item);
    if (moved != index) {
        const int64_t from = bridge_->rowForRow(index, section);
        const int64_t to = bridge_->rowForRow(moved, section);
        bridge_->beginUpdates();
        tableView_->moveRow(from, to);
        bridge_->endUpdates();
    }
    return moved;
}

// --- Live edits

void ListViewController::noteDidEditingText(const NotePtr& note)
{
    // Every edit raises the key, even while a pass runs, so the running pass can see when it
    // finishes that the text changed after it was read.
    ++editKey_;
    // Only the first edit starts a pass; while editing_ is true, later edits just raise the key.
    if (std::exchange(editing_, true))
        return;
    startEditPass(note);
}

// One pass at a time: the text is taken once per pass, and a pass that ends behind the key starts another.
void ListViewController::startEditPass(const NotePtr& note)
{
    const uint64_t key = editKey_;
    // Text and key are taken together on the main thread. The text is cut to LiveEditPrefix
    // characters, so a pass's cost does not grow with the length of the note.
    const QString text = (delegate_ ? delegate_->listControllerEditingText(*this) : QString()).left(LiveEditPrefix);
    // The background pass gets its own copies of the formatter pointer and the builder. The
    // QPointer lets the reply see whether the controller is gone.
    editQueue_->async([self = QPointer(this), formatter = formatter_, build = liveRowBuilder_, note, key, text] {
        QString title;
        std::shared_ptr<const AttributedString> snippet;
        bool built = false;
        try {
            std::tie(title, snippet) = build(*formatter, text);
            built = true;
        } catch (const std::exception& exception) {
            LogError("list:updateEditingNote error %1", QString::fromUtf8(exception.what()));
        }
        DispatchQueue::main()->async([self, note, key, title, snippet, built] {
            if (!self)
                return;
            if (built)
                self->applyEdit(note, title, snippet);
            // Example: a pass starts at key 5 and two keys arrive meanwhile. 7 differs from 5, so
            // a new pass reads the latest text. Had nothing arrived, editing_ would go false and
            // the next edit would start afresh.
            if (self->editKey_ != key)
                self->startEditPass(note);
            else
                self->editing_ = false;
        });
    });
}

// Parses the text into a throwaway Note to get its title and summary by the note's own header
// rules, then formats the snippet from them. It touches only its arguments, so it can run on the
// edit queue.
ListViewController::LiveRow ListViewController::buildLiveRow(const SnippetFormatter& formatter, const QString& text)
{
    Note scratch;
    scratch.setText(text);
    scratch._reloadHeader();
    return {scratch.title(), std::make_shared<AttributedString>(formatter.newSnippetWithNote(scratch.title(), scratch.summary()))};
}

void ListViewController::applyEdit(const NotePtr& note, const QString& title, std::shared_ptr<const AttributedString> text)
{
    // A note without a key has no row yet and is skipped.
    const std::optional<IndexPath> at = note->key().isEmpty() ? std::nullopt : find(note->key(), note->storage());
    if (!at)
        return;
    // The row gets the current time as its update date, then is highlighted and redrawn if it has
    // a cell.
    const int64_t row = changeRow(*at, title, std::move(text), Clock::now());
    if (auto* cell = dynamic_cast<ListEntryCell*>(bridge_->rowView(row, at->section, false))) {
        highlight(row, at->section);
        showText(*cell, *itemAt(row, at->section));
    }
}
