#pragma once
// The find box above the member list: a line edit, hidden until asked for,
// that narrows the shown rows to those holding what is typed, at once and
// without a fetch. The narrowing holds through new fills, sorts and profile
// updates until Esc, which empties and hides the box and shows every row
// again. While it narrows, its count reads "N 件 / M 件" (shown of filled).

#include "ListView.h"
#include "RowFinder.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

class FindBox : public QWidget {
    Q_OBJECT
public:
    FindBox(qx::TListView* list, QWidget* parent);

    // Shows the box and puts the cursor in it with its text selected; the
    // rows' texts are folded then, before anything is typed.
    void Open();
    // Empties and hides the box, shows every row and gives the list the focus.
    void Close();

    QLineEdit* Edit = nullptr;
    QLabel* Count = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void narrow();

    qx::TListView* m_list;
    RowFinder m_finder;
    // Folds new rows once the window is idle while the box is open and
    // empty, so that the first key typed after a fill only searches.
    QTimer m_prepare;
};
