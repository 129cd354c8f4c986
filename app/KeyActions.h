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

#include <QObject>

class FindBox;
class QAction;
class TWebPhoneForm;

class KeyActions : public QObject {
    Q_OBJECT
public:
    KeyActions(TWebPhoneForm& form, FindBox& find);

    QAction* Refresh = nullptr;
    QAction* Find = nullptr;
    QAction* NextPage = nullptr;
    QAction* PreviousPage = nullptr;
    QAction* FaceMenu = nullptr;

private:
    void setupWindowKeys(TWebPhoneForm& form, FindBox& find);
    void setupListKeys(TWebPhoneForm& form);
    void movePage(TWebPhoneForm& form, int step);
};
