#include "KeyActions.h"

#include "FindBox.h"
#include "TWebPhoneForm.h"

#include <QAction>
#include <QLineEdit>

namespace {

// The platform's keys for a standard action, with the ones the program
// promises everywhere added where the platform has others.
QList<QKeySequence> keysFor(QKeySequence::StandardKey standard, const QList<QKeySequence>& promised)
{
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
    names.removeDuplicates();
    return names.join(QStringLiteral(", "));
}

QAction* windowAction(QWidget& window, const QString& text, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, &window);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

} // namespace

KeyActions::KeyActions(TWebPhoneForm& form, FindBox& find)
    : QObject(&form)
{
    setupWindowKeys(form, find);
    setupListKeys(form);
}

void KeyActions::setupWindowKeys(TWebPhoneForm& form, FindBox& find)
{
    Refresh = windowAction(form, QStringLiteral("更新"), keysFor(QKeySequence::Refresh, {Qt::Key_F5, Qt::CTRL | Qt::Key_R}));
    connect(Refresh, &QAction::triggered, &form, [&form] { form.Button1Click(); });
    form.ToolButton9->setAccessibleDescription(keyNames(Refresh->shortcuts()));

    Find = windowAction(form, QStringLiteral("検索"), keysFor(QKeySequence::Find, {Qt::CTRL | Qt::Key_F}));
    connect(Find, &QAction::triggered, &form, [&form, &find] {
        form.PageControl1->setCurrentWidget(form.TabSheet1);
        find.Open();
    });
    find.Edit->setAccessibleDescription(keyNames(Find->shortcuts() + QList<QKeySequence>{Qt::Key_Escape}));

    // A shifted Tab comes as Backtab from some keyboards and as Tab from others.
    NextPage = windowAction(form, QStringLiteral("次のページ"), keysFor(QKeySequence::NextChild, {Qt::CTRL | Qt::Key_Tab}));
    PreviousPage = windowAction(form, QStringLiteral("前のページ"),
                                keysFor(QKeySequence::PreviousChild, {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab}));
    connect(NextPage, &QAction::triggered, &form, [this, &form] { movePage(form, 1); });
    connect(PreviousPage, &QAction::triggered, &form, [this, &form] { movePage(form, -1); });
    form.PageControl1->setAccessibleDescription(keyNames({Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Tab}));

    // The line edit reports Enter once any inline completion is taken in,
    // so the text refreshed is the text shown.
    connect(form.AddrList->lineEdit(), &QLineEdit::returnPressed, &form, [&form] { form.Button1Click(); });
    form.AddrList->setAccessibleDescription(keyNames({Qt::Key_Return}));
}

void KeyActions::setupListKeys(TWebPhoneForm& form)
{
    const QList<std::pair<QAction*, QList<QKeySequence>>> items = {
        {form.N1, {Qt::CTRL | Qt::Key_1}},
        {form.N2, {Qt::CTRL | Qt::Key_2}},
        {form.N3, {Qt::CTRL | Qt::Key_3}},
        {form.N4, {Qt::CTRL | Qt::Key_4}},
        {form.N5, keysFor(QKeySequence::Copy, {Qt::CTRL | Qt::Key_C})},
        {form.N6, {Qt::Key_Return, Qt::Key_Enter}},
    };
    QList<QKeySequence> all;
    for (const auto& [item, keys] : items) {
        item->setShortcuts(keys);
        item->setShortcutContext(Qt::WidgetShortcut);
        form.LVOnline->addAction(item);
        all += keys;
    }
    FaceMenu = new QAction(QStringLiteral("顔メニュー"), form.LVOnline);
    FaceMenu->setShortcuts({Qt::Key_Menu, Qt::SHIFT | Qt::Key_F10});
    FaceMenu->setShortcutContext(Qt::WidgetShortcut);
    form.LVOnline->addAction(FaceMenu);
    connect(FaceMenu, &QAction::triggered, form.LVOnline, [&form] { form.LVOnline->PopupAtSelected(); });
    form.LVOnline->setAccessibleDescription(keyNames(all + FaceMenu->shortcuts()));
}

void KeyActions::movePage(TWebPhoneForm& form, int step)
{
    const int count = form.PageControl1->count();
    if (count > 0)
        form.PageControl1->setCurrentIndex((form.PageControl1->currentIndex() + step + count) % count);
}
