// The list pane's frame: its construction and listener, the bridged table's sections and row views,
// the selection and its highlight, and the view's layout and theme. Loading, gestures and note
// events have files of their own.
#include "panes/ListViewController.h"

#include "panes/ListGestures.h"

#include "kit/AnimationContext.h"
#include "kit/Image.h"
#include "kit/QtColor.h"
#include "kit/Window.h"
#include "views/AttributedLabel.h"

#include "Core.h"
#include "Folders.h"
#include "Store/NoteStorageListener.h"
#include "text/FontFaces.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// Identifiers the table files row and header views under: one for the blank row, one each for
// swipe and two-button cells so a cell keeps its mode, and one for the archive header.
const QString BlankIdentifier = QStringLiteral("listblank");
const QString SwipeIdentifier = QStringLiteral("listswipe");
const QString ButtonsIdentifier = QStringLiteral("listbuttons");
const QString HeaderIdentifier = QStringLiteral("listheader");
// The typeface every font of the pane is asked for with.
constexpr TypefaceID PaneTypeface = 0;

// Turns a theme colour into the QColor the widgets take.
QColor themed(Color color)
{
    return toQColor(color);
}

} // namespace

// Moves every note event to the main queue before anything reads the lists.
class ListViewController::Listener : public NoteStorageListener {
public:
    // A QPointer, so events already queued find null once the controller is gone instead of
    // touching a freed object.
    explicit Listener(ListViewController* controller) : controller_(controller) {}

    void noteDidUpdateFromRemoteServer(const NotePtr& note) override
    {
        post([note](ListViewController& list) { list.remoteUpdate(note); });
    }
    void noteDidAddToStorage(const NotePtr& note, int storage, const QString& tag) override
    {
        post([note, storage, tag](ListViewController& list) { list.added(note, storage, tag); });
    }
    // Both move events reach moved: the flag is true after the move and false before it.
    void noteDidMoveTo(const NotePtr& before, const NotePtr& after) override
    {
        post([before, after](ListViewController& list) { list.moved(before, after, true); });
    }
    void noteWillMoveTo(const NotePtr& before, const NotePtr& after) override
    {
        post([before, after](ListViewController& list) { list.moved(before, after, false); });
    }
    // Deletions reach the list only through noteDidDelete, which the main window calls; these
    // events and the tag events are ignored here.
    void noteDidDeleteFromRemoteServer(const NotePtr&) override {}
    void noteDidDeleteFromStorage(const NotePtr&, int, const QString&) override {}
    void noteTagDidDeleteFromStorage(const QString&, int) override {}
    void noteTagDidAddToStorage(const QString&, int) override {}

private:
    // Two hops: onto the main queue, then through whenLoaded, which holds the event back while a
    // reload runs. The controller is checked at each hop because it can be destroyed between them.
    void post(std::function<void(ListViewController&)> event)
    {
        DispatchQueue::main()->async([controller = controller_, event = std::move(event)] {
            if (controller)
                controller->whenLoaded([controller, event] {
                    if (controller)
                        event(*controller);
                });
        });
    }
    QPointer<ListViewController> controller_;
};

// The listener is made before the constructor body and registered last; the default sound player
// forwards to the core.
ListViewController::ListViewController(Core& core, QObject* parent)
    : ViewController(parent), core_(core), listener_(std::make_shared<Listener>(this)),
      formatter_(std::make_shared<SnippetFormatter>()),
      editQueue_(DispatchQueue::createSerial(Folders::queueLabel(QStringLiteral(".liveedit")))),
      playSound_([&core](int sound) { core.playSound(sound); })
{
    core_.addNoteStorageListener(listener_);
}

ListViewController::~ListViewController()
{
    // An empty synchronous block waits out any live-edit pass still queued on the edit queue
    // before the members it uses go away; only then is the listener unregistered.
    editQueue_->sync([] {});
    core_.removeNoteStorageListener(listener_.get());
}

bool ListViewController::stands(const ListItem& item, const QString& key, int storage)
{
    return item.storage() == storage && item.key() == key;
}

NotePtr ListViewController::noteOf(const ListItem& item)
{
    // Makes a new Note on every call, so the delegate never receives the selected note's own
    // object.
    return std::make_shared<Note>(item.key(), item.storage());
}

// --- Table

int64_t ListViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section)
{
    // Section 0 always has one row; Notes and Archived have as many rows as their lists; any other
    // section has none.
    return section == Blank ? 1 : section == Notes ? items_.size() : section == Archived ? archivedItems_.size() : 0;
}

double ListViewController::rowHeight() const
{
    return BaseRowHeight + rowHeightDelta_;
}

double ListViewController::tableViewHeightForRow(TableView&, int64_t, int64_t section)
{
    // The blank row takes no height; every other row shares the base height plus the current
    // delta.
    return section == Blank ? 0 : rowHeight();
}

double ListViewController::tableViewHeightForHeaderInSection(TableView&, int64_t section)
{
    // Only a non-empty Archived section gets a header, 48 points high.
    return section == Archived && !archivedItems_.isEmpty() ? ArchiveHeaderHeight : 0;
}

QWidget* ListViewController::tableViewHeaderViewForSection(TableView& table, int64_t section)
{
    // Always returns a view: for sections without an archive header it is the empty one in the
    // list's colour, which has zero height.
    return archiveHeader(table, section == Archived && !archivedItems_.isEmpty(), theme());
}

QWidget* ListViewController::archiveHeader(TableView& table, bool archive, ThemeID current)
{
    // Both header kinds share one identifier, so only lasting setup goes in the factory; text,
    // font and palette are set anew on every call.
    auto* header = static_cast<QLabel*>(table.makeView(HeaderIdentifier, [] {
        auto* label = new QLabel;
        label->setAlignment(Qt::AlignCenter);
        // In the table a label would take the table's Base and Text roles, which the theme leaves alone.
        label->setBackgroundRole(QPalette::Window);
        label->setForegroundRole(QPalette::WindowText);
        label->setAutoFillBackground(true);
        return label;
    }));
    // The visible title is letter-spaced, while the accessible name is the plain word, so a screen
    // reader reads "Archive".
    header->setText(archive ? tr("A R C H I V E") : QString());
    header->setAccessibleName(archive ? tr("Archive") : QString());
    header->setFont(FontFaces::qfont(Typeset::regularFontForTypeface(PaneTypeface, 12)));
    QPalette palette = header->palette();
    palette.setColor(QPalette::WindowText, themed(Themeset::headerColorForTheme(current)));
    // An empty header takes the list's own background so that it blends into the rows.
    palette.setColor(QPalette::Window, archive ? themed(Themeset::headerBackgroundColorForTheme(current))
                                               : themed(Themeset::menuBackgroundColorForTheme(current)));
    header->setPalette(palette);
    return header;
}

// A null item (the blank section, or a row outside its list) gets an empty widget; archived rows
// get the two-button cell and all others the swipe cell.
QWidget* ListViewController::tableViewRowViewForRow(TableView& table, int64_t row, int64_t section)
{
    const ListItemPtr item = itemAt(row, section);
    if (!item)
        return table.makeView(BlankIdentifier, [] { return new QWidget; });
    const bool archived = item->storage() == NoteStorageArchive;
    auto* cell = static_cast<ListEntryCell*>(
        table.makeView(archived ? ButtonsIdentifier : SwipeIdentifier, [] { return new ListEntryCell; }));
    cell->setMode(archived ? ListEntryCell::TwoButtons : ListEntryCell::Swipe);
    dressCell(*cell, item);
    // When the selected note's row is built but the table has another row selected, the selection
    // is posted to the main queue instead of being made while the table asks for this view; the
    // QPointer drops it if the controller is gone.
    if (selectedNote_ && stands(*item, selectedNote_->key(), selectedNote_->storage()) &&
        table.selectedRow() != bridge_->rowForRow(row, section))
        DispatchQueue::main()->async([self = QPointer(this), row, section] {
            if (self)
                self->select(row, section);
        });
    return cell;
}

// Cells come back reused for other rows, so every look and state is set on each call: both buttons
// are dressed even in swipe mode, the offset goes back to 0 so a swiped cell shows closed, and the
// trash button is shown again.
void ListViewController::dressCell(ListEntryCell& cell, const ListItemPtr& item)
{
    const ThemeID current = theme();
    const QFont bold = FontFaces::qfont(Typeset::boldFontForTypeface(PaneTypeface, 14));
    const bool swipe = cell.mode() == ListEntryCell::Swipe;
    cell.swipeContainer()->setVisible(swipe);
    if (swipe) {
        cell.setSwipeTitle(tr("Archive"), themed(Themeset::inactiveTextColorForTheme(current)));
        cell.swipeArrow()->setPixmap(Image::named(Themeset::resourceNameForTheme(current) + QStringLiteral("-swipe-arrow")));
    }
    const auto dress = [&](BoxButton* button, const QString& title, Color fill, Color text) {
        button->setText(title);
        button->setFont(bold);
        button->setBackgroundColor(themed(fill));
        button->setTitleColor(themed(text));
    };
    dress(cell.restoreButton(), tr("Restore"), Themeset::restoreButtonColorForTheme(current),
          Themeset::restoreTextColorForTheme(current));
    dress(cell.trashButton(), tr("Delete"), Themeset::trashButtonColorForTheme(current),
          Themeset::trashTextColorForTheme(current));
    cell.resize(view()->width(), int(rowHeight()));
    cell.setListItem(item);
    // A row's styled text may have been dropped by restoreText; it is rebuilt here when the row is
    // shown again.
    if (!item->attributedText())
        restoreText(item);
    showText(cell, *item);
    cell.setDelegate(this);
    cell.trashButton()->show();
    cell.setOffset(0);
    cell.setContentColor(themed(Themeset::inactiveButtonColorForTheme(current)));
}

// Styled texts are kept for the rows shown last only: 10,000 of them would cost over 100 MB.
void ListViewController::restoreText(const ListItemPtr& item)
{
    // Rows are pushed in the order they were styled. On the 201st push the oldest entry loses its
    // text and the deque is back to 200. A row styled twice appears twice, hence the check that
    // the text just built is not cleared; rows already freed give null on lock.
    formatter_->restoreListItemAttributeText(*item);
    styled_.push_back(item);
    if (styled_.size() <= StyledRowsKept)
        return;
    if (const ListItemPtr oldest = styled_.front().lock(); oldest && oldest != item)
        oldest->setAttributedText(nullptr);
    styled_.pop_front();
}

// The label starts left of the container: the snippet's own indent brings the text in.
void ListViewController::showText(ListEntryCell& cell, const ListItem& item)
{
    // The left margin of -24 pulls the label left, and the snippet's indent puts the text back in.
    cell.setTitleMargins(QMargins(-24, 8, 16, 4));
    cell.titleLabel()->setAttributedText(item.attributedText());
    cell.titleLabel()->show();
}

void ListViewController::tableViewDidSelectRow(TableView&, int64_t row, int64_t section)
{
    const ListItemPtr item = itemAt(row, section);
    if (!item)
        return;
    // Choosing another row closes the options a different cell has open.
    if (showingOptions_ && showingOptions_->listItem() != item)
        hideShowingListEntryOptions();
    // While a highlight follows the window's note, the selection is not a choice of the user's, so
    // nothing is chosen.
    if (!following_)
        choose(*item);
}

void ListViewController::choose(const ListItem& item)
{
    // The followed note itself stays selected while its row is chosen: its key changes in place when its
    // typing is split off into a file of its own, and a copy would name the note it came from.
    if (!selectedNote_ || !stands(item, selectedNote_->key(), selectedNote_->storage()))
        selectedNote_ = noteOf(item);
    // Always told: the delegate decides whether the note is the one it shows.
    if (delegate_)
        delegate_->listControllerDidSelectNote(*this, noteOf(item));
}

ListItems* ListViewController::listOf(int64_t section)
{
    return section == Notes ? &items_ : section == Archived ? &archivedItems_ : nullptr;
}

ListItemPtr ListViewController::itemAt(int64_t row, int64_t section) const
{
    // Null for the blank section, a negative row or a row past the end of its list.
    const ListItems* list = section == Notes ? &items_ : section == Archived ? &archivedItems_ : nullptr;
    return list && row >= 0 && row < list->size() ? list->at(row) : nullptr;
}

std::optional<IndexPath> ListViewController::find(const QString& key, int storage) const
{
    // Notes are searched before Archived, each from its last row backwards, so for a duplicate key
    // the later row wins.
    for (const int64_t section : {Notes, Archived}) {
        const ListItems& list = section == Notes ? items_ : archivedItems_;
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            if (stands(*list[i], key, storage))
                return IndexPath{section, i};
    }
    return std::nullopt;
}

void ListViewController::select(int64_t row, int64_t section)
{
    // The bridge maps the (row, section) pair onto the table's flat row.
    bridge_->selectRow(row, section);
}

void ListViewController::highlight(int64_t row, int64_t section)
{
    // Setting following_ keeps tableViewDidSelectRow from choosing the row. The old value is
    // restored rather than cleared so that a nested call keeps the outer flag.
    const bool was = std::exchange(following_, true);
    select(row, section);
    following_ = was;
}

// --- Selection

bool ListViewController::selectNote(const NotePtr& note)
{
    std::optional<IndexPath> path;
    if (!note)
        path = !items_.isEmpty() ? std::optional(IndexPath{Notes, 0})
             : !archivedItems_.isEmpty() ? std::optional(IndexPath{Archived, 0}) : std::nullopt;
    else
        path = find(note->key(), note->storage());
    if (!path)
        return false;
    // The table reports a changed row only, yet the window may show another note than the highlighted one
    // (a new list put another note there, or the typing was just split off into a file of its own).
    const bool unreported = bridge_->selectedRow() == path;
    select(path->row, path->section);
    if (unreported)
        choose(*itemAt(path->row, path->section));
    return true;
}

void ListViewController::followNote(const NotePtr& note)
{
    selectedNote_ = note;
    highlightSelectedRow();
}

void ListViewController::highlightSelectedRow()
{
    // With no selected note, or no row standing for it, the table's selection is cleared. A row is
    // re-selected only when it differs from the current one.
    const std::optional<IndexPath> at = selectedNote_ ? find(selectedNote_->key(), selectedNote_->storage()) : std::nullopt;
    if (!at)
        tableView_->selectRow(-1);
    else if (bridge_->selectedRow() != at)
        highlight(at->row, at->section);
}

bool ListViewController::selectNextNote()
{
    const std::optional<IndexPath> at = bridge_->selectedRow();
    // With nothing selected, or the blank row selected, the first row is taken. The walk goes down
    // Notes and then into Archived: with 3 notes at row 2, row 3 is not below 3, so the first
    // archived row is selected if there is one. From the last archived row the result is false.
    if (!selectedNote_ || !at || at->section == Blank)
        return selectNote(nullptr);
    if (at->section == Notes && at->row + 1 < items_.size())
        select(at->row + 1, Notes);
    else if (at->section == Notes && !archivedItems_.isEmpty())
        select(0, Archived);
    else if (at->section == Archived && at->row + 1 < archivedItems_.size())
        select(at->row + 1, Archived);
    else
        return false;
    return true;
}

bool ListViewController::selectPreviousNote()
{
    const std::optional<IndexPath> at = bridge_->selectedRow();
    // The first Notes row has nothing above it. The first archived row steps back to the last
    // Notes row, and gives false when Notes is empty.
    if (!at || at->section == Blank || (at->section == Notes && at->row < 1))
        return false;
    if (at->row >= 1)
        select(at->row - 1, at->section);
    else if (!items_.isEmpty())
        select(items_.size() - 1, Notes);
    else
        return false;
    return true;
}

void ListViewController::selectNone()
{
    // The note is dropped and the old selected row reloaded so its highlight is recomputed before
    // the table moves its selection to its row 0.
    selectedNote_.reset();
    bridge_->reloadSelectedRow();
    tableView_->selectRow(0);
}

void ListViewController::highlightSelectedNote()
{
    // Reloading the selected row makes its cell ask backgroundColorForListEntry again.
    bridge_->reloadSelectedRow();
}

void ListViewController::hideShowingListEntryOptions()
{
    if (showingOptions_)
        showingOptions_->hideOptions();
    // Cleared even when the cell is already gone, so a stale pointer is never kept.
    showingOptions_.clear();
}

// Only the selected row, and only while a note is selected, gets a highlight: the back-window
// colour in an inactive window, the focused colour while the list or the search field holds focus,
// and the key-window colour otherwise. Every other row takes the menu background.
QColor ListViewController::backgroundColorForListEntry(const ListEntryCell& cell)
{
    const ThemeID current = theme();
    const qsizetype row = tableView_->rowForView(&cell);
    if (!selectedNote_ || row < 0 || row != tableView_->selectedRow())
        return themed(Themeset::menuBackgroundColorForTheme(current));
    if (!tableView_->isActiveWindow())
        return themed(Themeset::backWindowHighlightBackgroundColorForTheme(current));
    const QWidget* focus = tableView_->window()->focusWidget();
    // The list and the window's search field both steer the list.
    const bool listFocused =
        focus && (tableView_->isAncestorOf(focus) || (searchField_ && searchField_->isAncestorOf(focus)));
    return themed(listFocused ? Themeset::firstResponderHighlightBackgroundColorForTheme(current)
                              : Themeset::keyWindowHighlightBackgroundColorForTheme(current));
}

// --- View

QWidget* ListViewController::loadView()
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    auto* scrollView = new ListScrollView(view);
    scrollView->setListDelegate(this);
    tableView_ = scrollView;
    tableView_->setFocusPolicy(Qt::StrongFocus);
    tableView_->installEventFilter(this);
    // The gestures get two callbacks: one finds the cell under a point, the other handles a tap.
    gestures_ = new ListGestures(tableView_, {[this](QPoint at) { return listEntryCellFromPoint(at); },
                                              [this](QPoint at) { listDidTap(at); }});
    bridge_ = new TableBridge(tableView_, this, this);
    emptyView_ = new QWidget(view);
    // The empty view covers the whole pane, so it lets clicks through to the table.
    emptyView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    longEmptyLabel_ = new QLabel(emptyView_);
    shortEmptyLabel_ = new QLabel(emptyView_);
    for (QLabel* label : {longEmptyLabel_, shortEmptyLabel_}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Only the short text wraps; the long one keeps its natural size, which viewDidLayout
        // measures.
        label->setWordWrap(label == shortEmptyLabel_);
    }
    shortEmptyLabel_->hide();
    emptyView_->hide();
    shadowView_ = new QLabel(view);
    shadowView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shadowView_->setScaledContents(true);
    // Each selection change reloads the selected row so that its highlight follows.
    connect(tableView_, &TableView::selectionDidChange, this, [this] { bridge_->reloadSelectedRow(); });
    return view;
}

void ListViewController::viewDidLoad()
{
    // The theme colours are set before the empty texts are filled in.
    reloadTheme();
    reloadEmptyTexts();
}

void ListViewController::reloadTheme()
{
    const ThemeID current = theme();
    const QColor background = themed(Themeset::menuBackgroundColorForTheme(current));
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, background);
    view()->setPalette(palette);
    tableView_->setBackgroundColor(background);
    tableView_->setSelectionColor(QColor());
    for (QLabel* label : {longEmptyLabel_, shortEmptyLabel_}) {
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, themed(Themeset::menuColorForTheme(current)));
        label->setPalette(text);
    }
    shadowView_->setPixmap(Image::named(Themeset::resourceNameForTheme(current) + QStringLiteral("-topbar")));
    // The list is rebuilt for the new colours only once it has loaded, so applying the theme
    // before the first load does not start a load.
    if (loaded_)
        reloadList();
}

void ListViewController::viewWillAppear()
{
    // The old connection is dropped first so that repeated appearances do not stack handlers, and
    // the pane follows whichever window now holds it.
    disconnect(layoutRectConnection_);
    if (auto* window = qobject_cast<Window*>(view()->window()))
        layoutRectConnection_ = connect(window, &Window::contentLayoutRectChanged, this, [this] { viewDidLayout(); });
}

int ListViewController::stripOverlap()
{
    // Zero unless the pane sits in the content view of the window's content controller. Otherwise
    // it is the layout rect's top minus the pane's y within that view, floored at 0: with a top of
    // 52, a pane at y 0 gets 52 and a pane at y 60 gets 0.
    const auto* window = qobject_cast<const Window*>(view()->window());
    const QWidget* content = window && window->contentViewController() ? window->contentViewController()->view() : nullptr;
    if (!content || (content != view() && !content->isAncestorOf(view())))
        return 0;
    return std::max(0, window->contentLayoutRect().top() - view()->mapTo(content, QPoint()).y());
}

// The rows start below the toolbar strip; the pane's own background and the top shadow show in the
// strip, never over a row at rest. The long text when it fits with 50 points beside and 100 below,
// else the short one; a swap cross-fades.
void ListViewController::viewDidLayout()
{
    const QRect bounds = view()->rect();
    const int strip = stripOverlap();
    tableView_->setGeometry(bounds.adjusted(0, strip, 0, 0));
    emptyView_->setGeometry(bounds);
    const QPixmap& shadow = shadowView_->pixmap();
    const int shadowHeight = shadow.isNull() ? 0 : int(shadow.deviceIndependentSize().height());
    // The shadow is cut to the strip, so with no strip it has no height.
    shadowView_->setGeometry(0, 0, bounds.width(), std::min(shadowHeight, strip));
    shadowView_->raise();
    const int w = bounds.width();
    const int h = bounds.height();
    const QSize long_ = longEmptyLabel_->size();
    // With a 300×100 label in a 400×600 pane, 350 ≤ 400 and 200 ≤ 600, so it fits and is placed at
    // x 50 and y 200 (40% of the 500 spare). Otherwise the short text fills the width from y 60,
    // 100 points shorter than the pane.
    const bool fits = long_.width() + 50 <= w && long_.height() + 100 <= h;
    QLabel* shown = fits ? longEmptyLabel_ : shortEmptyLabel_;
    QLabel* hidden = fits ? shortEmptyLabel_ : longEmptyLabel_;
    if (fits)
        longEmptyLabel_->move(int((w - long_.width()) * 0.5), int((h - long_.height()) * 0.4f));
    else
        shortEmptyLabel_->setGeometry(0, 60, w, h - 100);
    // When the chosen label is already the one showing, there is nothing to cross-fade.
    if (fits == longShowing_)
        return;
    longShowing_ = fits;
    // A zero-length group makes the incoming label transparent before it is shown, so the fade
    // starts from nothing.
    AnimationContext::runGroup(0, [&](AnimationContext& context) { context.setAlpha(shown, 0); });
    shown->show();
    AnimationContext::runGroup(
        [&](AnimationContext& context) {
            context.setAlpha(shown, 1);
            context.setAlpha(hidden, 0);
        },
        [self = QPointer(this), hidden = QPointer(hidden), fits] {
            // The old label is hidden only if no later layout has swapped the choice back while
            // the fade ran.
            if (self && hidden && self->longShowing_ == fits)
                hidden->hide();
        });
}

ThemeID ListViewController::theme() const
{
    // Read from the core on every call, so a theme change shows on the next dressing.
    return core_.colorTheme();
}
