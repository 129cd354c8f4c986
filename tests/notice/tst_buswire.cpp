// The D-Bus wire format: addresses, the handshake, the strings the bus
// accepts, and reading what it sends. The messages read here were written
// by a marshaller of the test's own, in both byte orders.

#include "BusWire.h"

#include <QtTest>

using buswire::Endpoint;
using Endpoints = std::vector<Endpoint>;
// Both types are registered with Qt's metatype system so that they can be stored in QTest data
// columns and read back with QFETCH.
Q_DECLARE_METATYPE(Endpoints)
Q_DECLARE_METATYPE(std::string)

namespace {

// An answer to a Notify call with serial 3: the id 12, from ":1.4".
const QByteArray kNotifyReply = QByteArray::fromHex("6c02000104000000050000001d0000000501750003000000080167000175000007017300040000003a312e34000000000c000000");
// ActionInvoked(12, "default") from the notification service, big-endian.
const QByteArray kActionInvoked = QByteArray::fromHex(
    "4204000100000010000000090000007001016f000000001e2f6f72672f667265656465736b746f702f4e6f74696669636174696f6e7300000201730000"
    "00001d6f72672e667265656465736b746f702e4e6f74696669636174696f6e73000000030173000000000d416374696f6e496e766f6b656400000008"
    "016700027573000000000c0000000764656661756c7400");

// Wraps the array's bytes without copying them. The length comes from size(), so embedded zero
// bytes such as those in "a\0b" stay part of the view; the view is only valid while the array
// lives.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

// Each slot that ends in _data fills a table, and QTest runs the slot of the same name once for
// each of its rows.
class TestBusWire : public QObject {
    Q_OBJECT

private slots:
    void parseAddress_data();
    void parseAddress();
    void sessionEndpoints();
    void handshake();
    void authAnswer_data();
    void authAnswer();
    void validString_data();
    void validString();
    void readsWhatTheBusSends();
    void refusesBrokenMessages_data();
    void refusesBrokenMessages();
    void callReadsBackAsWritten();
};

void TestBusWire::parseAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<Endpoints>("endpoints");
    // An Endpoint pairs a socket name with a flag that is true for an abstract socket and false
    // for a filesystem path.
    QTest::newRow("path") << QByteArray("unix:path=/run/user/1000/bus") << Endpoints{{"/run/user/1000/bus", false}};
    // Keys other than path and abstract, such as guid, are passed over and do not stop the entry
    // from being used.
    QTest::newRow("abstract with guid") << QByteArray("unix:abstract=/tmp/dbus-AbC,guid=0123") << Endpoints{{"/tmp/dbus-AbC", true}};
    // Each %XX escape is decoded in either hex case, so %20 becomes a space and both %2C and %2c
    // become a comma.
    QTest::newRow("escaped") << QByteArray("unix:path=/tmp/a%20b%2Cc%2c") << Endpoints{{"/tmp/a b,c,", false}};
    // Entries are split on ';' and kept in their order, and every transport other than unix yields
    // no endpoint.
    QTest::newRow("entries in order, tcp left out")
        << QByteArray("tcp:host=localhost,port=1;unix:path=/a;unix:abstract=b") << Endpoints{{"/a", false}, {"b", true}};
    // A bad escape costs only its own entry: "%2" is cut short and "%zz" is not hex, so only /c is
    // left.
    QTest::newRow("bad escape") << QByteArray("unix:path=/a%2;unix:path=/b%zz;unix:path=/c") << Endpoints{{"/c", false}};
    // A zero byte that decodes from %00 makes the entry unusable rather than cutting the name
    // short.
    QTest::newRow("zero byte escaped") << QByteArray("unix:path=/a%00b") << Endpoints{};
    // An entry that gives both a path and an abstract name is dropped as a whole.
    QTest::newRow("path and abstract both") << QByteArray("unix:path=/a,abstract=b") << Endpoints{};
    QTest::newRow("listen-only keys") << QByteArray("unix:tmpdir=/tmp;unix:runtime=yes") << Endpoints{};
    QTest::newRow("empty value") << QByteArray("unix:path=") << Endpoints{};
    QTest::newRow("no equals") << QByteArray("unix:path") << Endpoints{};
    // Empty entries at the start, in the middle or at the end are skipped.
    QTest::newRow("empty entries") << QByteArray(";;unix:path=/a;") << Endpoints{{"/a", false}};
    QTest::newRow("nothing") << QByteArray() << Endpoints{};
}

void TestBusWire::parseAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(Endpoints, endpoints);
    // The whole vector is compared, so both the order of the endpoints and each abstract flag must
    // match.
    QVERIFY(buswire::ParseAddress(view(address)) == endpoints);
}

void TestBusWire::sessionEndpoints()
{
    // The first argument is the address variable and the second is the runtime folder.
    QVERIFY(buswire::SessionEndpoints("unix:path=/a", "/run/user/1") == (Endpoints{{"/a", false}}));
    // A variable that is set wins, even when nothing in it can be used.
    QVERIFY(buswire::SessionEndpoints("tcp:host=x", "/run/user/1").empty());
    // An empty address counts as unset, so the fallback is "<runtime>/bus", and that fallback is
    // always a path and never abstract.
    QVERIFY(buswire::SessionEndpoints("", "/run/user/1") == (Endpoints{{"/run/user/1/bus", false}}));
    QVERIFY(buswire::SessionEndpoints(nullptr, "/run/user/1") == (Endpoints{{"/run/user/1/bus", false}}));
    // A runtime folder that does not start with '/' gives no fallback at all.
    QVERIFY(buswire::SessionEndpoints(nullptr, "run/user/1").empty());
    QVERIFY(buswire::SessionEndpoints(nullptr, nullptr).empty());
}

void TestBusWire::handshake()
{
    // A zero byte comes first, followed by the uid's decimal digits hex-encoded as the EXTERNAL
    // mechanism needs: 1000 is "1000", whose four digits are 31 30 30 30. The explicit lengths of
    // 25 and 19 keep the leading zero byte inside the std::string.
    QCOMPARE(buswire::AuthRequest(1000), std::string("\0AUTH EXTERNAL 31303030\r\n", 25));
    QCOMPARE(buswire::AuthRequest(0), std::string("\0AUTH EXTERNAL 30\r\n", 19));
}

void TestBusWire::authAnswer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("lineLength");
    // The enum values are cast to int so that they fit in int columns and compare as plain
    // numbers.
    const int incomplete = int(buswire::AuthAnswer::Incomplete), accepted = int(buswire::AuthAnswer::Accepted),
              refused = int(buswire::AuthAnswer::Refused);
    // lineLength counts the answer line together with its "\r\n": 2 + 1 + 8 + 2 = 13. The bytes
    // after it belong to the first message and are left unread.
    QTest::newRow("accepted, a message behind") << QByteArray("OK 0123abcd\r\nl\2\0\1") << accepted << 13;
    QTest::newRow("half a line") << QByteArray("OK 0123") << incomplete << 0;
    // A lone '\r' does not end a line, so this still waits for more and reports no line.
    QTest::newRow("line end split") << QByteArray("OK 0123\r") << incomplete << 0;
    QTest::newRow("rejected") << QByteArray("REJECTED EXTERNAL\r\n") << refused << 19;
    QTest::newRow("error") << QByteArray("ERROR\r\n") << refused << 7;
    // An OK line that carries no guid is refused, and its 4 bytes still count as the line.
    QTest::newRow("OK without a guid") << QByteArray("OK\r\n") << refused << 4;
    // A long run with no line end is refused outright instead of being waited on, and no line
    // length is reported.
    QTest::newRow("endless line") << QByteArray(5000, 'O') << refused << 0;
}

void TestBusWire::authAnswer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, answer);
    QFETCH(int, lineLength);
    // ReadAuthAnswer writes the line's length through this out-parameter.
    std::size_t line = 0;
    QCOMPARE(int(buswire::ReadAuthAnswer(view(bytes), line)), answer);
    QCOMPARE(int(line), lineLength);
}

void TestBusWire::validString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("valid");
    // These three bytes are the UTF-8 form of U+FFFD. In every row that follows, each bad byte
    // becomes one of them.
    const QByteArray bad("\xEF\xBF\xBD");
    QTest::newRow("ascii") << QByteArray("090-1234") << QByteArray("090-1234");
    // U+10FFFF is the highest code point allowed, so its four bytes pass unchanged.
    QTest::newRow("japanese and U+10FFFF") << QByteArray("友好\xF4\x8F\xBF\xBF") << QByteArray("友好\xF4\x8F\xBF\xBF");
    // A zero byte is replaced as well, because a bus string cannot hold one.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << "a" + bad + "b";
    // An encoded surrogate is not accepted as one character, so each of its 3 bytes is replaced on
    // its own.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << bad + bad + bad;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << bad + bad;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << bad + bad + bad + bad;
    // A sequence cut short at the end of the text loses each of its bytes, which here is 2
    // replacements after "a".
    QTest::newRow("cut short at the end") << QByteArray("a\xE5\x8F") << "a" + bad + bad;
    // In code page 932 bytes, the lead bytes are invalid as UTF-8 while the ASCII bytes after
    // them, 'F' and 'D', are kept.
    QTest::newRow("code page 932 bytes") << QByteArray("\x97\x46\x8D\x44") << bad + "F" + bad + "D";
}

void TestBusWire::validString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, valid);
    QCOMPARE(QByteArray::fromStdString(buswire::ValidString(view(text))), valid);
}

void TestBusWire::readsWhatTheBusSends()
{
    // Two messages and the start of a third arrive together.
    const QByteArray stream = kNotifyReply + kActionInvoked + kNotifyReply.left(20);
    // rest is a view over stream and is moved forward past each message as that message is read.
    std::string_view rest = view(stream);
    // MessageLength gives the full length of the first message once all of it is in the buffer;
    // the second argument is a size limit.
    QCOMPARE(buswire::MessageLength(rest, 1 << 20), std::optional<std::size_t>(kNotifyReply.size()));
    // ParseMessage is handed exactly one message, cut out by using the length found above.
    std::optional<buswire::Message> reply = buswire::ParseMessage(rest.substr(0, kNotifyReply.size()));
    QVERIFY(reply);
    QVERIFY(reply->Kind == buswire::Type::Reply && !reply->BigEndian);
    QCOMPARE(reply->Serial, 5u);
    QCOMPARE(reply->ReplySerial, 3u);
    QCOMPARE(reply->Signature, "u");
    // A Reader starts at the beginning of the body and reads values in the order of the signature.
    QCOMPARE(buswire::Reader(*reply).U32(), std::optional<std::uint32_t>(12));

    rest.remove_prefix(kNotifyReply.size());
    QCOMPARE(buswire::MessageLength(rest, 1 << 20), std::optional<std::size_t>(kActionInvoked.size()));
    std::optional<buswire::Message> signal = buswire::ParseMessage(rest.substr(0, kActionInvoked.size()));
    QVERIFY(signal);
    QVERIFY(signal->Kind == buswire::Type::Signal && signal->BigEndian);
    QCOMPARE(signal->Path, "/org/freedesktop/Notifications");
    QCOMPARE(signal->Interface, "org.freedesktop.Notifications");
    QCOMPARE(signal->Member, "ActionInvoked");
    QCOMPARE(signal->Signature, "us");
    buswire::Reader reader(*signal);
    QCOMPARE(reader.U32(), std::optional<std::uint32_t>(12));
    QCOMPARE(reader.String(), std::optional<std::string>("default"));
    QCOMPARE(reader.U32(), std::nullopt); // nothing more in the body

    rest.remove_prefix(kActionInvoked.size());
    // The 20 bytes of a third message are not enough, which gives 0 meaning "wait for more" rather
    // than nullopt, which would mean a broken frame.
    QCOMPARE(buswire::MessageLength(rest, 1 << 20), std::optional<std::size_t>(0));
}

void TestBusWire::refusesBrokenMessages_data()
{
    // A change to the ActionInvoked signal at offset, and whether its frame
    // still holds (the stream goes on past it) or not (the connection ends).
    QTest::addColumn<int>("offset");
    // bytes overwrite the message in place, starting at offset.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("framed");
    // The rows that are not framed break the header fields that MessageLength reads to find the
    // length, so no frame can be found.
    QTest::newRow("unknown byte order") << 0 << QByteArray("x") << false;
    QTest::newRow("protocol version 2") << 3 << QByteArray("\2") << false;
    // The body length becomes larger than the 1 << 20 limit passed in refusesBrokenMessages.
    QTest::newRow("body past the limit") << 4 << QByteArray("\x7f\0\0\0", 4) << false;
    QTest::newRow("fields past the format's bound") << 12 << QByteArray("\x7f\0\0\0", 4) << false;
    // From here on the length still adds up, so the stream could go on, but ParseMessage rejects
    // the message itself.
    QTest::newRow("unknown message type") << 1 << QByteArray("\x09") << true;
    QTest::newRow("serial zero") << 8 << QByteArray("\0\0\0\0", 4) << true;
    QTest::newRow("path field as a container") << 18 << QByteArray("a") << true;
    QTest::newRow("path field typed as a number") << 18 << QByteArray("u") << true;
    QTest::newRow("path longer than its field") << 20 << QByteArray("\0\0\x7f\x1e", 4) << true;
    // The offset 20 + 4 + 30 passes the path's 4-byte length and its 30 characters,
    // "/org/freedesktop/Notifications", and lands on the zero byte that should end it.
    QTest::newRow("path without its end") << 20 + 4 + 30 << QByteArray("x") << true;
    QTest::newRow("a header field's type two characters long") << 121 << QByteArray("\2") << true;
}

void TestBusWire::refusesBrokenMessages()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, framed);
    QByteArray message = kActionInvoked;
    // The same number of bytes is removed as is inserted, so the message keeps its size and every
    // other offset stays where it was.
    message.replace(offset, bytes.size(), bytes);
    const std::optional<std::size_t> length = buswire::MessageLength(view(message), 1 << 20);
    if (!framed) {
        QCOMPARE(length, std::nullopt);
        return;
    }
    // The length must still be exact, so that a reader could step over this message to the next
    // one.
    QCOMPARE(length, std::optional<std::size_t>(message.size()));
    QVERIFY(!buswire::ParseMessage(view(message)));
}

void TestBusWire::callReadsBackAsWritten()
{
    // Each call appends one value together with its type code: s, u, as, a{sv}, i and s, which
    // make the signature checked below.
    buswire::Arguments arguments;
    arguments.String("Quorrix").U32(0).Strings({"default", "表示"}).StringHints({{"desktop-entry", "quorrix"}}).I32(-1).String("末尾");
    const std::string call = buswire::MethodCall(7, {"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify"},
                                                 arguments);
    // A limit no smaller than the message lets the whole message through.
    QCOMPARE(buswire::MessageLength(call, call.size()), std::optional<std::size_t>(call.size()));
    // With one byte missing, the result is 0 (incomplete) rather than nullopt.
    QCOMPARE(buswire::MessageLength(std::string_view(call).substr(0, call.size() - 1), call.size()), std::optional<std::size_t>(0));
    const std::optional<buswire::Message> message = buswire::ParseMessage(call);
    QVERIFY(message);
    QVERIFY(message->Kind == buswire::Type::MethodCall);
    QCOMPARE(message->Serial, 7u);
    QCOMPARE(message->Member, "Notify");
    QCOMPARE(message->Signature, "suasa{sv}is");
    QCOMPARE(buswire::Reader(*message).String(), std::optional<std::string>("Quorrix"));
    // The last string sits where the arrays' lengths and alignment put it.
    QVERIFY(message->Body.size() >= 4 + 3);
    QCOMPARE(message->Body.substr(message->Body.size() - 7), std::string("末尾\0", 7));
}

QTEST_GUILESS_MAIN(TestBusWire)
#include "tst_buswire.moc"
