/*
 * Filters the list as the user types. narrow passes the text to m_finder.Match over the list's
 * items and shows the result with a count. The finder is prepared on Open, and again through the
 * single-shot m_prepare timer when the model's rows are replaced. dataChanged tells the finder
 * which rows to refresh.
 */
#include "FindBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>

FindBox::FindBox(qx::TListView* list, QWidget* parent)
    : QWidget(parent)
    , m_list(list)
{
    setObjectName(QStringLiteral("FindBox"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("検索"), this);
    layout->addWidget(caption);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("FindEdit"));
    Edit->setAccessibleName(QStringLiteral("検索"));
    Edit->setAccessibleDescription(QStringLiteral("Ctrl+F, Esc"));
    // Lifts QLineEdit's default length limit, so a long search is never cut off.
    Edit->setMaxLength(std::numeric_limits<int>::max());
    caption->setBuddy(Edit);
    layout->addWidget(Edit, 1);
    Count = new QLabel(this);
    Count->setObjectName(QStringLiteral("FindCount"));
    Count->setMinimumWidth(Count->fontMetrics().horizontalAdvance(QStringLiteral("0000 件 / 0000 件")));
    layout->addWidget(Count);
    hide();

    connect(Edit, &QLineEdit::textChanged, this, [this] { narrow(); });
    m_prepare.setSingleShot(true);
    // No interval is set, so the timer fires at zero, once control returns to the event loop.
    connect(&m_prepare, &QTimer::timeout, this, [this] { m_finder.Prepare(m_list->Items()); });
    // A fill or a sort puts other rows in place of the folded ones; a
    // profile fetched or a face chosen changes one row.
    auto rowsReplaced = [this] {
        // Prepared state for the old rows is dropped before narrowing again.
        m_finder.Forget();
        narrow();
        if (isVisible() && Edit->text().isEmpty())
            m_prepare.start();
    };
    connect(&list->Model(), &QAbstractItemModel::modelReset, this, rowsReplaced);
    connect(&list->Model(), &QAbstractItemModel::layoutChanged, this, rowsReplaced);
    connect(&list->Model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        // Only the changed range is handed on, so the finder need not be prepared again for one
        // row.
        m_finder.RowsChanged(first.row(), last.row());
        narrow();
    });
}

void FindBox::Open()
{
    m_finder.Prepare(m_list->Items());
    show();
    Edit->setFocus(Qt::ShortcutFocusReason);
    Edit->selectAll();
}

void FindBox::Close()
{
    // Clearing the text fires textChanged, and with it narrow, so the list gets the empty-text
    // state back before the box hides.
    Edit->clear();
    m_prepare.stop();
    hide();
    m_list->setFocus(Qt::OtherFocusReason);
}

void FindBox::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape closes; other keys and Escape with modifiers go to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        Close();
    else
        QWidget::keyPressEvent(event);
}

void FindBox::narrow()
{
    if (Edit->text().isEmpty()) {
        // An empty search hands the list an empty set and clears the count.
        m_list->SetRowsShown({});
        Count->clear();
        return;
    }
    m_list->SetRowsShown(m_finder.Match(m_list->Items(), Edit->text()));
    Count->setText(QStringLiteral("%1 件 / %2 件").arg(m_list->ShownCount()).arg(m_list->Count()));
}
