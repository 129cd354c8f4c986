#include "ListView.h"

#include "Cp932.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIconEngine>
#include <QStyleOptionHeader>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace qx {

ListItemsModel::ListItemsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int ListItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

int ListItemsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ListItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_items.size())
        return {};
    const ListItem& item = m_items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // A row is one line high: line breaks inside a text show as blanks.
        QString text = ToUnicode(item.Text(index.column()));
        for (QChar& c : text)
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                c = QLatin1Char(' ');
        return text;
    }
    case Qt::ToolTipRole: {
        QString tip = ToolTipOf ? ToolTipOf(item, index.column()) : QString();
        if (tip.isEmpty())
            tip = ToUnicode(item.Text(index.column()));
        // Shown as it is, never as markup.
        return Qt::mightBeRichText(tip) ? QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>") : tip;
    }
    case Qt::DecorationRole:
        if (index.column() == 0)
            return rowDecoration(item);
        return {};
    default:
        return {};
    }
}

QVariant ListItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || static_cast<std::size_t>(section) >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_columns[static_cast<std::size_t>(section)].Caption;
    return {};
}

void ListItemsModel::SetColumns(std::vector<ListColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

void ListItemsModel::SetImages(std::vector<QIcon> smallImages, std::vector<QIcon> stateImages)
{
    m_smallImages = std::move(smallImages);
    m_stateImages = std::move(stateImages);
    m_decorations.assign((m_stateImages.size() + 1) * (m_smallImages.size() + 1), QIcon());
}

void ListItemsModel::ResetItems(std::vector<ListItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void ListItemsModel::RowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void ListItemsModel::CustomSort(Compare compare, int data)
{
    // The rows' numbers are sorted, not the rows, so that each row moves once.
    std::vector<std::uint32_t> order(m_items.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return compare(m_items[a], m_items[b], data) < 0; });
    applyOrder(order);
}

void ListItemsModel::applyOrder(const std::vector<std::uint32_t>& order)
{
    emit layoutAboutToBeChanged();
    std::vector<ListItem> sorted;
    sorted.reserve(m_items.size());
    for (const std::uint32_t row : order)
        sorted.push_back(std::move(m_items[row]));
    m_items = std::move(sorted);
    emit layoutChanged();
}

namespace {

// An icon of a known size made when it is first painted or asked for a
// picture, not when it is handed out or measured: a view that only measures
// its rows before the window's first frame draws none of them.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(QSize size, std::function<QIcon()> make)
        : m_size(size)
        , m_made(std::make_shared<Made>(Made{std::move(make), {}}))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override { return icon().pixmap(size, 1.0, mode, state); }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return m_size.width() > size.width() || m_size.height() > size.height() ? m_size.scaled(size, Qt::KeepAspectRatio) : m_size;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return icon().availableSizes(mode, state); }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("QuorrixDeferredIcon"); }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    // Shared by the copies, so that the icon is made once.
    struct Made {
        std::function<QIcon()> Make;
        QIcon Icon;
    };

    const QIcon& icon()
    {
        if (m_made->Make)
            m_made->Icon = std::exchange(m_made->Make, nullptr)();
        return m_made->Icon;
    }

    QSize m_size;
    std::shared_ptr<Made> m_made;
};

// The headings of a list, whose height is that of their text in the font
// they are drawn in. Qt measures headings in bold, for ones drawn bold
// while their column is selected; these lists never draw one bold, and
// measuring in bold loaded a bold font before the window's first frame.
// A heading's own width hint, for sizing a column to its contents, stays
// Qt's.
class ListHeader : public QHeaderView {
public:
    explicit ListHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
    }

    QSize sizeHint() const override
    {
        if (highlightSections() || !model())
            return QHeaderView::sizeHint();
        ensurePolished();
        QSize hint(0, 0);
        for (int section = 0; section < count(); ++section) {
            if (isSectionHidden(section))
                continue;
            QStyleOptionHeader option;
            initStyleOption(&option);
            option.section = section;
            option.text = model()->headerData(section, orientation(), Qt::DisplayRole).toString();
            hint = hint.expandedTo(style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this));
        }
        return hint;
    }
};

} // namespace

QIcon ListItemsModel::rowDecoration(const ListItem& item) const
{
    // A row shows its state picture and its small picture side by side. An
    // index outside the lists leaves that place blank.
    auto slot = [](int index, std::size_t count) {
        return index >= 0 && static_cast<std::size_t>(index) < count ? static_cast<std::size_t>(index) + 1 : 0;
    };
    const std::size_t state = slot(item.StateIndex, m_stateImages.size());
    const std::size_t small = slot(item.ImageIndex, m_smallImages.size());
    const std::size_t key = state * (m_smallImages.size() + 1) + small;
    if (key >= m_decorations.size())
        return {};
    QIcon& icon = m_decorations[key];
    if (icon.isNull()) {
        const QIcon left = state ? m_stateImages[state - 1] : QIcon();
        const QIcon right = small ? m_smallImages[small - 1] : QIcon();
        icon = QIcon(new DeferredIcon(QSize(32, 16), [left, right] {
            QIcon both;
            for (const qreal scale : {1.0, 2.0}) {
                QPixmap pixmap(QSize(32, 16) * scale);
                pixmap.setDevicePixelRatio(scale);
                pixmap.fill(Qt::transparent);
                QPainter painter(&pixmap);
                left.paint(&painter, QRect(0, 0, 16, 16));
                right.paint(&painter, QRect(16, 0, 16, 16));
                painter.end();
                both.addPixmap(pixmap);
            }
            return both;
        }));
    }
    return icon;
}

TListView::TListView(QWidget* parent)
    : QTreeView(parent)
    , m_model(new ListItemsModel(this))
{
    setHeader(new ListHeader(this));
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(32, 16));
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (OnColumnClick)
            OnColumnClick(column);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TListView::selectionChangedTo);
    // A rebuild drops the selection without a selection signal; report it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_resetDropsRow = Selected(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_hidden.clear(); // the view forgets hidden rows with the old ones
        const int row = std::exchange(m_resetDropsRow, -1);
        if (row >= 0 && OnSelectItem)
            OnSelectItem(row, false);
    });
}

int TListView::Selected() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListView::SetSelected(int row)
{
    if (row < 0 || row >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<int> TListView::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TListView::Current() const
{
    const QModelIndex index = selectionModel()->currentIndex();
    return index.isValid() ? index.row() : -1;
}

void TListView::SetSelectedRows(const std::vector<int>& rows, int current)
{
    QItemSelection selection;
    for (const int row : rows) {
        if (row >= 0 && row < Count())
            selection.select(m_model->index(row, 0), m_model->index(row, 0));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (current >= 0 && current < Count())
        selectionModel()->setCurrentIndex(m_model->index(current, 0), QItemSelectionModel::NoUpdate);
}

ListItem* TListView::SelectedItem()
{
    const int row = Selected();
    return row < 0 ? nullptr : &m_model->Items()[static_cast<std::size_t>(row)];
}

void TListView::PopupAtSelected()
{
    const int row = Selected();
    if (!m_popupMenu || row < 0)
        return;
    scrollTo(m_model->index(row, 0));
    const QRect rect = visualRect(m_model->index(row, 0));
    m_popupMenu->exec(viewport()->mapToGlobal(QPoint(rect.left() + 16, rect.bottom())));
}

void TListView::SetRowsShown(const std::vector<char>& shown)
{
    const auto count = static_cast<std::size_t>(Count());
    m_hidden.resize(count, 0);
    for (std::size_t row = 0; row < count; ++row) {
        const char hide = row < shown.size() && !shown[row];
        if (hide != m_hidden[row]) {
            setRowHidden(static_cast<int>(row), QModelIndex(), hide);
            m_hidden[row] = hide;
        }
    }
    const int selected = Selected();
    if (selected >= 0 && m_hidden[static_cast<std::size_t>(selected)]) {
        selectionModel()->clearCurrentIndex();
        SetSelected(-1);
    }
}

int TListView::ShownCount() const
{
    return Count() - static_cast<int>(std::count(m_hidden.begin(), m_hidden.end(), 1));
}

void TListView::ResetItemsKeepingView(std::vector<ListItem> items)
{
    const ListItem* selected = SelectedItem();
    const std::optional<std::string> caption = selected ? std::optional(selected->Caption) : std::nullopt;
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    m_model->ResetItems(std::move(items));
    if (caption) {
        const auto found = std::find_if(Items().begin(), Items().end(), [&](const ListItem& item) { return item.Caption == *caption; });
        // A hidden row is not selected again.
        if (found != Items().end() && !isRowHidden(static_cast<int>(found - Items().begin()), QModelIndex()))
            SetSelected(static_cast<int>(found - Items().begin()));
    }
    // Selecting scrolls to the row, and the scroll bars take the new rows'
    // extent only at the next layout, which would cut a position back: lay
    // out now, then scroll back.
    doItemsLayout();
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

void TListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu keys are shortcuts of the window, which open the menu at the
    // selected row; the platform's own event for them would open it twice.
    if (event->reason() != QContextMenuEvent::Keyboard && m_popupMenu)
        m_popupMenu->exec(event->globalPos());
    event->accept();
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick();
}

void TListView::selectionChangedTo(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (!OnSelectItem)
        return;
    for (const QModelIndex& index : deselected.indexes())
        if (index.column() == 0)
            OnSelectItem(index.row(), false);
    for (const QModelIndex& index : selected.indexes())
        if (index.column() == 0)
            OnSelectItem(index.row(), true);
}

} // namespace qx
