// The profile cache read after the first frame. Alone: work that needs the
// store waits for it and runs in the order it came, and a failed read runs
// none of it. In the window: a fill, a profile, the pencil button and the
// close that come before the cache is there give what they give after it,
// the wait shows in the fetch's panel, and a read that fails once the window
// shows ends the program with its error, writing nothing.

#include "Cp932.h"
#include "MemberFiles.h"
#include "StoreLoad.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QtTest>

namespace {

std::string A(const QString& text)
{
    return qx::FromUnicode(text);
}

std::string cannotOpen(const std::string& path)
{
    return A(QStringLiteral("ファイル ")) + path + A(QStringLiteral(" は開けません"));
}

std::string page(const std::string& number)
{
    return "HTTP/1.0 200 OK\r\n\r\n<html><table border=1>\r\n<tr><th>state</th></tr>\r\n<tr><td><img src=\"on.gif\"></td><td>" + number +
           "</td><td><img src=\"male.gif\"></td><td>20<img src=\"age_dai.gif\"></td><td>x</td><td>y</td></tr>\r\n</table></html>";
}

const std::string kCache = "0000000001=first\r\n0000000002=second\r\n";
const std::string kReading = "Reading";

} // namespace

class TestProfileLoad : public QObject {
    Q_OBJECT

private slots:
    void workWaitsAndKeepsItsOrder();
    void failedReadRunsNothing();
    void windowActionsBeforeTheLoad_data();
    void windowActionsBeforeTheLoad();
    void readFailingAfterTheWindowShowsEndsIt();
};

void TestProfileLoad::workWaitsAndKeepsItsOrder()
{
    WindowFixture files;
    files.write("Prof.TXT", kCache);
    MemberStore target;
    StoreLoad load;
    QStringList ran;
    QVERIFY(load.WhenReady(&load, [&] { ran << "before Expect"; }));
    load.Expect();
    QVERIFY(!load.Ready());
    QObject gone;
    auto* goneSoon = new QObject;
    QVERIFY(!load.WhenReady(&load, [&] {
        ran << QString::fromStdString(std::string(target.ValueOf("0000000002")));
        // Queued while the waiting work runs: after the rest of it.
        load.WhenReady(&load, [&] { ran << "queued from inside"; });
    }));
    QVERIFY(!load.WhenReady(goneSoon, [&] { ran << "context gone"; }));
    QVERIFY(!load.WhenReady(&load, [&] { ran << "last"; }));
    delete goneSoon;
    QCOMPARE(ran, QStringList{"before Expect"});
    load.Begin(target, files.path("Prof.TXT"));
    QTRY_VERIFY(load.Ready());
    QCOMPARE(ran, (QStringList{"before Expect", "second", "last", "queued from inside"}));
    QCOMPARE(target.Count(), 2);
    QVERIFY(load.WhenReady(&load, [&] { ran << "after"; }));
    QCOMPARE(ran.last(), QStringLiteral("after"));
}

void TestProfileLoad::failedReadRunsNothing()
{
    WindowFixture files;
    files.makeDirectory("Prof.TXT");
    MemberStore target;
    target.Append("kept=1");
    StoreLoad load;
    std::vector<std::string> failures;
    load.OnFailed = [&](const std::exception& error) { failures.push_back(error.what()); };
    bool ran = false;
    load.Expect();
    load.WhenReady(&load, [&] { ran = true; });
    load.Begin(target, files.path("Prof.TXT"));
    QTRY_COMPARE(failures.size(), std::size_t(1));
    QCOMPARE(failures[0], cannotOpen(files.path("Prof.TXT")));
    QVERIFY(!load.WhenReady(&load, [&] { ran = true; }));
    QTest::qWait(20);
    QVERIFY(!ran);
    QVERIFY(!load.Ready());
    QCOMPARE(target.Count(), 1);
}

void TestProfileLoad::windowActionsBeforeTheLoad_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("panel");          // the fetch panel that shows the wait
    QTest::addColumn<QString>("rowProfile"); // the listed member's profile cell afterwards
    QTest::addColumn<QString>("saved");      // Prof.TXT after the close
    QTest::newRow("fill") << "fill" << 1 << "second" << QString::fromStdString(kCache);
    QTest::newRow("profile fetched") << "profile" << 2 << "fetched" << "0000000001=first\r\n0000000002=fetched\r\n";
    QTest::newRow("cache emptied: the load does not bring it back") << "pencil" << 2 << "second" << "";
    QTest::newRow("close") << "close" << 2 << "" << QString::fromStdString(kCache);
}

void TestProfileLoad::windowActionsBeforeTheLoad()
{
    QFETCH(QString, action);
    QFETCH(int, panel);
    QFETCH(QString, rowProfile);
    QFETCH(QString, saved);
    WindowFixture files;
    files.write("Prof.TXT", kCache);
    const FileLocations locations = FileLocations::ForThisRun();
    MemberFilesReading reading(locations, true);
    TWebPhoneForm form(nullptr, locations, std::chrono::seconds(1), &reading);
    // Until the window is first painted the cache is not even being read.
    QCOMPARE(form.ProfList.Count(), 0);
    if (action == "fill") {
        form.ParseOnlineList(page("0000000002"));
    } else if (action == "profile") {
        form.ParseOnlineList(page("0000000002"));
        form.ParseProfile("HTTP/1.0 200 OK\r\n\r\n<hr>0000000002 fetched<hr>");
    } else if (action == "pencil") {
        form.ParseOnlineList(page("0000000002"));
        form.ToolButton11Click();
    } else {
        QVERIFY(!form.close());
    }
    QCOMPARE(form.Sb->PanelText(panel), kReading);
    QCOMPARE(form.LVOnline->Items()[0].Caption, std::string("0000000378")); // the list as it started
    QCOMPARE(form.ProfList.Count(), 0);

    form.show();
    if (action == "close") {
        QTRY_VERIFY(!form.isVisible());
    } else {
        QTRY_VERIFY(form.ProfLoad.Ready());
        QCOMPARE(form.Sb->PanelText(panel), std::string());
        QCOMPARE(form.LVOnline->Count(), 1);
        QCOMPARE(form.LVOnline->Items()[0].SubItems[5], rowProfile.toStdString());
        // The load is over: the pencil empties the cache at once.
        QVERIFY(form.close());
    }
    QVERIFY(files.errors.empty());
    QCOMPARE(files.read("Prof.TXT"), saved.toStdString());
    QVERIFY(files.exists("quorrix.INI"));
}

void TestProfileLoad::readFailingAfterTheWindowShowsEndsIt()
{
    WindowFixture files;
    files.write("Prof.TXT", kCache);
    const FileLocations locations = FileLocations::ForThisRun();
    MemberFilesReading reading(locations, true);
    TWebPhoneForm form(nullptr, locations, std::chrono::seconds(1), &reading);
    form.ToolButton11Click();
    // Checked at the start, unreadable by the time it is read.
    QVERIFY(QFile::remove(QString::fromStdString(files.path("Prof.TXT"))));
    files.makeDirectory("Prof.TXT");
    form.show();
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(files.errors.size(), std::size_t(1));
    QCOMPARE(files.errors[0], cannotOpen(files.path("Prof.TXT")) + ".");
    QVERIFY(!files.exists("Flag.TXT"));
    QVERIFY(!files.exists("quorrix.INI"));
    QVERIFY(QFileInfo(QString::fromStdString(files.path("Prof.TXT"))).isDir());
}

QTEST_MAIN(TestProfileLoad)
#include "tst_profileload.moc"
