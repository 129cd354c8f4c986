#pragma once
// The report list stand-in: a list view whose rows hold byte strings (a
// caption and sub-items in code page 932, a small picture and a state
// picture). Texts are converted to Unicode only when a row is drawn, so what
// the program puts in is what it reads back, byte for byte.

#include "ListItem.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct ListColumn {
    QString Caption;
    int Width = 50;
    int Tag = 0;
};

class ListItemsModel : public QAbstractTableModel {
public:
    explicit ListItemsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::vector<ListColumn>& Columns() { return m_columns; }
    void SetColumns(std::vector<ListColumn> columns);
    void SetImages(std::vector<QIcon> smallImages, std::vector<QIcon> stateImages);

    std::vector<ListItem>& Items() { return m_items; }
    const std::vector<ListItem>& Items() const { return m_items; }
    // Replaces every row in one reset, so a rebuild never shows half a list.
    void ResetItems(std::vector<ListItem> items);
    void RowChanged(int row);
    // Reorders every row as compare orders them, data passed through to it:
    // negative when item1 is to come first. Rows that compare equal keep
    // their order.
    using Compare = int (*)(const ListItem& item1, const ListItem& item2, int data);
    void CustomSort(Compare compare, int data);

    // A cell's tool tip in place of its text, when it gives one.
    std::function<QString(const ListItem& item, int column)> ToolTipOf;

private:
    // Puts row order[i] at i, for every i.
    void applyOrder(const std::vector<std::uint32_t>& order);
    QIcon rowDecoration(const ListItem& item) const;

    std::vector<ListColumn> m_columns;
    std::vector<ListItem> m_items;
    std::vector<QIcon> m_smallImages;
    std::vector<QIcon> m_stateImages;
    mutable std::vector<QIcon> m_decorations; // state x small picture, drawn once
};

class TListView : public QTreeView {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);

    ListItemsModel& Model() { return *m_model; }
    std::vector<ListItem>& Items() { return m_model->Items(); }
    std::vector<ListColumn>& Columns() { return m_model->Columns(); }
    int Count() const { return static_cast<int>(m_model->Items().size()); }

    // Index of the selected row, or -1.
    int Selected() const;
    void SetSelected(int row);
    ListItem* SelectedItem();
    // Where several rows may be selected: the selected rows, in the list's
    // order, and the current row (the one last clicked), or -1.
    std::vector<int> SelectedRows() const;
    int Current() const;
    // Selects rows (the others no longer), then makes current the current
    // row, selected or not; rows out of range are left out.
    void SetSelectedRows(const std::vector<int>& rows, int current);

    // Replaces every row as the model's ResetItems does, but keeps the view:
    // the first row with the selected row's caption is selected again (none
    // when no row has it) and both scroll positions stay.
    void ResetItemsKeepingView(std::vector<ListItem> items);

    // The menu a right-click opens; none when null.
    void SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    QMenu* PopupMenu() const { return m_popupMenu; }
    // Opens the popup menu at the selected row, as a right-click on it
    // would; nothing without a menu or a selected row.
    void PopupAtSelected();

    // Shows row r when shown[r] is non-zero (or r is past the end of shown)
    // and hides it otherwise, until the rows are next replaced. A selected
    // row that is hidden is no longer selected.
    void SetRowsShown(const std::vector<char>& shown);
    // The number of rows not hidden.
    int ShownCount() const;

    std::function<void()> OnDblClick;
    std::function<void(int column)> OnColumnClick;
    std::function<void(int row, bool selected)> OnSelectItem;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void selectionChangedTo(const QItemSelection& selected, const QItemSelection& deselected);

    ListItemsModel* m_model;
    QPointer<QMenu> m_popupMenu;
    std::vector<char> m_hidden; // by row, as the view has been told
    int m_resetDropsRow = -1;
};

} // namespace qx
