// The settings file: reading the proxy, the watch, the window's remembered
// place and the address history,
// writing them back while every other line stays as it was, and the address
// history's rule for new addresses.

#include "Error.h"
#include "IniFile.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives each test its own settings file inside a fresh temporary directory, so no row sees another
// row's file; the directory and everything in it are removed when the fixture goes out of scope.
class IniFixture {
public:
    // The file does not exist until write() is called, so a fixture that is never written lets the
    // code under test see a missing settings file.
    std::string path() const { return m_dir.filePath("quorrix.INI").toStdString(); }
    void write(const QByteArray& bytes) const
    {
        QFile file(QString::fromStdString(path()));
        // WriteOnly truncates, so the file holds exactly the given bytes with no trailing newline
        // added; the rows depend on this to test LF versus CRLF and a last line without a line
        // end.
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QByteArray read() const
    {
        // Returns the raw bytes, so the write tests compare line endings, spacing and key order
        // exactly.
        QFile file(QString::fromStdString(path()));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    QTemporaryDir m_dir;
};

// Turns a QByteArrayList from a data row into the std::vector<std::string> that the settings
// functions use, so QCOMPARE can compare the two directly.
std::vector<std::string> strings(const QByteArrayList& list)
{
    std::vector<std::string> out;
    for (const QByteArray& item : list)
        out.push_back(item.toStdString());
    return out;
}

} // namespace

// Each slot with a _data partner runs once per row that the partner adds, and QFETCH reads that
// row's columns by name.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void readProxy_data();
    void readProxy();
    void readWatch_data();
    void readWatch();
    void writeWatchRoundTrip();
    void historyUse_data();
    void historyUse();
    void readWindow_data();
    void readWindow();
    void writeWindow_data();
    void historyView_data();
    void historyView();
    void writeWindow();
    void readHistory_data();
    void readHistory();
    void writeKeepsForeignLines_data();
    void writeKeepsForeignLines();
    void writesAtMostTenAddresses();
    void unwrittenKeysSurvive();
    void writeFailure();
    void rememberAddress_data();
    void rememberAddress();
};

void TestSettings::readProxy_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("use");
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<QByteArray>("port");
    QTest::newRow("no file") << QByteArray() << false << QByteArray("10.0.0.1") << QByteArray("8080");
    QTest::newRow("USE 2 is on") << QByteArray("[Proxy]\r\nUSE=2\r\n") << true << QByteArray("10.0.0.1") << QByteArray("8080");
    // USE must parse as a number, and any non-zero number is on, as the USE=2 row shows; "yes"
    // does not parse, so USE stays off.
    QTest::newRow("USE not a number is off") << QByteArray("[Proxy]\nUSE=yes\n") << false << QByteArray("10.0.0.1") << QByteArray("8080");
    // A key that is present but empty gives an empty value, not the default; the default applies
    // only when the key is missing.
    QTest::newRow("empty ADDR stays empty") << QByteArray("[Proxy]\r\nADDR=\r\nPORT=\r\n") << false << QByteArray() << QByteArray();
    QTest::newRow("names in any case, blanks trimmed")
        << QByteArray("[proxy]\r\n use = 1 \r\n Addr = proxy.example \r\nport=3128\r\n") << true << QByteArray("proxy.example")
        << QByteArray("3128");
    // Only the first [Proxy] section is read, and in it the first ADDR: ADDR=b is ignored, and so
    // is USE=1 in the second section, so USE stays at its default.
    QTest::newRow("first section and first key win")
        << QByteArray("[Proxy]\r\nADDR=a\r\nADDR=b\r\n[Proxy]\r\nUSE=1\r\n") << false << QByteArray("a") << QByteArray("8080");
    // Lines before any section, lines starting with ';' and lines without '=' are all skipped;
    // only PORT=1 is taken.
    QTest::newRow("comments and junk ignored")
        << QByteArray("junk\r\n;USE=1\r\n[Proxy]\r\n;ADDR=x\r\nnot a key\r\nPORT=1\r\n") << false << QByteArray("10.0.0.1")
        << QByteArray("1");
}

void TestSettings::readProxy()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, use);
    QFETCH(QByteArray, addr);
    QFETCH(QByteArray, port);
    IniFixture ini;
    // An empty file column means no file at all, not an empty one.
    if (!file.isEmpty())
        ini.write(file);
    const ProxySettings proxy = ReadProxySettings(IniFile(ini.path()));
    QCOMPARE(proxy.Use, use);
    QCOMPARE(proxy.Addr, addr.toStdString());
    QCOMPARE(proxy.Port, port.toStdString());
}

void TestSettings::readWatch_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("use");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("notify");
    // With no file the watch is off, checks every 180 seconds and shows notices.
    QTest::newRow("no file: off, 180 seconds, notices on") << QByteArray() << false << 180 << true;
    QTest::newRow("values as written") << QByteArray("[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0\r\n") << true << 45 << false;
    QTest::newRow("non-zero is on, names in any case") << QByteArray("[watch]\nuse = 2\nnotify=-1\n") << true << 180 << true;
    QTest::newRow("unreadable values take their defaults")
        << QByteArray("[WATCH]\nUSE=yes\nINTERVAL=1 min\nNOTIFY=\n") << false << 180 << true;
    // A value too large for 32 bits does not parse, so it takes the default 180 instead of being
    // clamped to 3600.
    QTest::newRow("interval beyond 32 bits is unreadable") << QByteArray("[WATCH]\nINTERVAL=99999999999\n") << false << 180 << true;
    // A readable interval is clamped into 30..3600: 5 becomes 30, -600 becomes 30 and 86400
    // becomes 3600, while 3600 itself is kept.
    QTest::newRow("interval below the least is 30") << QByteArray("[WATCH]\nINTERVAL=5\n") << false << 30 << true;
    QTest::newRow("negative interval is 30") << QByteArray("[WATCH]\nINTERVAL=-600\n") << false << 30 << true;
    QTest::newRow("interval above the most is 3600") << QByteArray("[WATCH]\nINTERVAL=86400\n") << false << 3600 << true;
    QTest::newRow("bounds themselves stand") << QByteArray("[WATCH]\nINTERVAL=3600\n") << false << 3600 << true;
    // A leading '$' marks hexadecimal, so $3C is 3*16+12 = 60, which lies inside the range and is
    // kept.
    QTest::newRow("hexadecimal read as elsewhere") << QByteArray("[WATCH]\nINTERVAL=$3C\n") << false << 60 << true;
    // USE and INTERVAL under [Proxy] do not count, so all three values stay at their defaults.
    QTest::newRow("keys of other sections do not count") << QByteArray("[Proxy]\nUSE=1\nINTERVAL=40\n") << false << 180 << true;
}

void TestSettings::readWatch()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, use);
    QFETCH(int, interval);
    QFETCH(bool, notify);
    IniFixture ini;
    if (!file.isEmpty())
        ini.write(file);
    const WatchSettings watch = ReadWatchSettings(IniFile(ini.path()));
    QCOMPARE(watch.Use, use);
    QCOMPARE(watch.Interval, interval);
    QCOMPARE(watch.Notify, notify);
}

void TestSettings::writeWatchRoundTrip()
{
    IniFixture fixture;
    fixture.write("; mine\r\n[WATCH]\r\nINTERVAL = 9\r\nextra=1\r\n[Proxy]\r\nUSE=1\r\n");
    IniFile ini(fixture.path());
    WriteWatchSettings(ini, WatchSettings{true, 600, false});
    ini.UpdateFile();
    // INTERVAL is rewritten in place with its blanks dropped, extra=1 and the comment stay, and
    // the missing USE, NOTIFY and BACKGROUND are added at the end of the [WATCH] section, before
    // [Proxy], which is left untouched.
    QCOMPARE(fixture.read(), QByteArray("; mine\r\n[WATCH]\r\nINTERVAL=600\r\nextra=1\r\nUSE=1\r\nNOTIFY=0\r\nBACKGROUND=0\r\n[Proxy]\r\nUSE=1\r\n"));
    // A new IniFile rereads the file from disk, so this checks the bytes written and not a cached
    // copy.
    const WatchSettings back = ReadWatchSettings(IniFile(fixture.path()));
    QVERIFY(back.Use && back.Interval == 600 && !back.Notify);
}

void TestSettings::historyUse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("use");
    QTest::newRow("no file: recording") << QByteArray() << true;
    QTest::newRow("turned off") << QByteArray("[HISTORY]\r\nUSE=0\r\n") << false;
    QTest::newRow("names in any case") << QByteArray("[history]\nuse=0\n") << false;
    QTest::newRow("unreadable value takes the default") << QByteArray("[HISTORY]\nUSE=no\n") << true;
    // Only USE under [HISTORY] counts; the one under [WATCH] leaves recording at its default of
    // on.
    QTest::newRow("the watch's USE does not count") << QByteArray("[WATCH]\nUSE=0\n") << true;
}

void TestSettings::historyUse()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, use);
    IniFixture fixture;
    if (!file.isEmpty())
        fixture.write(file);
    // After the default or written value is checked, the opposite value is written and read back,
    // so each row writes both USE=0 and USE=1 between them; the "no file" row creates the file
    // here.
    QCOMPARE(ReadHistoryUse(IniFile(fixture.path())), use);
    IniFile ini(fixture.path());
    WriteHistoryUse(ini, !use);
    ini.UpdateFile();
    QCOMPARE(ReadHistoryUse(IniFile(fixture.path())), !use);
}

namespace {

// The widths as a comma-separated list, "-" for one that falls back.
QByteArray widthsText(const WindowSettings& window)
{
    // Seven "-" make up the none row below, so a read always yields seven width slots, and any
    // that cannot be read fall back.
    QByteArrayList parts;
    for (const std::optional<int>& width : window.Widths)
        parts.append(width ? QByteArray::number(*width) : QByteArray("-"));
    return parts.join(',');
}

} // namespace

void TestSettings::readWindow_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<QByteArray>("widths");
    QTest::addColumn<int>("page");
    // Every one of the seven width slots has fallen back.
    const QByteArray none = "-,-,-,-,-,-,-";
    // With no [Window] section, Remember is off, Geometry is empty and Page is none, shown here as
    // -1.
    QTest::newRow("only the older sections") << QByteArray("[Proxy]\r\nUSE=1\r\n[URLLIST]\r\nURL0=a\r\n") << false << QByteArray()
                                              << none << -1;
    // GEOMETRY is hex that is decoded into bytes; either letter case is accepted, and the 00 in
    // the middle gives a zero byte inside the std::string.
    QTest::newRow("values as written")
        << QByteArray("[Window]\r\nREMEMBER=1\r\nGEOMETRY=01d9CB00ff\r\nWIDTHS=148,24,24,40,50,80,300\r\nPAGE=1\r\n") << true
        << QByteArray::fromHex("01D9CB00FF") << QByteArray("148,24,24,40,50,80,300") << 1;
    // With REMEMBER off, GEOMETRY, WIDTHS and PAGE are not read even though they are present and
    // valid.
    QTest::newRow("off: the other keys are not read")
        << QByteArray("[window]\nREMEMBER=0\nGEOMETRY=01\nWIDTHS=1,2,3,4,5,6,7\nPAGE=1\n") << false << QByteArray() << none << -1;
    QTest::newRow("REMEMBER not a number is off") << QByteArray("[Window]\nREMEMBER=yes\nPAGE=1\n") << false << QByteArray() << none << -1;
    // Non-hex digits or an odd number of digits give an empty geometry but leave Remember on.
    QTest::newRow("geometry not hexadecimal") << QByteArray("[Window]\nREMEMBER=1\nGEOMETRY=01zz\n") << true << QByteArray() << none << -1;
    QTest::newRow("geometry of an odd digit count") << QByteArray("[Window]\nREMEMBER=1\nGEOMETRY=012\n") << true << QByteArray() << none
                                                    << -1;
    // Each slot is judged alone: "wide" does not parse, -5 is negative and 4001 is above 4000, so
    // those three fall back; 4000 and 0 are kept, " 60 " is trimmed to 60, and the empty seventh
    // slot falls back.
    QTest::newRow("each unusable width falls back alone")
        << QByteArray("[Window]\nREMEMBER=1\nWIDTHS=wide,-5,4001,4000,0, 60 ,\n") << true << QByteArray() << QByteArray("-,-,-,4000,0,60,-")
        << -1;
    // Missing slots fall back, so "10,20" fills only the first two.
    QTest::newRow("too few widths") << QByteArray("[Window]\nREMEMBER=1\nWIDTHS=10,20\n") << true << QByteArray()
                                                   << QByteArray("10,20,-,-,-,-,-") << -1;
    QTest::newRow("widths past the seventh ignored") << QByteArray("[Window]\nREMEMBER=1\nWIDTHS=1,2,3,4,5,6,7,8,9\n") << true
                                                     << QByteArray() << QByteArray("1,2,3,4,5,6,7") << -1;
    // A width too large for 32 bits falls back like any other unreadable width.
    QTest::newRow("width beyond 32 bits") << QByteArray("[Window]\nREMEMBER=1\nWIDTHS=99999999999\n") << true << QByteArray()
                                          << none << -1;
    // A page that is negative or not a number reads as none.
    QTest::newRow("negative page") << QByteArray("[Window]\nREMEMBER=1\nPAGE=-1\n") << true << QByteArray() << none << -1;
    QTest::newRow("page not a number") << QByteArray("[Window]\nREMEMBER=1\nPAGE=Setting\n") << true << QByteArray() << none << -1;
}

void TestSettings::readWindow()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, remember);
    QFETCH(QByteArray, geometry);
    QFETCH(QByteArray, widths);
    QFETCH(int, page);
    IniFixture ini;
    // Every row has content, so the file is always written here, unlike in readWindow().
    ini.write(file);
    const WindowSettings window = ReadWindowSettings(IniFile(ini.path()));
    QCOMPARE(window.Remember, remember);
    QCOMPARE(QByteArray::fromStdString(window.Geometry), geometry);
    QCOMPARE(widthsText(window), widths);
    // value_or(-1) maps a missing page to the -1 used in the rows.
    QCOMPARE(window.Page.value_or(-1), page);
}

void TestSettings::writeWindow_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QByteArray>("after");
    // A comment, a key that is not the program's, a blank line and a second section, which the
    // write must keep byte for byte.
    const QByteArray foreign = "; mine\r\n[Window]\r\nextra=keep\r\nGEOMETRY=00\r\nPAGE=1\r\nWIDTHS=1\r\n\r\n[Other]\r\nk=v\r\n";
    // A new file gets REMEMBER first, then GEOMETRY as uppercase hex, WIDTHS with an empty field
    // for the slot that has no value, and PAGE.
    QTest::newRow("on, no file") << QByteArray() << true
                                 << QByteArray("[Window]\r\nREMEMBER=1\r\nGEOMETRY=01D9CBFF\r\nWIDTHS=148,,24,40,50,80,4000\r\nPAGE=1\r\n");
    QTest::newRow("off, no file") << QByteArray() << false << QByteArray("[Window]\r\nREMEMBER=0\r\n");
    // Existing keys are replaced where they stand, and REMEMBER, which is missing, goes after the
    // section's last key and before the blank line that ends it.
    QTest::newRow("on: values replaced where they stand")
        << foreign << true
        << QByteArray("; mine\r\n[Window]\r\nextra=keep\r\nGEOMETRY=01D9CBFF\r\nPAGE=1\r\nWIDTHS=148,,24,40,50,80,4000\r\nREMEMBER=1\r\n"
                      "\r\n[Other]\r\nk=v\r\n");
    // When off, GEOMETRY, PAGE and WIDTHS are removed and only REMEMBER=0 is written; the extra
    // key, the comment and [Other] stay.
    QTest::newRow("off: the three keys removed, the rest kept")
        << foreign << false << QByteArray("; mine\r\n[Window]\r\nextra=keep\r\nREMEMBER=0\r\n\r\n[Other]\r\nk=v\r\n");
    // Removal matches key names in any case, so both PAGE and page go, but PAGE under [Later] is
    // kept; REMEMBER=1 is changed to 0 in place, and the LF line ends are kept.
    QTest::newRow("off: repeated keys all removed")
        << QByteArray("[Window]\nPAGE=1\nREMEMBER=1\npage=2\n[Later]\nPAGE=3\n") << false
        << QByteArray("[Window]\nREMEMBER=0\n[Later]\nPAGE=3\n");
}

void TestSettings::writeWindow()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, remember);
    QFETCH(QByteArray, after);
    IniFixture fixture;
    if (!before.isEmpty())
        fixture.write(before);
    WindowSettings window;
    window.Remember = remember;
    // The length is given because the bytes are binary; they are written as 01D9CBFF.
    window.Geometry = std::string("\x01\xD9\xCB\xFF", 4);
    // The nullopt slot is written as an empty field, which reads back as a fallback slot, so the
    // round trip below compares equal.
    window.Widths = {148, std::nullopt, 24, 40, 50, 80, 4000};
    window.Page = 1;
    IniFile ini(fixture.path());
    WriteWindowSettings(ini, window);
    ini.UpdateFile();
    QCOMPARE(fixture.read(), after);

    const WindowSettings back = ReadWindowSettings(IniFile(fixture.path()));
    QCOMPARE(back.Remember, remember);
    // Only when Remember is on are the other keys read, so the other fields can be compared only
    // then.
    if (remember) {
        QCOMPARE(back.Geometry, window.Geometry);
        QCOMPARE(back.Widths, window.Widths);
        QCOMPARE(back.Page, window.Page);
    }
}

// The History page's view, kept beside the other keys as PAGE is.
void TestSettings::historyView_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("read"); // -1 for none
    QTest::addColumn<bool>("remember");
    QTest::addColumn<int>("view");
    QTest::addColumn<QByteArray>("after");
    // PAGE and HISTORYVIEW are replaced in place, and the missing GEOMETRY and WIDTHS follow them;
    // a default WindowSettings has seven empty width slots, which gives ",,,,,,".
    QTest::newRow("read and written back")
        << QByteArray("[Window]\r\nREMEMBER=1\r\nPAGE=2\r\nHISTORYVIEW=1\r\n") << 1 << true << 0
        << QByteArray("[Window]\r\nREMEMBER=1\r\nPAGE=1\r\nHISTORYVIEW=0\r\nGEOMETRY=01\r\nWIDTHS=,,,,,,\r\n");
    // While REMEMBER is off, HISTORYVIEW is not read, and the write removes it.
    QTest::newRow("not read while off, removed when off")
        << QByteArray("[Window]\r\nREMEMBER=0\r\nHISTORYVIEW=1\r\n") << -1 << false << 1 << QByteArray("[Window]\r\nREMEMBER=0\r\n");
    // The unreadable HISTORYVIEW line is removed even though REMEMBER is on, because the written
    // view is none; GEOMETRY, WIDTHS and PAGE are then added in that order.
    QTest::newRow("not a number reads as none") << QByteArray("[Window]\r\nREMEMBER=1\r\nHISTORYVIEW=day\r\n") << -1 << true << -1
                                                << QByteArray("[Window]\r\nREMEMBER=1\r\nGEOMETRY=01\r\nWIDTHS=,,,,,,\r\nPAGE=1\r\n");
    // The view read is none, but writing view 1 replaces the -1 line in place.
    QTest::newRow("negative reads as none") << QByteArray("[Window]\r\nREMEMBER=1\r\nHISTORYVIEW=-1\r\n") << -1 << true << 1
                                            << QByteArray("[Window]\r\nREMEMBER=1\r\nHISTORYVIEW=1\r\nGEOMETRY=01\r\nWIDTHS=,,,,,,\r\nPAGE=1\r\n");
}

void TestSettings::historyView()
{
    QFETCH(QByteArray, before);
    QFETCH(int, read);
    QFETCH(bool, remember);
    QFETCH(int, view);
    QFETCH(QByteArray, after);
    IniFixture fixture;
    fixture.write(before);
    QCOMPARE(ReadWindowSettings(IniFile(fixture.path())).HistoryView.value_or(-1), read);
    WindowSettings window;
    window.Remember = remember;
    // One byte, written as GEOMETRY=01.
    window.Geometry = "\x01";
    window.Page = 1;
    // A view of -1 leaves HistoryView empty, which makes the write remove the key.
    if (view >= 0)
        window.HistoryView = view;
    IniFile ini(fixture.path());
    WriteWindowSettings(ini, window);
    ini.UpdateFile();
    QCOMPARE(fixture.read(), after);
}

void TestSettings::readHistory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("history");
    // Every key in [URLLIST] counts whatever its name, in the order of the file, so zz comes
    // before URL0.
    QTest::newRow("file order, any key names") << QByteArray("[URLLIST]\r\nzz=b\r\nURL0=a\r\n") << QByteArrayList{"b", "a"};
    QTest::newRow("empty values skipped") << QByteArray("[URLLIST]\r\nURL0=a\r\nURL1=\r\nURL2=b\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("only empty values") << QByteArray("[URLLIST]\r\nURL0=\r\n") << QByteArrayList{};
    // Reading neither removes duplicates nor sorts.
    QTest::newRow("duplicates kept") << QByteArray("[URLLIST]\r\nURL0=a\r\nURL1=a\r\n") << QByteArrayList{"a", "a"};
    // Values longer than 99 bytes are cut to their first 99.
    QTest::newRow("cut to 99 bytes") << QByteArray("[URLLIST]\r\nURL0=" + QByteArray(120, 'x') + "\r\n") << QByteArrayList{QByteArray(99, 'x')};
}

void TestSettings::readHistory()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, history);
    IniFixture ini;
    ini.write(file);
    QCOMPARE(ReadAddressHistory(IniFile(ini.path())), strings(history));
}

void TestSettings::writeKeepsForeignLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Without a file, [Proxy] is written before [URLLIST], with CRLF line ends.
    QTest::newRow("no file")
        << QByteArray() << QByteArray("[Proxy]\r\nUSE=1\r\nADDR=p\r\nPORT=1\r\n[URLLIST]\r\nURL0=a\r\n");
    // The file uses LF and has no final newline: values are replaced in place in the lowercase
    // [proxy] section, the added ADDR line gets CRLF, URL5=keep is not touched, and the last line
    // stays without a line end.
    QTest::newRow("values replaced where they stand, the rest untouched")
        << QByteArray("; mine\n[Other]\nk=v\n\n[proxy]\nPORT = 9\nextra=1\nUSE=0\n\n[URLLIST]\nURL0=old\nURL5=keep")
        << QByteArray("; mine\n[Other]\nk=v\n\n[proxy]\nPORT=1\nextra=1\nUSE=1\nADDR=p\r\n\n[URLLIST]\nURL0=a\nURL5=keep");
}

void TestSettings::writeKeepsForeignLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    IniFixture fixture;
    if (!before.isEmpty())
        fixture.write(before);
    IniFile ini(fixture.path());
    // Proxy on, at address p and port 1, with the one-entry history "a".
    WriteSettings(ini, ProxySettings{true, "p", "1"}, {"a"});
    ini.UpdateFile();
    QCOMPARE(fixture.read(), after);
}

void TestSettings::writesAtMostTenAddresses()
{
    IniFixture fixture;
    IniFile ini(fixture.path());
    std::vector<std::string> history;
    // Fifteen entries, u0 to u14.
    for (int i = 0; i < 15; ++i)
        history.push_back("u" + std::to_string(i));
    WriteSettings(ini, ProxySettings{}, history);
    ini.UpdateFile();
    const auto written = ReadAddressHistory(IniFile(fixture.path()));
    // Reading back gives only the first ten, u0 to u9.
    QCOMPARE(written, std::vector<std::string>(history.begin(), history.begin() + 10));
}

void TestSettings::unwrittenKeysSurvive()
{
    // URL0=a, URL1 empty, URL2=b loads as a, b; the close writes URL0=a and
    // URL1=b and leaves URL2=b, so the next start has a, b, b.
    IniFixture fixture;
    fixture.write("[URLLIST]\r\nURL0=a\r\nURL1=\r\nURL2=b\r\n");
    IniFile ini(fixture.path());
    // The same IniFile object is read and then written, the order used when the program loads and
    // closes.
    const auto history = ReadAddressHistory(ini);
    WriteSettings(ini, ProxySettings{}, history);
    ini.UpdateFile();
    QCOMPARE(ReadAddressHistory(IniFile(fixture.path())), (std::vector<std::string>{"a", "b", "b"}));
}

void TestSettings::writeFailure()
{
    IniFixture fixture;
    // Creating a directory at the file's path makes the file impossible to write, so UpdateFile()
    // has to fail.
    QDir().mkpath(QString::fromStdString(fixture.path()));
    IniFile ini(fixture.path());
    // WriteSettings() only changes the IniFile in memory; the failure comes later, from
    // UpdateFile().
    WriteSettings(ini, ProxySettings{}, {"a"});
    try {
        ini.UpdateFile();
        QFAIL("wrote over a directory");
    } catch (const qx::Error& error) {
        // The message is the file's path, a space and a fixed byte text, compared byte for byte.
        QCOMPARE(std::string(error.what()), fixture.path() + " \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1");
    }
}

void TestSettings::rememberAddress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("items");
    // A new address is put at the front and the older ones keep their order.
    QTest::newRow("new address goes to the front") << QByteArray("http://c/") << QByteArrayList{"http://c/", "http://a/", "http://B/"};
    QTest::newRow("differs only in case") << QByteArray("HTTP://b/") << QByteArrayList{"http://a/", "http://B/"};
    // A known address is not moved to the front.
    QTest::newRow("known address keeps its place") << QByteArray("http://B/") << QByteArrayList{"http://a/", "http://B/"};
    // Empty text adds nothing.
    QTest::newRow("empty text") << QByteArray() << QByteArrayList{"http://a/", "http://B/"};
}

void TestSettings::rememberAddress()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, items);
    std::vector<std::string> history{"http://a/", "http://B/"};
    RememberAddress(history, text.toStdString());
    QCOMPARE(history, strings(items));
}

// No QApplication is created; the tests need only the QtCore file and directory classes.
QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
