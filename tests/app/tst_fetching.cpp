// Refreshing the list and fetching profiles over real loopback connections to
// the sample directory server, through the real window offscreen.

#include "Cp932.h"
#include "Requests.h"
#include "SampleServerProcess.h"
#include "TWebPhoneForm.h"
#include "TestRun.h"
#include "WindowFixture.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// Drives the form's list refresh and profile fetch against sample server processes on loopback,
// either through the proxy fields or through a direct endpoint. Each test checks the status
// panels, the list rows, ProfList and the exact requests the server recorded. Panel 0 shows the
// row count, panel 1 the state of the list fetch, and panel 2 the state of the profile fetch. The
// helpers fill the proxy fields, press refresh, double-click rows and count the form's client
// sockets, so a test can see a connection let go after its fetch ends. init clears the direct
// endpoint before every test so one test's setting cannot carry into the next.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The default is the loopback address; tests pass an empty QString to check that nothing is sent
// without an address.
void useProxy(TWebPhoneForm& form, quint16 port, const QString& address = QStringLiteral("127.0.0.1"))
{
    form.ProxyUse->setChecked(true);
    form.ProxyAddr->setText(address);
    form.ProxyPort->setText(QString::number(port));
}

// A loopback port with nothing listening on it.
quint16 closedPort()
{
    // The server is closed on return, so a connect to this port is refused unless another process
    // takes the port in the meantime.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

std::string listAddress(quint16 port, const std::string& query = {})
{
    return "http://127.0.0.1:" + std::to_string(port) + "/people-l.html" + query;
}

int sockets(TWebPhoneForm& form)
{
    // Counts only children of the form, so a socket made for one fetch and released afterwards
    // shows as a rise and a fall.
    return static_cast<int>(form.findChildren<qx::TClientSocket*>().size());
}

void refresh(TWebPhoneForm& form)
{
    // ToolButton9 is the button that starts a list fetch in every test here.
    QTest::mouseClick(form.ToolButton9, Qt::LeftButton);
}

// Selects the row and double-clicks it, as the user fetches a profile.
void doubleClickRow(TWebPhoneForm& form, int row)
{
    // visualRect is in viewport coordinates, so both clicks go to the viewport rather than to the
    // tree widget itself.
    const QRect rect = form.LVOnline->visualRect(form.LVOnline->model()->index(row, 1));
    QTest::mouseClick(form.LVOnline->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(form.LVOnline->viewport(), Qt::LeftButton, {}, rect.center());
}

// Milliseconds for each wait; the slow and endless cases pass longer limits of their own.
constexpr int kWait = 20000;

} // namespace

class TestFetching : public QObject {
    Q_OBJECT

private slots:
    // An empty host with port 0 clears any endpoint an earlier test set through testrun.
    void init() { testrun::useDirectEndpoint({}, 0); }
    void refreshThroughProxyFillsList();
    void refreshDirectSendsPathAndServiceHost();
    void responseInSmallPiecesReachesParserWhole();
    void doubleClickFetchesProfile();
    void profilesAppliedAsTheirConnectionsClose();
    void refusedProfileShowsErrorCode();
    void brokenResponseParsesNothing_data();
    void brokenResponseParsesNothing();
    void emptyProxyAddressSendsNothing();
    void refusedAtOnceReplacesEarlierError();
    void unresolvableNameIsAFailedConnection();
    void refreshDuringFetchStartsAgain();
    void endlessResponseEndsAsError();
};

void TestFetching::refreshThroughProxyFillsList()
{
    WindowFixture files;
    SampleServerProcess server;
    TWebPhoneForm form;
    useProxy(form, server.port());
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 1, kWait);
    // An empty panel 1 marks a list fetch that ended without error.
    QCOMPARE(form.Sb->PanelText(1), std::string());
    QCOMPARE(form.Sb->PanelText(0), std::to_string(form.LVOnline->Count()));
    // Exactly one request was recorded, the one BuildListRequest makes from the address box with
    // the proxy flag set.
    QCOMPARE(server.recorded(), QList<QByteArray>{bytes(qx::BuildListRequest(form.AddrList->Text(), true))});
}

void TestFetching::refreshDirectSendsPathAndServiceHost()
{
    WindowFixture files;
    SampleServerProcess server;
    // With a direct endpoint, the connection goes to loopback whatever host the address box names.
    testrun::useDirectEndpoint("127.0.0.1", server.port());
    TWebPhoneForm form;
    form.AddrList->SetText("http://elsewhere.example/people-l.html");
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 1, kWait);
    // Only the path of the typed address goes into the request line, and the Host header carries
    // ServiceHost, not elsewhere.example.
    QCOMPARE(server.recorded(), QList<QByteArray>{"GET /people-l.html HTTP/1.0\r\nAccept-Language: ja\r\nPragma:no-cache\r\nHost:" +
                                                  bytes(qx::ServiceHost) + "\r\n\r\n"});
    // The typed address becomes the front entry of the address list.
    QCOMPARE(form.AddrList->Items().front(), std::string("http://elsewhere.example/people-l.html"));
}

void TestFetching::responseInSmallPiecesReachesParserWhole()
{
    WindowFixture files;
    SampleServerProcess whole;
    // The second server runs in slow mode; its list has to equal the one read from the first
    // server.
    SampleServerProcess slow({"--mode", "slow:0"});
    TWebPhoneForm form;
    useProxy(form, whole.port());
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 1, kWait);
    std::vector<std::string> numbers;
    for (const qx::ListItem& item : form.LVOnline->Items())
        numbers.push_back(item.Caption);

    TWebPhoneForm second;
    useProxy(second, slow.port());
    refresh(second);
    // Waiting on an empty panel 1 as well keeps the comparison from running before the slow fetch
    // has ended; the slow delivery gets 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(second.LVOnline->Count() > 1 && second.Sb->PanelText(1).empty(), 60000);
    std::vector<std::string> slowNumbers;
    for (const qx::ListItem& item : second.LVOnline->Items())
        slowNumbers.push_back(item.Caption);
    QCOMPARE(slowNumbers, numbers);
}

void TestFetching::doubleClickFetchesProfile()
{
    WindowFixture files;
    SampleServerProcess server;
    TWebPhoneForm form;
    // The window is shown and sized so that visualRect gives rows that can be clicked.
    form.resize(900, 500);
    form.show();
    useProxy(form, server.port());
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 1, kWait);
    // The count is taken after the list fetch, so only the profile fetch moves it.
    const int before = sockets(form);
    const std::string number = form.LVOnline->Items()[1].Caption;
    doubleClickRow(form, 1);
    // The cell holds --Double Click-- until a profile is applied to the row.
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Items()[1].SubItems[5] != "--Double Click--", kWait);
    // The cell shows the value ProfList stores under the row's number.
    QCOMPARE(form.LVOnline->Items()[1].SubItems[5], std::string(form.ProfList.ValueOf(number)));
    QCOMPARE(server.recorded().last(), bytes(qx::BuildProfileRequest(number, true)));
    QCOMPARE(form.Sb->PanelText(2), std::string());
    // The profile connection is let go once its fetch has ended.
    QTRY_COMPARE_WITH_TIMEOUT(sockets(form), before, kWait);
}

void TestFetching::profilesAppliedAsTheirConnectionsClose()
{
    WindowFixture files;
    SampleServerProcess late({"--mode", "delay:800"});
    SampleServerProcess early;
    TWebPhoneForm form;
    useProxy(form, early.port());
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 2, kWait);
    const std::string first = form.LVOnline->Items()[0].Caption;
    const std::string second = form.LVOnline->Items()[1].Caption;

    // Each request reads the proxy fields as it starts, so the two fetches from the same form go
    // to different servers.
    useProxy(form, late.port());
    form.RequestProfile(first);
    useProxy(form, early.port());
    form.RequestProfile(second);
    QTRY_COMPARE_WITH_TIMEOUT(form.ProfList.Count(), 1, kWait);
    QCOMPARE(form.ProfList.FindName(second), 0); // the later request closed first
    // ProfList grows in the order the connections close, so first lands at index 1 once the
    // delayed server answers.
    QTRY_COMPARE_WITH_TIMEOUT(form.ProfList.Count(), 2, kWait);
    QCOMPARE(form.ProfList.FindName(first), 1);
    QVERIFY(form.LVOnline->Items()[0].SubItems[5] != "--Double Click--");
    QCOMPARE(form.Sb->PanelText(2), std::string());
}

void TestFetching::refusedProfileShowsErrorCode()
{
    WindowFixture files;
    TWebPhoneForm form;
    // Nothing listens on that port, so the connect is refused.
    useProxy(form, closedPort());
    const int before = sockets(form);
    form.RequestProfile("0000000378");
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(2), std::string("Error(ErrorCode=10061)"), kWait);
    // Row 0 keeps the text it had before, so a failed fetch changes no row.
    QCOMPARE(form.LVOnline->Items()[0].SubItems[5], qx::FromUnicode(QStringLiteral("留守番メッセージお願いします")));
    QTRY_COMPARE_WITH_TIMEOUT(sockets(form), before, kWait);

    // A list fetch through the same proxy fails too and sets panel 1 to Error.
    refresh(form);
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(1), std::string("Error"), kWait);
}

// panel is what panel 1 ends with, and rowCount is what panel 0 shows. A reset part way through
// the page counts as an error. A close, noise or a page without a table end with no error, and all
// four leave no rows added.
void TestFetching::brokenResponseParsesNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("rowCount");
    QTest::newRow("reset after part of the page") << "reset:2000" << "Error" << "";
    QTest::newRow("closed without a byte") << "close" << "" << "";
    QTest::newRow("binary noise") << "noise:5000" << "" << "";
    QTest::newRow("large page without table") << "huge:10" << "" << "";
}

void TestFetching::brokenResponseParsesNothing()
{
    QFETCH(QString, mode);
    QFETCH(QString, panel);
    QFETCH(QString, rowCount);
    WindowFixture files;
    SampleServerProcess server({"--mode", mode});
    TWebPhoneForm form;
    useProxy(form, server.port());
    // Planting a text first lets the wait tell an ended fetch from one not yet begun, even where
    // the expected text is empty.
    form.Sb->SetPanelText(1, "waiting");
    refresh(form);
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(1), panel.toStdString(), kWait);
    // The single row 0000000378 is what the form shows before any list is read, and it survives a
    // broken response.
    QCOMPARE(form.LVOnline->Count(), 1);
    QCOMPARE(form.LVOnline->Items()[0].Caption, std::string("0000000378"));
    QCOMPARE(form.Sb->PanelText(0), rowCount.toStdString());
    // SeenList stays empty because no member row was parsed.
    QCOMPARE(form.SeenList.Count(), 0);
}

void TestFetching::emptyProxyAddressSendsNothing()
{
    WindowFixture files;
    TWebPhoneForm form;
    useProxy(form, 8080, QString());
    refresh(form);
    // No wait is needed: with an empty proxy address, refresh fails before it returns.
    QCOMPARE(form.Sb->PanelText(1), std::string("Error"));
    const int before = sockets(form);
    form.RequestProfile("0000000378");
    // An empty proxy address leaves panel 2 blank instead of showing an error code.
    QCOMPARE(form.Sb->PanelText(2), std::string());
    QTRY_COMPARE_WITH_TIMEOUT(sockets(form), before, kWait);
    QCOMPARE(form.LVOnline->Count(), 1);
}

// Panels that show an earlier connection's error end as a request refused on
// the spot leaves them, not with the old text.
void TestFetching::refusedAtOnceReplacesEarlierError()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.resize(900, 500);
    form.show();
    useProxy(form, closedPort());
    doubleClickRow(form, 0);
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(2), std::string("Error(ErrorCode=10061)"), kWait);
    // A stale text is planted in panel 1 so the test can see it replaced.
    form.Sb->SetPanelText(1, "Reading");

    useProxy(form, 8080, QString());
    refresh(form);
    doubleClickRow(form, 0);
    // Both panels are checked at once because the empty proxy address fails without ever
    // connecting.
    QCOMPARE(form.Sb->PanelText(1), std::string("Error"));
    QCOMPARE(form.Sb->PanelText(2), std::string());
}

// A proxy name that cannot be found fails as a refused connection does: the
// panel says so, and no error box stands in the way of the next refresh.
void TestFetching::unresolvableNameIsAFailedConnection()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.resize(900, 500);
    form.show();
    useProxy(form, 8080, QStringLiteral("nowhere.invalid"));
    refresh(form);
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(1), std::string("Error"), kWait);
    QCOMPARE(form.LVOnline->Count(), 1);
    QCOMPARE(form.Sb->PanelText(0), std::string());
    const int before = sockets(form);
    doubleClickRow(form, 0);
    // Only the start of the code is compared, since the exact code for a failed name lookup can
    // vary.
    QTRY_VERIFY_WITH_TIMEOUT(form.Sb->PanelText(2).starts_with("Error(ErrorCode=1100"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(sockets(form), before, kWait);
    // The fixture recorded no errors, so no error box would block the next refresh.
    QVERIFY(files.errors.empty());
}

void TestFetching::refreshDuringFetchStartsAgain()
{
    WindowFixture files;
    SampleServerProcess server;
    TWebPhoneForm form;
    useProxy(form, server.port());
    // The stall query keeps the first fetch reading, so the second refresh lands during it.
    form.AddrList->SetText(listAddress(server.port(), "?mode=stall"));
    refresh(form);
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(1), std::string("Reading"), kWait);

    // A changed proxy setting applies to the new fetch instead of raising.
    SampleServerProcess other;
    useProxy(form, other.port());
    form.AddrList->SetText(listAddress(other.port()));
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 1, kWait);
    QVERIFY(files.errors.empty());
    // The second server got one request, the one from the new fetch.
    QCOMPARE(other.recorded().size(), 1);
    // After the two typed addresses, the address list holds three entries.
    QCOMPARE(form.AddrList->Items().size(), std::size_t(3));
}

void TestFetching::endlessResponseEndsAsError()
{
    WindowFixture files;
    SampleServerProcess server({"--mode", "endless"});
    TWebPhoneForm form;
    useProxy(form, server.port());
    refresh(form);
    // The endless server never stops sending, so the fetch has to end on its own; it is given 120
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(1), std::string("Error"), 120000);
    QCOMPARE(form.LVOnline->Count(), 1);
    QVERIFY(!form.CS->Active());
}

QTEST_MAIN(TestFetching)
#include "tst_fetching.moc"
