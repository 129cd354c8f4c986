/*
 * Keeps one named connection to the session bus and listens for its local Disconnected signal.
 * When that signal comes, a repeating timer retries the stored address every five watch-seconds
 * while a single-shot timer counts thirty. A successful retry stops both timers; expiry stops the
 * retries and emits Gone.
 */
#include "SessionBusLink.h"

#include <QDBusConnection>

namespace {

// Watch-seconds the bus may stay gone. With m_second at 1000 ms, Gone comes 30000 ms after the
// loss.
constexpr int kGoneSeconds = 30;
// While the bus is gone, how often its address is tried again.
constexpr int kAgainSeconds = 5;

const char* const kLocalPath = "/org/freedesktop/DBus/Local";
const char* const kLocalInterface = "org.freedesktop.DBus.Local";

// A path as a bus address writes it: bytes outside the plain set %-escaped.
QString escapedForAddress(const QByteArray& path)
{
    static const char kHex[] = "0123456789abcdef";
    QString escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           byte == '-' || byte == '_' || byte == '/' || byte == '.' || byte == '\\' || byte == '*';
        if (plain) {
            escaped += QChar(byte);
        } else {
            escaped += QChar('%');
            // The high nibble comes first: a space, byte 0x20, becomes %20.
            escaped += QChar(kHex[byte >> 4]);
            escaped += QChar(kHex[byte & 15]);
        }
    }
    return escaped;
}

} // namespace

SessionBusLink::SessionBusLink(std::chrono::milliseconds second, QObject* parent)
    : QObject(parent), m_second(second)
{
    m_again.setInterval(m_second * kAgainSeconds);
    connect(&m_again, &QTimer::timeout, this, [this] {
        if (!connectBus())
            return;
        m_again.stop();
        m_gone.stop();
    });
    m_gone.setSingleShot(true);
    connect(&m_gone, &QTimer::timeout, this, [this] {
        m_again.stop();
        emit Gone();
    });
}

SessionBusLink::~SessionBusLink()
{
    dropConnection();
}

QString SessionBusLink::SessionAddress(const char* address, const char* runtimeDirectory)
{
    if (address && *address)
        return QString::fromLocal8Bit(address);
    // Only an absolute directory is used: /run/x gives unix:path=/run/x/bus.
    if (runtimeDirectory && *runtimeDirectory == '/')
        return QStringLiteral("unix:path=") + escapedForAddress(QByteArray(runtimeDirectory) + "/bus");
    return {};
}

bool SessionBusLink::Hold(const QString& address)
{
    // A link already held returns true without reconnecting. An empty address just reports the
    // current state.
    if (address.isEmpty() || Held())
        return Held();
    m_address = address;
    return connectBus();
}

bool SessionBusLink::connectBus()
{
    dropConnection();
    // Each attempt takes a new name, because connectToBus with a name still registered hands back
    // that connection instead of opening a new one.
    const QString name = QStringLiteral("quorrix-watch-session-%1").arg(++m_connections);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
    // The bus library says so itself when the connection goes: the bus
    // ended, or closed it.
    if (!bus.isConnected() ||
        !bus.connect(QString(), QString::fromLatin1(kLocalPath), QString::fromLatin1(kLocalInterface), QStringLiteral("Disconnected"), this,
                     SLOT(lost()))) {
        // A failed connection stays registered under its name until it is removed here. m_name
        // stays empty, so Held stays false.
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    m_name = name;
    return true;
}

void SessionBusLink::dropConnection()
{
    if (m_name.isEmpty())
        return;
    QDBusConnection::disconnectFromBus(m_name);
    m_name.clear();
}

void SessionBusLink::lost()
{
    // Further losses while the count runs leave the thirty-second clock timed from the first loss.
    if (m_gone.isActive())
        return;
    m_gone.start(m_second * kGoneSeconds);
    m_again.start();
}
