#include "HistoryPage.h"

#include "AnsiText.h"
#include "Cp932.h"
#include "FolderPresence.h"
#include "MemberFaces.h"
#include "Pictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QVBoxLayout>
#include <filesystem>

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
    layout->addWidget(ShowEveryone);

    List = new qx::TListView(this);
    List->setObjectName(QStringLiteral("LVHistory"));
    List->setAccessibleName(tr("履歴"));
    List->Model().SetColumns({{tr("番号"), 120, 0}, {tr("最終確認"), 200, 0}, {tr("よく来る時間"), 90, 0}, {tr("プロフィール"), 200, 0}});
    for (int c = 0; c < 4; ++c)
        List->header()->resizeSection(c, List->Columns()[std::size_t(c)].Width);
    std::vector<QIcon> small;
    for (int i = 0; i < 4; ++i)
        small.push_back(SmallImage(i));
    List->Model().SetImages(std::move(small), {});
    List->OnSelectItem = [this](int row, bool on) { selected(on ? row : -1); };
    List->OnColumnClick = [this](int column) {
        m_order = m_order.Clicked(column);
        Refresh();
    };
    layout->addWidget(List, 1);
    buildMenu();

    Map = new HeatMap(this);
    layout->addWidget(Map);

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
    Aging->setInterval(std::chrono::minutes(1));
    connect(Aging, &QTimer::timeout, this, [this] { Refresh(); });
    // Hidden, the page waits for its show: a watch records a fill every few
    // minutes, and the list of every tagged member is not rebuilt unseen.
    connect(&m_history, &HistoryService::Changed, this, [this] {
        if (isVisible())
            Refresh();
    });
}

void HistoryPage::buildMenu()
{
    Menu = new QMenu(this);
    Menu->setObjectName(QStringLiteral("HistoryMenu"));
    const QString faceNames[] = {tr("普通"), tr("友好"), tr("敵対"), tr("嫌悪")};
    for (int face = FaceOrdinary; face < FaceCount; ++face)
        connect(Menu->addAction(SmallImage(face), faceNames[face]), &QAction::triggered, this, [this, face] { setFace(face); });
    Menu->addSeparator();
    connect(Menu->addAction(tr("番号をコピー")), &QAction::triggered, this, [this] {
        if (const qx::ListItem* item = List->SelectedItem())
            QGuiApplication::clipboard()->setText(qx::ToUnicode(item->Caption));
    });
    List->SetPopupMenu(Menu);
}

void HistoryPage::showEvent(QShowEvent* event)
{
    Refresh();
    Aging->start();
    QWidget::showEvent(event);
}

void HistoryPage::hideEvent(QHideEvent* event)
{
    Aging->stop();
    QWidget::hideEvent(event);
}

void HistoryPage::Refresh()
{
    m_shown = m_history.SharedData();
    const QString fault = m_history.FaultText();
    Notice->setText(fault);
    Notice->setVisible(!fault.isEmpty());
    const QString watcher = qx::ToUnicode(history::WatcherText(m_shown->Watcher, watcherScene()));
    WatcherNotice->setText(watcher);
    WatcherNotice->setVisible(!watcher.isEmpty());

    const qx::ListItem* selectedItem = List->SelectedItem();
    const std::string keep = selectedItem ? qx::AnsiFoldCase(selectedItem->Caption) : std::string();
    m_rows = history::HistoryRows(*m_shown, m_faces, m_profiles, ShowEveryone->isChecked(), m_order);
    std::vector<qx::ListItem> items;
    items.reserve(m_rows.size());
    int reselect = -1;
    const history::Seconds now = m_history.Now();
    for (const history::PageRow& row : m_rows) {
        if (!keep.empty() && qx::AnsiFoldCase(row.Number) == keep)
            reselect = int(items.size());
        items.push_back(history::HistoryItem(row, now));
    }
    List->Model().ResetItems(std::move(items));
    if (reselect >= 0)
        List->SetSelected(reselect);
    selected(List->Selected());
}

history::WatcherScene HistoryPage::watcherScene() const
{
    history::WatcherScene scene;
    scene.Asked = WatchAsked && WatchAsked();
    // The history file lies in the files folder, on which a watcher holds its lock.
    if (!scene.Asked && m_shown->Watcher.Known())
        scene.Running = WatcherLock::Taken(std::filesystem::path(m_history.State().Path).parent_path().string());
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
    Map->SetMember(shown.Number, shown.Member ? data.CellsOf(*shown.Member) : data.CellsOf(MemberHistory{}));
}

void HistoryPage::setFace(int face)
{
    const qx::ListItem* item = List->SelectedItem();
    if (!item)
        return;
    const std::string number = item->Caption;
    SetMemberFace(m_faces, number, face);
    Refresh();
    emit FaceChanged(number, face);
}
