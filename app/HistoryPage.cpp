/*
 * Builds the History page and rebuilds its list in Refresh. Refresh takes a shared snapshot from
 * the HistoryService and turns it into PageRows through HistoryRows, using the faces, profiles,
 * the everyone box and the column order. It then fills the list and carries the selection across
 * by number, matched without regard to case. Every selection change feeds both views: the heat map
 * gets one row through selected, and DayStays gets every selected row. Refresh is called on show,
 * by the one-minute Aging timer, by the everyone box, by column clicks, after face changes and,
 * only while the page is visible, on the service's Changed signal.
 */
#include "HistoryPage.h"

#include "AnsiText.h"
#include "Cp932.h"
#include "FolderPresence.h"
#include "MemberFaces.h"
#include "Pictures.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <unordered_set>

using namespace history;

HistoryPage::HistoryPage(HistoryService& history, MemberStore& faces, const MemberStore& profiles, QWidget* parent)
    : QWidget(parent), m_history(history), m_faces(faces), m_profiles(profiles)
{
    setObjectName(QStringLiteral("HistoryPage"));
    build();
}

void HistoryPage::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    ShowEveryone = new QCheckBox(tr("すべての人を表示"), this);
    ShowEveryone->setObjectName(QStringLiteral("ShowEveryone"));
    ShowEveryone->setAccessibleName(ShowEveryone->text());
    connect(ShowEveryone, &QCheckBox::toggled, this, [this] { Refresh(); });
    auto* top = new QHBoxLayout;
    top->addWidget(ShowEveryone);
    top->addStretch(1);
    ExportButton = new QPushButton(tr("書き出す…"), this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    ExportButton->setAccessibleName(ExportButton->text());
    top->addWidget(ExportButton);
    layout->addLayout(top);
    Export = new HistoryExport(this);
    // The members are taken from m_rows at click time, so the file follows what the list shows
    // then, with the everyone box and order applied.
    connect(ExportButton, &QPushButton::clicked, this, [this] { Export->Ask(m_history.State().Path, listedMembers()); });
    // The button stays disabled while an export runs. Finished carries the outcome, which is
    // ignored here, so any outcome enables the button again.
    connect(Export, &HistoryExport::Started, this, [this] { ExportButton->setEnabled(false); });
    connect(Export, &HistoryExport::Finished, this, [this] { ExportButton->setEnabled(true); });

    List = new qx::TListView(this);
    List->setObjectName(QStringLiteral("LVHistory"));
    List->setAccessibleName(tr("履歴"));
    // The loop below copies each of these four widths to its header section, so it must cover
    // exactly as many columns as are set here.
    List->Model().SetColumns({{tr("番号"), 120, 0}, {tr("最終確認"), 200, 0}, {tr("よく来る時間"), 90, 0}, {tr("プロフィール"), 200, 0}});
    for (int c = 0; c < 4; ++c)
        List->header()->resizeSection(c, List->Columns()[std::size_t(c)].Width);
    std::vector<QIcon> small;
    // One small icon for each face, 0 to 3; these are the same images the face menu shows.
    for (int i = 0; i < 4; ++i)
        small.push_back(SmallImage(i));
    List->Model().SetImages(std::move(small), {});
    // Ctrl and Shift with a click select several; the current row is the
    // one last clicked.
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Both signals are needed: clicking a row that is already selected moves the current row
    // without changing the selection, and the heat map follows the current row.
    connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { selectionChanged(); });
    // Clicked gives the new order for the clicked column; the rebuild keeps the selection by
    // number.
    List->OnColumnClick = [this](int column) {
        m_order = m_order.Clicked(column);
        Refresh();
    };
    layout->addWidget(List, 1);
    // buildMenu attaches the menu to List, so List must exist first.
    buildMenu();

    // The resulting layout order, top to bottom, is the top row, the list, the view buttons and
    // views, then the two notices.
    buildViews(layout);

    Notice = new QLabel(this);
    Notice->setObjectName(QStringLiteral("HistoryNotice"));
    Notice->setTextFormat(Qt::PlainText);
    Notice->setWordWrap(true);
    Notice->hide();
    layout->addWidget(Notice);

    WatcherNotice = new QLabel(this);
    WatcherNotice->setObjectName(QStringLiteral("WatcherNotice"));
    WatcherNotice->setTextFormat(Qt::PlainText);
    WatcherNotice->setWordWrap(true);
    WatcherNotice->hide();
    layout->addWidget(WatcherNotice);

    Aging = new QTimer(this);
    // Started in showEvent and stopped in hideEvent, so a hidden page never ticks.
    Aging->setInterval(std::chrono::minutes(1));
    connect(Aging, &QTimer::timeout, this, [this] { Refresh(); });
    // Hidden, the page waits for its show: a watch records a fill every few
    // minutes, and the list of every tagged member is not rebuilt unseen.
    connect(&m_history, &HistoryService::Changed, this, [this] {
        if (isVisible())
            Refresh();
    });
}

void HistoryPage::buildViews(QVBoxLayout* layout)
{
    auto* choice = new QHBoxLayout;
    ByWeekday = new QPushButton(tr("曜日ごと"), this);
    ByWeekday->setObjectName(QStringLiteral("ByWeekday"));
    ByDay = new QPushButton(tr("日ごと"), this);
    ByDay->setObjectName(QStringLiteral("ByDay"));
    auto* group = new QButtonGroup(this);
    for (QPushButton* button : {ByWeekday, ByDay}) {
        button->setCheckable(true);
        button->setAccessibleName(button->text());
        group->addButton(button);
        choice->addWidget(button);
    }
    choice->addStretch(1);
    layout->addLayout(choice);

    Views = new QStackedWidget(this);
    Views->setObjectName(QStringLiteral("HistoryViews"));
    Map = new HeatMap(Views);
    Days = new DayStaysView(Views);
    Views->addWidget(Map);
    Views->addWidget(Days);
    layout->addWidget(Views);
    // Created before the view connections below, whose SetShown calls, like showEvent's, rely on
    // m_days existing.
    m_days = new DayStays(m_history, *Days, this);
    // Setting the check state in code does not emit clicked. Views stays on Map, the first page
    // added and already current.
    ByWeekday->setChecked(true);
    connect(ByWeekday, &QPushButton::clicked, this, [this] { Views->setCurrentWidget(Map); });
    connect(ByDay, &QPushButton::clicked, this, [this] { Views->setCurrentWidget(Days); });
    // Also when the view is set from the remembered settings. The view not
    // shown takes no room: the heat map keeps its height, the list the rest.
    Days->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(Views, &QStackedWidget::currentChanged, this, [this] {
        const bool days = Views->currentWidget() == Days;
        (days ? ByDay : ByWeekday)->setChecked(true);
        Map->setSizePolicy(days ? QSizePolicy::Ignored : QSizePolicy::Preferred, days ? QSizePolicy::Ignored : QSizePolicy::Preferred);
        Days->setSizePolicy(days ? QSizePolicy::Preferred : QSizePolicy::Ignored, days ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        // DayStays runs only while its view is current and the page is visible, so switching views
        // on a hidden page does not start it.
        m_days->SetShown(days && isVisible());
    });
}

void HistoryPage::buildMenu()
{
    Menu = new QMenu(this);
    Menu->setObjectName(QStringLiteral("HistoryMenu"));
    // The faces are used directly as indexes into these four names and into SmallImage, so each
    // face value must be from 0 to 3.
    const QString faceNames[] = {tr("普通"), tr("友好"), tr("敵対"), tr("嫌悪")};
    for (int face = FaceOrdinary; face < FaceCount; ++face)
        connect(Menu->addAction(SmallImage(face), faceNames[face]), &QAction::triggered, this, [this, face] { setFace(face); });
    Menu->addSeparator();
    connect(Menu->addAction(tr("番号をコピー")), &QAction::triggered, this, [this] {
        QStringList numbers;
        // The numbers are joined one per line in selection order. With no row selected, the
        // clipboard is left as it was.
        for (const std::string& number : selectedNumbers())
            numbers << qx::ToUnicode(number);
        if (!numbers.isEmpty())
            QGuiApplication::clipboard()->setText(numbers.join(QLatin1Char('\n')));
    });
    List->SetPopupMenu(Menu);
}

void HistoryPage::showEvent(QShowEvent* event)
{
    // The page refreshes first because Changed signals were skipped while it was hidden.
    Refresh();
    Aging->start();
    m_days->SetShown(Views->currentWidget() == Days);
    QWidget::showEvent(event);
}

void HistoryPage::hideEvent(QHideEvent* event)
{
    Aging->stop();
    m_days->SetShown(false);
    QWidget::hideEvent(event);
}

void HistoryPage::Refresh()
{
    // m_shown is replaced first, because the rows built below come from it. The previous snapshot
    // is released once nothing else shares it.
    m_shown = m_history.SharedData();
    const QString fault = m_history.FaultText();
    Notice->setText(fault);
    Notice->setVisible(!fault.isEmpty());
    // An empty text hides the label, as the empty fault text does for the notice above.
    const QString watcher = qx::ToUnicode(history::WatcherText(m_shown->Watcher, watcherScene()));
    WatcherNotice->setText(watcher);
    WatcherNotice->setVisible(!watcher.isEmpty());

    // The selection is kept by folded number rather than row index, because a new fill may
    // reorder, add or drop rows.
    std::unordered_set<std::string> keep;
    for (const std::string& number : selectedNumbers())
        keep.insert(qx::AnsiFoldCase(number));
    const int current = List->Current();
    // The current caption is read before ResetItems replaces the items; it is empty when no row is
    // current.
    const std::string keepCurrent = current >= 0 ? qx::AnsiFoldCase(List->Items()[std::size_t(current)].Caption) : std::string();
    m_rows = history::HistoryRows(*m_shown, m_faces, m_profiles, ShowEveryone->isChecked(), m_order);
    std::vector<qx::ListItem> items;
    items.reserve(m_rows.size());
    std::vector<int> reselect;
    int recurrent = -1;
    const history::Seconds now = m_history.Now();
    for (const history::PageRow& row : m_rows) {
        // Rows are folded and compared only when something was selected or current.
        if (!keep.empty() || !keepCurrent.empty()) {
            const std::string key = qx::AnsiFoldCase(row.Number);
            if (keep.contains(key))
                reselect.push_back(int(items.size()));
            if (key == keepCurrent)
                recurrent = int(items.size());
        }
        items.push_back(history::HistoryItem(row, now));
    }
    List->Model().ResetItems(std::move(items));
    // Numbers no longer listed are not selected again; recurrent stays -1 when the current number
    // has gone.
    List->SetSelectedRows(reselect, recurrent);
    // Called directly so that both views take their data from the new snapshot even when the
    // selected numbers are unchanged.
    selectionChanged();
    m_days->Follow();
}

std::vector<history::ExportMember> HistoryPage::listedMembers() const
{
    std::vector<history::ExportMember> members;
    members.reserve(m_rows.size());
    // One entry per listed row, in list order, each with the face the row shows.
    for (const history::PageRow& row : m_rows)
        members.push_back({row.Number, row.Face});
    return members;
}

std::vector<std::string> HistoryPage::selectedNumbers() const
{
    std::vector<std::string> numbers;
    for (const int row : List->SelectedRows())
        numbers.push_back(List->Model().Items()[std::size_t(row)].Caption);
    return numbers;
}

// 曜日ごと shows the current row, or the first selected when the current
// one is not; 日ごと every selected row.
void HistoryPage::selectionChanged()
{
    const std::vector<int> rows = List->SelectedRows();
    int shown = List->Current();
    // When the current row is not selected, for example after a Ctrl-click deselected it, the
    // first selected row is used instead. With nothing selected, -1 clears the map.
    if (std::find(rows.begin(), rows.end(), shown) == rows.end())
        shown = rows.empty() ? -1 : rows.front();
    selected(shown);
    std::vector<DayStays::Member> members;
    for (const int row : rows) {
        // Selected rows outside m_rows are skipped.
        if (std::size_t(row) < m_rows.size())
            members.push_back({m_rows[std::size_t(row)].Number, m_rows[std::size_t(row)].Face});
    }
    m_days->SetMembers(std::move(members));
}

history::WatcherScene HistoryPage::watcherScene() const
{
    history::WatcherScene scene;
    scene.Asked = WatchAsked && WatchAsked();
    // The history file lies in the files folder, on which a watcher holds its lock.
    if (!scene.Asked && m_shown->Watcher.Known())
        scene.Running = WatcherLock::Taken(std::filesystem::path(m_history.State().Path).parent_path().string());
    // Running is set above only when the watch was not asked for and the snapshot knows a watcher;
    // otherwise it keeps WatcherScene's initial value.
    scene.Refreshed = m_history.Refreshed();
    scene.KnownAtRefresh = m_history.WatcherAtRefresh();
    return scene;
}

void HistoryPage::selected(int row)
{
    if (row < 0 || std::size_t(row) >= m_rows.size()) {
        Map->Clear();
        return;
    }
    const history::PageRow& shown = m_rows[std::size_t(row)];
    const Snapshot& data = *m_shown;
    // A row without a Member still shows its number, using the cells of an empty history.
    Map->SetMember(shown.Number, shown.Member ? data.CellsOf(*shown.Member) : data.CellsOf(MemberHistory{}));
}

void HistoryPage::setFace(int face)
{
    // The numbers are taken before Refresh rebuilds the list and its selection.
    const std::vector<std::string> numbers = selectedNumbers();
    for (const std::string& number : numbers)
        SetMemberFace(m_faces, number, face);
    // With no row selected nothing was changed, so there is no refresh and no signal.
    if (numbers.empty())
        return;
    Refresh();
    // One signal per number, sent after the refresh so the page already shows the new face.
    for (const std::string& number : numbers)
        emit FaceChanged(number, face);
}
