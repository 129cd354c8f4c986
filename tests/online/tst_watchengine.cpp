// The watch's engine on its own, over a history file in a folder of the
// test's own and the sample directory server: the friends a run's pages
// newly list after the page either program recorded last, how each fetch
// ends (its deadline only while the watch is on), and the waits after
// failures in a row.

#include "HistoryService.h"
#include "PageServer.h"
#include "SampleServerProcess.h"
#include "WatchEngine.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

using namespace std::chrono_literals;

namespace {

constexpr history::Seconds T0 = 1796936700;
constexpr int kInterval = 30;
constexpr int kWait = 20000;

// The members by letter: A, B and C are friends, X is not.
const std::map<QString, std::string> kNumbers = {{"A", "0901111111"}, {"B", "0802222222"}, {"C", "0903333333"}, {"X", "0904444444"}};

std::vector<std::string> numbersOf(const QString& letters)
{
    std::vector<std::string> numbers;
    for (const QString& letter : letters.split(' ', Qt::SkipEmptyParts))
        numbers.push_back(kNumbers.at(letter));
    return numbers;
}

// A notice's body with the letters in place of the numbers.
QString lettersOf(QString body)
{
    for (const auto& [letter, number] : kNumbers)
        body.replace(QString::fromStdString(number), letter);
    return body.replace('\n', ' ');
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// An engine over a history file whose clock the test sets, with every
// friend told of, status shown and fetch ended kept in order; the pages its
// fetches bring are filled with the faces above.
class EngineRun {
public:
    EngineRun(WatchEngine::FirstPage firstPage, bool recording, std::chrono::milliseconds second = 1s)
        : m_path(m_dir.filePath("History.db").toStdString())
        , history(m_path, recording, nullptr, [this] { return now; })
        , engine(history, firstPage, second)
    {
        for (const auto& [letter, number] : kNumbers)
            m_faces.PutValue(number, letter == "X" ? "0" : "1");
        asked.Watch = WatchSettings{true, kInterval, true, false};
        asked.Recording = recording;
        engine.SetInterval(kInterval);
        engine.OnNotice = [this](const std::string&, const std::string& body) { notices << lettersOf(QString::fromStdString(body)); };
        engine.OnStatus = [this](const std::string& text) { statuses.push_back(text); };
        engine.OnPage = [this](std::string& text) { fill(text); };
        engine.OnRefreshed = [this](WatchEngine::Outcome outcome) { outcomes.push_back(outcome); };
    }

    // A fill the other program recorded, age seconds before now.
    void recordBefore(const QString& letters, history::Seconds age)
    {
        history::Database db(m_path);
        QVERIFY(db.Open(true));
        QVERIFY(db.Record(history::Fill{now - age, kInterval, numbersOf(letters)}, 0));
    }

    void fill(std::string_view text)
    {
        MemberStore profiles;
        MemberStore seen;
        engine.Fill(text, profiles, m_faces, seen, 0, asked);
    }

    // Until the history has done all that was asked of it, and what it
    // answered has been taken in.
    void settle()
    {
        bool done = false;
        history.AskLatestPage([&done](const history::LatestPage&) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
    }

    void aimAt(quint16 port, const std::string& address = "http://www.webphone.example/people-l.html")
    {
        asked.Proxy = ProxySettings{true, "127.0.0.1", std::to_string(port)};
        asked.Address = address;
    }

private:
    QTemporaryDir m_dir;
    std::string m_path;
    MemberStore m_faces;

public:
    history::Seconds now = T0;
    HistoryService history;
    WatchEngine engine;
    RefreshSettings asked;
    QStringList notices;
    std::vector<std::string> statuses;
    std::vector<WatchEngine::Outcome> outcomes;
};

} // namespace

class TestWatchEngine : public QObject {
    Q_OBJECT

private slots:
    void friendsNewlyListed_data();
    void friendsNewlyListed();
    void fetchEnds_data();
    void fetchEnds();
    void refreshEndsTheFetchUnderWay();
    void waitsGrowAfterFailuresInARow();
};

void TestWatchEngine::friendsNewlyListed_data()
{
    // latest: the page the other program recorded last, age seconds ago
    // ("" for none). pages: this run's pages, "-" for one without a list.
    // told: each notice's friends. late: the history starts only after the
    // first page, as a window's does after its first frame.
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("watcher");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("window: every friend on its first page") << false << false << true << "" << 0 << "X A | A B" << QStringList{"A", "B"};
    QTest::newRow("watcher: its first page is where it starts") << false << true << true << "" << 0 << "X A | A B" << QStringList{"B"};
    QTest::newRow("window after the watcher's page two intervals ago") << false << false << true << "A" << 60 << "A B" << QStringList{"B"};
    QTest::newRow("the history started after the first page") << true << false << true << "A" << 0 << "A B | A B C" << QStringList{"B", "C"};
    QTest::newRow("watcher after the window's page just now") << false << true << true << "X A" << 0 << "X A B | X A B C" << QStringList{"B", "C"};
    QTest::newRow("a friend away from the latest page comes back") << false << false << true << "X" << 10 << "X A | X A" << QStringList{"A"};
    QTest::newRow("window after a page older than two intervals") << false << false << true << "A" << 61 << "A B" << QStringList{"A B"};
    QTest::newRow("watcher after a page older than two intervals") << false << true << true << "A" << 61 << "A B | A B C" << QStringList{"C"};
    QTest::newRow("a page recorded ahead of the clock") << false << false << true << "A" << -120 << "A B" << QStringList{"A B"};
    QTest::newRow("window, recording off") << false << false << false << "A" << 0 << "A B" << QStringList{"A B"};
    QTest::newRow("watcher, recording off") << false << true << false << "A" << 0 << "A B | A B C" << QStringList{"C"};
    QTest::newRow("watcher: a page without a list is not its first") << false << true << true << "" << 0 << "- | A | A B" << QStringList{"B"};
}

void TestWatchEngine::friendsNewlyListed()
{
    QFETCH(bool, late);
    QFETCH(bool, watcher);
    QFETCH(bool, recording);
    QFETCH(QString, latest);
    QFETCH(int, age);
    QFETCH(QString, pages);
    QFETCH(QStringList, told);
    EngineRun run(watcher ? WatchEngine::FirstPage::StartingPoint : WatchEngine::FirstPage::FriendsNew, recording);
    if (!latest.isEmpty())
        run.recordBefore(latest, age);
    if (!late)
        run.history.Start();
    for (const QString& page : pages.split('|')) {
        const QString letters = page.trimmed();
        run.fill(letters == "-" ? "<html>no list</html>" : listPage(numbersOf(letters)));
        run.history.Start();
        run.now += kInterval;
    }
    run.settle();
    QCOMPARE(run.notices, told);
}

void TestWatchEngine::fetchEnds_data()
{
    // mode: the sample server's answer ("" a full list, "refused" for no
    // server). statuses: the last status text.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("watching");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("status");
    QTest::newRow("a list") << "" << true << int(WatchEngine::Outcome::None) << "";
    QTest::newRow("refused") << "refused" << true << int(WatchEngine::Outcome::Connection) << "Error";
    QTest::newRow("closed unanswered") << "close" << true << int(WatchEngine::Outcome::NoList) << "";
    QTest::newRow("hostile bytes") << "noise" << true << int(WatchEngine::Outcome::NoList) << "";
    QTest::newRow("stalled while watching: ended at the deadline, as closed") << "stall" << true << int(WatchEngine::Outcome::TimedOut) << "";
    QTest::newRow("stalled with the watch off: no deadline") << "stall" << false << -1 << "Reading";
}

void TestWatchEngine::fetchEnds()
{
    QFETCH(QString, mode);
    QFETCH(bool, watching);
    QFETCH(int, outcome);
    QFETCH(QString, status);
    // The deadline, 60 watch seconds, is 300 ms.
    EngineRun run(WatchEngine::FirstPage::FriendsNew, true, 5ms);
    run.history.Start();
    run.engine.Wire();
    run.engine.SetWatching(watching);
    SampleServerProcess server;
    run.aimAt(mode == "refused" ? closedPort() : server.port(),
              "http://www.webphone.example/people-l.html" + (mode.isEmpty() || mode == "refused" ? std::string() : "?mode=" + mode.toStdString()));
    run.engine.Refresh(run.asked);
    if (outcome < 0) {
        QTest::qWait(2 * 300);
        QVERIFY(run.engine.Fetching());
        QVERIFY(run.outcomes.empty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(run.outcomes.size(), std::size_t(1), kWait);
        QCOMPARE(int(run.outcomes.front()), outcome);
        QVERIFY(!run.engine.Fetching());
    }
    QCOMPARE(QString::fromStdString(run.statuses.back()), status);
}

// As a refresh by hand while the list fetch runs: the fetch is ended
// without an outcome, and the new one counts.
void TestWatchEngine::refreshEndsTheFetchUnderWay()
{
    EngineRun run(WatchEngine::FirstPage::FriendsNew, true, 5ms);
    run.history.Start();
    run.engine.Wire();
    run.engine.SetWatching(true);
    SampleServerProcess server;
    run.aimAt(server.port(), "http://www.webphone.example/people-l.html?mode=stall");
    run.engine.Refresh(run.asked);
    QTRY_COMPARE_WITH_TIMEOUT(server.recorded().size(), 1, kWait);
    run.aimAt(server.port());
    run.engine.Refresh(run.asked);
    QTRY_COMPARE_WITH_TIMEOUT(run.outcomes.size(), std::size_t(1), kWait);
    QTest::qWait(2 * 300);
    QCOMPARE(run.outcomes, std::vector<WatchEngine::Outcome>{WatchEngine::Outcome::None});
}

void TestWatchEngine::waitsGrowAfterFailuresInARow()
{
    EngineRun run(WatchEngine::FirstPage::FriendsNew, true);
    run.history.Start();
    run.engine.Wire();
    run.engine.SetWatching(true);
    run.aimAt(closedPort());
    QList<int> waits;
    for (int failure = 1; failure <= 5; ++failure) {
        run.engine.Refresh(run.asked);
        QTRY_COMPARE_WITH_TIMEOUT(run.outcomes.size(), std::size_t(failure), kWait);
        waits << run.engine.SecondsUntilNext();
        QCOMPARE(run.engine.SecondsLeft(), waits.back());
    }
    QCOMPARE(waits, (QList<int>{30, 30, 60, 120, 240}));
    QCOMPARE(run.engine.Failures(), 5);

    SampleServerProcess server;
    run.aimAt(server.port());
    run.engine.Refresh(run.asked);
    QTRY_COMPARE_WITH_TIMEOUT(run.outcomes.size(), std::size_t(6), kWait);
    QCOMPARE(run.outcomes.back(), WatchEngine::Outcome::None);
    QCOMPARE(run.engine.Failures(), 0);
    QCOMPARE(run.engine.SecondsLeft(), 30);
}

QTEST_GUILESS_MAIN(TestWatchEngine)
#include "tst_watchengine.moc"
