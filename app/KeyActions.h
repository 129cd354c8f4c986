#pragma once
// The main window's keys, beside its buttons, menu and mouse, which stay as
// they are:
// - anywhere in the window, F5 and Ctrl+R refresh as the refresh button does,
//   Ctrl+F opens the find box, Ctrl+Tab and Ctrl+Shift+Tab move between the
//   pages;
// - in the address box, Enter refreshes with the text the box shows;
// - in the list, the face menu's items answer to keys of their own (Ctrl+1 to
//   Ctrl+4 the faces, Ctrl+C the number, Enter the profile), and the Menu key
//   and Shift+F10 open that menu at the selected row. Each does nothing while
//   no row is selected, as the items do.
// A box being typed in keeps its keys: the list's keys work only while the
// list has the focus, and the window's are keys that no box uses. Each
// control's accessible description names its keys.

#include <QList>
#include <QObject>
#include <functional>

class FindBox;
class QAction;
class QTabWidget;
class QWidget;

namespace qx {
class TComboBox;
class TListView;
} // namespace qx

class KeyActions : public QObject {
    Q_OBJECT
public:
    // What the keys act on.
    struct Parts {
        QWidget* Window;
        QWidget* RefreshButton;
        std::function<void()> Refresh; // the refresh button's handler
        QTabWidget* Pages;
        QWidget* OnlinePage;
        qx::TComboBox* Address;
        FindBox* Find;
        qx::TListView* List;
        // The face menu's items: the four faces, copy, the profile.
        QList<QAction*> ListItems;
    };

    explicit KeyActions(Parts parts);

    QAction* Refresh = nullptr;
    QAction* Find = nullptr;
    QAction* NextPage = nullptr;
    QAction* PreviousPage = nullptr;
    QAction* FaceMenu = nullptr;

private:
    void setupWindowKeys();
    void setupListKeys();
    void movePage(int step);

    Parts m_parts;
};
