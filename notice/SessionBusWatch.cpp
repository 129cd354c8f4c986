#include "SessionBusWatch.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QTimer>

SessionBusWatch::SessionBusWatch(QObject* parent, std::chrono::milliseconds grace) : QObject(parent), m_grace(grace) {}

SessionBusWatch::~SessionBusWatch()
{
    // One being opened is closed once it is open, by OpenInBackground.
    if (!m_connection.isEmpty())
        QDBusConnection::disconnectFromBus(m_connection);
}

bool SessionBusWatch::Start()
{
    if (m_hadBus)
        return true;
    const QString address = sessionbus::Address();
    m_hadBus = !address.isEmpty();
    if (m_hadBus) {
        const QString name = sessionbus::NewConnectionName(QStringLiteral("session"));
        sessionbus::OpenInBackground(address, name, this, [this, name](bool connected) { opened(name, connected); });
    }
    return m_hadBus;
}

void SessionBusWatch::opened(const QString& name, bool connected)
{
    if (!connected) {
        lost();
        return;
    }
    m_connection = name;
    m_connected = true;
    QDBusConnection bus(name);
    // The bus library tells its own connection's loss as a signal that
    // never crosses the bus.
    bus.connect({}, QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                this, SLOT(lost()));
    if (!bus.isConnected()) // lost before it was listened for
        lost();
}

void SessionBusWatch::lost()
{
    m_connected = false;
    if (m_gone)
        return;
    m_gone = new QTimer(this);
    m_gone->setSingleShot(true);
    connect(m_gone, &QTimer::timeout, this, &SessionBusWatch::Gone);
    m_gone->start(m_grace);
}
