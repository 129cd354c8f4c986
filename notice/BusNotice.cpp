#include "BusNotice.h"

#include "BusWire.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

const buswire::Call kNotify{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify"};
const buswire::Call kHello{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"};
const buswire::Call kAddMatch{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch"};
// Any sender: the service's unique name is not known before it answers, and
// the ids tell our notices apart.
constexpr char kSignals[] = "type='signal',path='/org/freedesktop/Notifications',interface='org.freedesktop.Notifications'";
constexpr char kDefaultAction[] = "default";
// Nothing the bus sends here comes near this: answers and two small signals.
constexpr std::size_t kMessageLimit = 1 << 20;

int connectTo(const buswire::Endpoint& endpoint)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and has none at its end.
    const std::size_t skip = endpoint.Abstract ? 1 : 0;
    if (skip + endpoint.Name.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + skip, endpoint.Name.data(), endpoint.Name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + endpoint.Name.size() + (endpoint.Abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

BusNotice::BusNotice(QString appName, QString appId, QObject* parent, int answerTime)
    : QObject(parent), m_appName(std::move(appName)), m_appId(std::move(appId)), m_answerTime(answerTime)
{
}

BusNotice::~BusNotice()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void BusNotice::Show(const QString& title, const QString& body)
{
    if (m_socket < 0 && !open()) {
        emit Refused(title, body);
        return;
    }
    if (m_ready)
        notify({title, body});
    else
        m_waiting.push_back({title, body});
}

bool BusNotice::open()
{
    for (const buswire::Endpoint& endpoint : buswire::SessionEndpoints(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"))) {
        m_socket = connectTo(endpoint);
        if (m_socket >= 0)
            break;
    }
    if (m_socket < 0)
        return false;
    ++m_connection;
    m_reading = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_reading, &QSocketNotifier::activated, this, &BusNotice::readable);
    m_writing = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
    m_writing->setEnabled(false);
    connect(m_writing, &QSocketNotifier::activated, this, &BusNotice::writable);
    // A bus that never ends the handshake refuses what waits for it.
    QTimer::singleShot(m_answerTime, this, [this, connection = m_connection] {
        if (connection == m_connection && m_socket >= 0 && !m_ready)
            close();
    });
    send(buswire::AuthRequest(::getuid()));
    return m_socket >= 0;
}

void BusNotice::close()
{
    if (m_socket < 0)
        return;
    for (QSocketNotifier* notifier : {m_reading, m_writing}) {
        notifier->setEnabled(false);
        notifier->deleteLater(); // it may be the one calling
    }
    m_reading = m_writing = nullptr;
    ::close(m_socket);
    m_socket = -1;
    m_ready = false;
    m_in.clear();
    m_out.clear();
    m_shown.clear(); // their clicks would come on the connection gone
    std::vector<Notice> refused = std::exchange(m_waiting, {});
    for (auto& [serial, notice] : std::exchange(m_asked, {}))
        refused.push_back(std::move(notice));
    for (const Notice& notice : refused)
        emit Refused(notice.Title, notice.Body);
}

void BusNotice::send(const std::string& bytes)
{
    m_out += bytes;
    writable();
}

void BusNotice::writable()
{
    while (!m_out.empty()) {
        const ssize_t sent = ::send(m_socket, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            m_out.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writing->setEnabled(true);
            return;
        } else if (sent < 0 && errno != EINTR) {
            close();
            return;
        }
    }
    m_writing->setEnabled(false);
}

void BusNotice::readable()
{
    char buffer[4096];
    while (m_socket >= 0) {
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            close(); // the bus has gone
            return;
        }
        m_in.append(buffer, static_cast<std::size_t>(got));
        if (!m_ready && !authenticated())
            continue;
        // Each whole message in turn; one this cannot read is skipped.
        while (m_socket >= 0) {
            const std::optional<std::size_t> length = buswire::MessageLength(m_in, kMessageLimit);
            if (!length) {
                close(); // the stream's frame is lost
                return;
            }
            if (*length == 0)
                break;
            const std::optional<buswire::Message> message = buswire::ParseMessage(std::string_view(m_in).substr(0, *length));
            m_in.erase(0, *length);
            if (message)
                take(*message);
        }
    }
}

bool BusNotice::authenticated()
{
    std::size_t line = 0;
    switch (buswire::ReadAuthAnswer(m_in, line)) {
    case buswire::AuthAnswer::Incomplete:
        return false;
    case buswire::AuthAnswer::Refused:
        close();
        return false;
    case buswire::AuthAnswer::Accepted:
        break;
    }
    m_in.erase(0, line);
    m_ready = true;
    buswire::Arguments rule;
    rule.String(kSignals);
    const std::uint32_t hello = ++m_serial;
    const std::uint32_t match = ++m_serial;
    send(std::string(buswire::kBegin) + buswire::MethodCall(hello, kHello) + buswire::MethodCall(match, kAddMatch, rule));
    for (const Notice& notice : std::exchange(m_waiting, {}))
        notify(notice);
    return m_socket >= 0;
}

void BusNotice::notify(const Notice& notice)
{
    if (m_socket < 0) {
        emit Refused(notice.Title, notice.Body);
        return;
    }
    if (++m_serial == 0) // zero is no serial
        ++m_serial;
    const std::uint32_t serial = m_serial;
    buswire::Arguments arguments;
    arguments.String(m_appName.toStdString())
        .U32(0)
        .String(m_appId.toStdString())
        .String(notice.Title.toStdString())
        .String(notice.Body.toHtmlEscaped().toStdString())
        .Strings({kDefaultAction, "表示"})
        .StringHints({{"desktop-entry", m_appId.toStdString()}})
        .I32(-1);
    m_asked.emplace(serial, notice);
    QTimer::singleShot(m_answerTime, this, [this, serial] {
        const auto asked = m_asked.find(serial);
        if (asked == m_asked.end())
            return;
        const Notice late = std::move(asked->second);
        m_asked.erase(asked);
        emit Refused(late.Title, late.Body);
    });
    send(buswire::MethodCall(serial, kNotify, arguments));
}

void BusNotice::take(const buswire::Message& message)
{
    using buswire::Type;
    buswire::Reader reader(message);
    if (message.Kind == Type::Reply || message.Kind == Type::Error) {
        const auto asked = m_asked.find(message.ReplySerial);
        if (asked == m_asked.end())
            return; // the bus's answers to Hello and AddMatch, or one too late
        const Notice notice = std::move(asked->second);
        m_asked.erase(asked);
        const std::optional<std::uint32_t> id = message.Kind == Type::Reply && message.Signature == "u" ? reader.U32() : std::nullopt;
        if (id)
            m_shown.insert(*id);
        else
            emit Refused(notice.Title, notice.Body);
        return;
    }
    if (message.Kind != Type::Signal || message.Path != kNotify.Path || message.Interface != kNotify.Interface)
        return;
    if (message.Member == "ActionInvoked" && message.Signature == "us") {
        const std::optional<std::uint32_t> id = reader.U32();
        const std::optional<std::string> action = reader.String();
        if (id && action == kDefaultAction && m_shown.contains(*id))
            emit Clicked();
    } else if (message.Member == "NotificationClosed" && message.Signature == "uu") {
        if (const std::optional<std::uint32_t> id = reader.U32())
            m_shown.remove(*id);
    }
}
