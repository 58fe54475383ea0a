/*
 * Sends a selector to whichever responder should handle it. currentTarget chooses that responder,
 * validate sets enabled from its validateMenuItem answer, and dispatch validates again before
 * calling tryToPerform. The static helpers run validation at set moments: when a menu is about to
 * show, or just before the window looks up a shortcut for a pressed key. find looks an item up by
 * its selector in a bar's top-level menus.
 */
#include "kit/MenuItem.h"

#include "kit/Responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace {

// Qt offers a key to the focus widget as a shortcut override before it looks the shortcut up, and
// skips a disabled item's shortcut: the key would reach the widget as its own editing key instead.
class ShortcutValidation : public QObject {
public:
    ShortcutValidation(QWidget* window, const QList<QAction*>& actions) : QObject(window), window_(window)
    {
        for (QAction* action : actions)
            if (auto* item = qobject_cast<MenuItem*>(action); item && !item->shortcut().isEmpty())
                items_.append(item);
        // Installed on the application because the override goes to the focus widget, which can be
        // any child; the window check below narrows it down. Being the window's child, the filter
        // is deleted with it.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        for (MenuItem* item : std::as_const(items_))
            if (item && item->shortcut()[0].key() == key)
                item->validate();
        // The event is never consumed here, so Qt's own shortcut handling goes on.
        return false;
    }

private:
    QWidget* window_;
    QList<QPointer<MenuItem>> items_;
};

} // namespace

MenuItem::MenuItem(const QString& title, const Selector& action, QObject* parent)
    : QAction(title, parent), action_(action)
{
    // Stays disabled until the first validation finds a target.
    setEnabled(false);
    connect(this, &QAction::triggered, this, [this] { dispatch(); });
}

void MenuItem::setState(bool on)
{
    setCheckable(true);
    setChecked(on);
}

Responder* MenuItem::currentTarget() const
{
    // An explicit target that cannot take the selector gives null, not a fallback to the chain.
    if (target_)
        return target_->respondsToSelector(action_) ? target_ : nullptr;
    return ResponderChain::targetFor(action_, window_);
}

bool MenuItem::validate()
{
    Responder* target = currentTarget();
    const bool enabled = target && target->validateMenuItem(*this);
    setEnabled(enabled);
    return enabled;
}

bool MenuItem::dispatch()
{
    if (!validate())
        return false;
    return currentTarget()->tryToPerform(action_, this);
}

void MenuItem::validateOnShow(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, menu, [menu] { validateAll(menu->actions()); });
}

void MenuItem::validateAll(const QList<QAction*>& actions)
{
    for (QAction* action : actions)
        if (auto* item = qobject_cast<MenuItem*>(action))
            item->validate();
}

void MenuItem::validateBeforeShortcuts(QWidget* window, const QList<QAction*>& actions)
{
    new ShortcutValidation(window, actions);
}

MenuItem* MenuItem::find(const QMenuBar* bar, const Selector& action)
{
    for (QAction* top : bar->actions()) {
        if (!top->menu())
            continue;
        for (QAction* entry : top->menu()->actions())
            if (auto* item = qobject_cast<MenuItem*>(entry); item && item->action() == action)
                return item;
    }
    return nullptr;
}
