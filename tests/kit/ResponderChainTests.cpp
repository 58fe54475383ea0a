/*
 * Tests for action dispatch through the responder chain and for menu items that follow it. An
 * action goes first to the focused widget if it handles the selector, then to the window's content
 * controller, then to the application delegate. A MenuItem is enabled only when a responder both
 * handles and validates its selector, and it is checked again when its shortcut is pressed.
 * RecordingController (from KitTestSupport) records each call as a selector and sender pair, and
 * its enables flag sets its validation answer. The RootWindow tests check the full menu bar and
 * the commands forwarded to the content controller.
 */
#include "KitTestSupport.h"

#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "shell/RootWindow.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A text field that handles "copy:" itself, as the editor will.
class CopyingField : public QLineEdit, public Responder {
public:
    // Counts its own copy: calls, so a test can show the focused widget took the action before the
    // controller.
    CopyingField() { addHandler(Selector("copy:"), [this](QObject*) { ++copies; }); }
    int copies = 0;
};

class AppDelegate : public Responder {
public:
    // Sits at the end of the chain once installed with setApplicationDelegate.
    AppDelegate() { addHandler(Selector("copy:"), [this](QObject*) { ++copies; }); }
    int copies = 0;
};

// A window whose content holds a copying field and a plain field.
struct ChainFixture {
    // The controller also handles copy:, so when the plain field has focus the action falls
    // through to it. The layout reparents both fields onto the controller's view.
    ChainFixture()
    {
        controller->handle("copy:");
        window.setContentViewController(controller);
        auto* column = new QVBoxLayout(controller->view());
        column->addWidget(field);
        column->addWidget(plain);
        window.resize(300, 200);
    }
    Window window;
    RecordingController* controller = new RecordingController;
    CopyingField* field = new CopyingField;
    QLineEdit* plain = new QLineEdit;
};

TEST(KitResponderChain, FocusedWidgetWinsThenControllerThenApplicationDelegate)
{
    ChainFixture f;
    AppDelegate app;
    ResponderChain::setApplicationDelegate(&app);
    QObject sender;

    f.field->setFocus();
    // With no explicit target the chain starts at the window's focused widget. The field handles
    // copy: itself, so the controller records nothing.
    EXPECT_TRUE(ResponderChain::sendAction(Selector("copy:"), nullptr, &sender, &f.window));
    EXPECT_EQ(f.field->copies, 1);
    EXPECT_TRUE(f.controller->calls.isEmpty());

    f.plain->setFocus();
    EXPECT_TRUE(ResponderChain::sendAction(Selector("copy:"), nullptr, &sender, &f.window));
    ASSERT_EQ(f.controller->calls.size(), 1);
    EXPECT_EQ(f.controller->calls[0].second, &sender);

    // A window with no content controller leaves only the delegate. paste: is handled by nobody,
    // so sendAction reports false.
    Window empty;
    EXPECT_TRUE(ResponderChain::sendAction(Selector("copy:"), nullptr, &sender, &empty));
    EXPECT_EQ(app.copies, 1);
    EXPECT_FALSE(ResponderChain::sendAction(Selector("paste:"), nullptr, &sender, &empty));
    // The delegate is a local, so it is cleared before it goes out of scope and later tests cannot
    // reach it.
    ResponderChain::setApplicationDelegate(nullptr);
}

// validate, isEnabled and dispatch must all agree: true only when the selector is handled and the
// controller enables it. Only the first row may reach the controller, hence one call at the end.
TEST(KitMenuItem, EnabledOnlyWhenSomeoneHandlesAndValidatesIt)
{
    ChainFixture f;
    f.plain->setFocus();
    struct Case {
        const char* selector;
        bool controllerEnables;
        bool enabled;
    };
    const Case cases[] = {
        {"copy:", true, true},
        {"copy:", false, false},
        {"nobodyHandles:", true, false},
    };
    for (const Case& c : cases) {
        f.controller->enables = c.controllerEnables;
        MenuItem item(QStringLiteral("Item"), Selector(c.selector));
        item.setWindow(&f.window);
        EXPECT_EQ(item.validate(), c.enabled) << c.selector;
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.selector;
        EXPECT_EQ(item.dispatch(), c.enabled) << c.selector;
    }
    EXPECT_EQ(f.controller->calls.size(), 1);
}

TEST(KitMenuItem, ValidationSetsTitleAndStateWhenTheMenuOpensAndShortcutsFireOnlyWhileHandled)
{
    class Titling : public RecordingController {
    public:
        Titling() : RecordingController({"toggleSidebarShown:"}) {}
        // Lets the test withdraw handling halfway through, after the item was last validated as
        // enabled.
        bool respondsToSelector(const Selector& selector) const override
        {
            return handles && RecordingController::respondsToSelector(selector);
        }
        bool validateMenuItem(MenuItem& item) override
        {
            // Validation may change the title and check state too, not only whether the item is
            // enabled.
            item.setText(hidden ? QStringLiteral("Show Sidebar") : QStringLiteral("Hide Sidebar"));
            item.setState(hidden);
            return true;
        }
        bool hidden = true;
        bool handles = true;
    };
    Window window;
    auto* controller = new Titling;
    window.setContentViewController(controller);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("View"));
    // Makes the menu validate its items on aboutToShow, which the loop emits by hand instead of
    // opening the menu.
    MenuItem::validateOnShow(menu);
    auto* item = new MenuItem(QStringLiteral("?"), Selector("toggleSidebarShown:"), menu);
    item->setWindow(&window);
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    menu->addAction(item);
    for (const bool hidden : {true, false}) {
        controller->hidden = hidden;
        emit menu->aboutToShow();
        EXPECT_EQ(item->text(), hidden ? "Show Sidebar" : "Hide Sidebar");
        EXPECT_EQ(item->isChecked(), hidden);
        EXPECT_TRUE(item->isEnabled());
    }

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(controller->calls.size(), 1);
    // Enabled when last validated, but nobody handles it any more: checked again before dispatch.
    controller->handles = false;
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(controller->calls.size(), 1);
    // The refused key press also left the item disabled.
    EXPECT_FALSE(item->isEnabled());
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(controller->calls.size(), 1);
}

// The focused field edits with the same key (Ctrl+K deletes to the end of a line): what the command's
// target answers when the key is pressed decides, not what it answered when focus last moved.
TEST(KitMenuItem, AShortcutRunsItsCommandWhenItIsEnabledAtTheKeyPress)
{
    // Only the answer at the key press matters: in each row the controller is called once exactly
    // when enabledAtKey is true, whatever item->validate() found before.
    const struct { bool enabledBefore, enabledAtKey; } cases[] = {{false, true}, {true, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabledBefore << " then " << c.enabledAtKey);
        ChainFixture f;
        f.controller->handle("makeAddLink:");
        QMenu* menu = f.window.menuBar()->addMenu(QStringLiteral("Format"));
        auto* item = new MenuItem(QStringLiteral("Add Link"), Selector("makeAddLink:"), menu);
        item->setWindow(&f.window);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        menu->addAction(item);
        // Asks the window to validate these actions before their shortcuts fire, which the rows
        // that change from enabledBefore to enabledAtKey depend on.
        MenuItem::validateBeforeShortcuts(&f.window, menu->actions());
        f.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
        f.plain->setFocus();
        f.controller->enables = c.enabledBefore;
        item->validate();
        f.controller->enables = c.enabledAtKey;
        QTest::keyClick(f.plain, Qt::Key_K, Qt::ControlModifier);
        EXPECT_EQ(f.controller->calls.size(), c.enabledAtKey ? 1 : 0);
        EXPECT_EQ(item->isEnabled(), c.enabledAtKey);
    }
}

// With no content controller, every MenuItem in the root window's menus is disabled except the
// window's own full-screen and toolbar toggles. None takes Ctrl+S, there are at least 60 items,
// quit keeps Ctrl+Q and a share menu exists.
TEST(KitRootWindow, MenuBarHoldsEveryCommandDisabledUntilHandled)
{
    RootWindow window;
    int items = 0;
    for (QAction* top : window.menuBar()->actions())
        for (QAction* entry : top->menu()->actions())
            if (auto* item = qobject_cast<MenuItem*>(entry)) {
                ++items;
                const bool windowsOwn = item->action() == Selector("toggleFullScreen:") ||
                                        item->action() == Selector("toggleToolbarShown:");
                EXPECT_EQ(item->validate(), windowsOwn) << item->action().name().constData();
                EXPECT_NE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S)) << item->action().name().constData();
            }
    EXPECT_GE(items, 60);
    const MenuItem* quit = MenuItem::find(window.menuBar(), Selector("terminate:"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_NE(window.shareMenu(), nullptr);
}

TEST(KitRootWindow, ForwardsNoteCommandsAndTheSidebarSegmentToTheContentControllerWithTheirSender)
{
    // Twelve keep their name; printing goes to the controller's own print commands.
    QList<std::pair<const char*, const char*>> forwards = {{"printNote:", "print:"}, {"printFormattedNote:", "printFormatted:"}};
    for (const char* same : {"restoreNoteToInbox:", "deleteNote:", "archiveNote:", "toggleSidebarShown:", "openQuickly:",
                             "newDocument:", "search:", "showThemeOptions:", "exportNote:", "sortNoteByUpdatedOn:",
                             "sortNoteByCreatedOn:", "sortNoteByTitle:"})
        forwards.append(std::pair(same, same));
    RootWindow window;
    auto* controller = new RecordingController;
    for (const auto& [action, target] : forwards)
        controller->handle(target);
    window.setContentViewController(controller);

    // Each action goes through tryToPerform with its sender kept. Then the item's enabled state
    // follows the controller's enables flag in both directions.
    for (const auto& [action, target] : forwards) {
        QObject sender;
        controller->calls.clear();
        EXPECT_TRUE(window.tryToPerform(Selector(action), &sender)) << action;
        ASSERT_EQ(controller->calls.size(), 1) << action;
        EXPECT_EQ(controller->calls[0], RecordingController::Call(target, &sender)) << action;
        // The controller decides whether the item is enabled.
        MenuItem* item = MenuItem::find(window.menuBar(), Selector(action));
        ASSERT_NE(item, nullptr) << action;
        for (const bool enables : {false, true}) {
            controller->enables = enables;
            EXPECT_EQ(item->validate(), enables) << action;
        }
    }

    // The window's own print command stands between the chain and the controller's print:.
    controller->calls.clear();
    QObject sender;
    // print: sent through the chain is taken by the window itself, so the controller's print: is
    // never reached.
    EXPECT_TRUE(ResponderChain::sendAction(Selector("print:"), nullptr, &sender, &window));
    EXPECT_TRUE(controller->calls.isEmpty());

    // The appearance control's segment 0 toggles the sidebar, the others nothing.
    QButtonGroup segments;
    QRadioButton sidebar, other;
    segments.addButton(&sidebar, 0);
    segments.addButton(&other, 1);
    other.setChecked(true);
    // The segment is read from the group's checked button. Segment 1 does nothing, and segment 0
    // forwards toggleSidebarShown: with the window, not the group, as sender.
    window.performAppearanceAction(&segments);
    EXPECT_TRUE(controller->calls.isEmpty());
    sidebar.setChecked(true);
    window.performAppearanceAction(&segments);
    ASSERT_EQ(controller->calls.size(), 1);
    EXPECT_EQ(controller->calls[0], RecordingController::Call("toggleSidebarShown:", &window));
}

} // namespace
