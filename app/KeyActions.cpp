/*
 * Wires the main window's keyboard shortcuts as QActions; the window is their QObject parent.
 * Window-wide actions are added to the window: they call the Parts' refresh handler, open the find
 * box on the Online page, or step cyclically through the tab pages. The list's actions are added
 * to the list itself. Keys come from the platform's standard bindings merged with fixed ones. Each
 * control's accessible description is set to the native names of its keys. All setup runs in the
 * constructor, so Parts must be complete when it is passed in.
 */
#include "KeyActions.h"

#include "ComboBox.h"
#include "FindBox.h"
#include "ListView.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// The platform's keys for a standard action, with the ones the program
// promises everywhere added where the platform has others.
QList<QKeySequence> keysFor(QKeySequence::StandardKey standard, const QList<QKeySequence>& promised)
{
    // For example, if the platform binds only F5 to Refresh, Ctrl+R is appended. A key the
    // platform already has is not added twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    for (const QKeySequence& key : promised)
        if (!keys.contains(key))
            keys.append(key);
    return keys;
}

QString keyNames(const QList<QKeySequence>& keys)
{
    QStringList names;
    for (const QKeySequence& key : keys)
        names.append(key.toString(QKeySequence::NativeText));
    // Two sequences that show under the same native name are named only once.
    names.removeDuplicates();
    return names.join(QStringLiteral(", "));
}

QAction* windowAction(QWidget& window, const QString& text, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, &window);
    action->setShortcuts(keys);
    // WindowShortcut lets the key fire wherever the focus is inside this window.
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

} // namespace

KeyActions::KeyActions(Parts parts)
    : QObject(parts.Window), m_parts(std::move(parts))
{
    setupWindowKeys();
    setupListKeys();
}

void KeyActions::setupWindowKeys()
{
    QWidget& window = *m_parts.Window;
    Refresh = windowAction(window, QStringLiteral("更新"), keysFor(QKeySequence::Refresh, {Qt::Key_F5, Qt::CTRL | Qt::Key_R}));
    // The window is the connection's context, so the handler is dropped when the window goes.
    connect(Refresh, &QAction::triggered, &window, m_parts.Refresh);
    m_parts.RefreshButton->setAccessibleDescription(keyNames(Refresh->shortcuts()));

    Find = windowAction(window, QStringLiteral("検索"), keysFor(QKeySequence::Find, {Qt::CTRL | Qt::Key_F}));
    connect(Find, &QAction::triggered, &window, [this] {
        m_parts.Pages->setCurrentWidget(m_parts.OnlinePage);
        m_parts.Find->Open();
    });
    // Escape is named in the description but is not one of the action's shortcuts.
    m_parts.Find->Edit->setAccessibleDescription(keyNames(Find->shortcuts() + QList<QKeySequence>{Qt::Key_Escape}));

    // A shifted Tab comes as Backtab from some keyboards and as Tab from others.
    NextPage = windowAction(window, QStringLiteral("次のページ"), keysFor(QKeySequence::NextChild, {Qt::CTRL | Qt::Key_Tab}));
    PreviousPage = windowAction(window, QStringLiteral("前のページ"),
                                keysFor(QKeySequence::PreviousChild, {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab}));
    connect(NextPage, &QAction::triggered, &window, [this] { movePage(1); });
    connect(PreviousPage, &QAction::triggered, &window, [this] { movePage(-1); });
    // Only the two Ctrl+Tab forms are named, not Backtab or the platform's other bindings.
    m_parts.Pages->setAccessibleDescription(keyNames({Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Tab}));

    // The line edit reports Enter once any inline completion is taken in,
    // so the text refreshed is the text shown.
    connect(m_parts.Address->lineEdit(), &QLineEdit::returnPressed, &window, m_parts.Refresh);
    m_parts.Address->setAccessibleDescription(keyNames({Qt::Key_Return}));
}

void KeyActions::setupListKeys()
{
    const QList<QList<QKeySequence>> keys = {
        {Qt::CTRL | Qt::Key_1},
        {Qt::CTRL | Qt::Key_2},
        {Qt::CTRL | Qt::Key_3},
        {Qt::CTRL | Qt::Key_4},
        keysFor(QKeySequence::Copy, {Qt::CTRL | Qt::Key_C}),
        {Qt::Key_Return, Qt::Key_Enter},
    };
    qx::TListView* list = m_parts.List;
    QList<QKeySequence> all;
    // Keys are paired with items by position, and the loop stops at the shorter list. With five
    // items, the Return and Enter set goes unbound.
    for (qsizetype i = 0; i < keys.size() && i < m_parts.ListItems.size(); ++i) {
        QAction* item = m_parts.ListItems[i];
        item->setShortcuts(keys[i]);
        item->setShortcutContext(Qt::WidgetShortcut);
        // Added to the list so that the WidgetShortcut context refers to the list.
        list->addAction(item);
        all += keys[i];
    }
    FaceMenu = new QAction(QStringLiteral("顔メニュー"), list);
    FaceMenu->setShortcuts({Qt::Key_Menu, Qt::SHIFT | Qt::Key_F10});
    FaceMenu->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(FaceMenu);
    connect(FaceMenu, &QAction::triggered, list, [list] { list->PopupAtSelected(); });
    // The description names the item keys in item order, then Menu and Shift+F10.
    list->setAccessibleDescription(keyNames(all + FaceMenu->shortcuts()));
}

void KeyActions::movePage(int step)
{
    const int count = m_parts.Pages->count();
    // Adding count before the modulo keeps the result non-negative. With 3 pages at index 0 and
    // step -1, (0 - 1 + 3) % 3 = 2, the last page.
    if (count > 0)
        m_parts.Pages->setCurrentIndex((m_parts.Pages->currentIndex() + step + count) % count);
}
