#include "HistoryPage.h"

#include "AnsiText.h"
#include "Cp932.h"
#include "OnlineRows.h"
#include "Pictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <unordered_set>

using namespace history;

HistoryPage::HistoryPage(HistoryService& history, MemberStore& faces, const MemberStore& profiles, QWidget* parent,
                         Controls controls)
    : QWidget(parent), m_history(history), m_faces(faces), m_profiles(profiles)
{
    setObjectName(QStringLiteral("HistoryPage"));
    if (controls == Controls::Now)
        Build();
}

void HistoryPage::Build()
{
    if (List)
        return;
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
    List->OnColumnClick = [this](int column) { sortBy(column); };
    layout->addWidget(List, 1);

    Menu = new QMenu(this);
    Menu->setObjectName(QStringLiteral("HistoryMenu"));
    const QString faceNames[] = {tr("普通"), tr("友好"), tr("敵対"), tr("嫌悪")};
    for (int face = 0; face < 4; ++face)
        connect(Menu->addAction(SmallImage(face), faceNames[face]), &QAction::triggered, this, [this, face] { setFace(face); });
    Menu->addSeparator();
    connect(Menu->addAction(tr("番号をコピー")), &QAction::triggered, this, [this] {
        if (const qx::ListItem* item = List->SelectedItem())
            QGuiApplication::clipboard()->setText(qx::ToUnicode(item->Caption));
    });
    List->SetPopupMenu(Menu);

    Map = new HeatMap(this);
    layout->addWidget(Map);

    Notice = new QLabel(this);
    Notice->setObjectName(QStringLiteral("HistoryNotice"));
    Notice->setTextFormat(Qt::PlainText);
    Notice->setWordWrap(true);
    Notice->hide();
    layout->addWidget(Notice);

    // Made while the page shows, the controls show with it at once.
    if (isVisible()) {
        for (QWidget* control : std::initializer_list<QWidget*>{ShowEveryone, List, Map})
            control->show();
    }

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

void HistoryPage::showEvent(QShowEvent* event)
{
    Build();
    Refresh();
    Aging->start();
    QWidget::showEvent(event);
}

void HistoryPage::hideEvent(QHideEvent* event)
{
    if (Aging)
        Aging->stop();
    QWidget::hideEvent(event);
}

void HistoryPage::Refresh()
{
    if (!List)
        return;
    m_shown = m_history.SharedData();
    const Snapshot& data = *m_shown;
    const Seconds now = m_history.Now();
    const QString fault = m_history.FaultText();
    Notice->setText(fault);
    Notice->setVisible(!fault.isEmpty());

    const qx::ListItem* selectedItem = List->SelectedItem();
    const std::string keep = selectedItem ? qx::AnsiFoldCase(selectedItem->Caption) : std::string();

    m_rows.clear();
    std::unordered_set<std::string> listed;
    for (int i = 0; i < m_faces.Count(); ++i) {
        const std::string_view line = m_faces.LineView(i);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view number = line.substr(0, equals);
        const std::string_view face = line.substr(equals + 1);
        if (face.size() != 1 || face[0] < '1' || face[0] > '3' || !listed.insert(qx::AnsiFoldCase(number)).second)
            continue;
        m_rows.push_back(Row{std::string(number), face[0] - '0', data.Find(number), {}});
    }
    if (ShowEveryone->isChecked()) {
        for (const MemberHistory& member : data.Members) {
            if (listed.insert(member.Key).second) {
                const std::string_view face = m_faces.ValueOf(member.Number);
                m_rows.push_back(Row{member.Number, face.size() == 1 && face[0] >= '0' && face[0] <= '3' ? face[0] - '0' : 0, &member, {}});
            }
        }
    }
    for (Row& row : m_rows)
        row.Profile = std::string(m_profiles.ValueOf(row.Number));

    auto lastSeen = [](const Row& row) { return row.Member ? row.Member->LastSeen : Seconds(0); };
    auto usual = [](const Row& row) { return row.Member && row.Member->Usual >= 0 ? row.Member->Usual : CellCount; };
    const int column = m_sortColumn;
    const bool ascending = m_ascending;
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
        switch (column) {
        case 0: {
            const std::string x = qx::AnsiFoldCase(a.Number), y = qx::AnsiFoldCase(b.Number);
            return ascending ? x < y : y < x;
        }
        case 2: return ascending ? usual(a) < usual(b) : usual(b) < usual(a);
        case 3: return ascending ? a.Profile < b.Profile : b.Profile < a.Profile;
        default: return ascending ? lastSeen(a) < lastSeen(b) : lastSeen(b) < lastSeen(a);
        }
    });

    std::vector<qx::ListItem> items;
    items.reserve(m_rows.size());
    int reselect = -1;
    for (const Row& row : m_rows) {
        qx::ListItem item;
        item.Caption = row.Number;
        item.ImageIndex = row.Face;
        const MemberHistory* m = row.Member;
        item.SubItems.push_back(m ? LastSeenText(now, m->LastSeen, m->ListedNow) : std::string());
        item.SubItems.push_back(m && m->Usual >= 0 ? CellName(m->Usual) : std::string());
        item.SubItems.push_back(row.Profile);
        if (!keep.empty() && qx::AnsiFoldCase(row.Number) == keep)
            reselect = int(items.size());
        items.push_back(std::move(item));
    }
    List->Model().ResetItems(std::move(items));
    if (reselect >= 0)
        List->SetSelected(reselect);
    selected(List->Selected());
}

void HistoryPage::selected(int row)
{
    if (row < 0 || std::size_t(row) >= m_rows.size()) {
        Map->Clear();
        return;
    }
    const Row& shown = m_rows[std::size_t(row)];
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

void HistoryPage::sortBy(int column)
{
    m_ascending = column == m_sortColumn ? !m_ascending : column != 1;
    m_sortColumn = column;
    Refresh();
}
