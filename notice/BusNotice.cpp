#include "BusNotice.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = kService;
const QString kDefaultAction = QStringLiteral("default");

// text as a bus string may hold it: no zero character, no surrogate without
// its pair. The bus drops a connection that sends either.
QString mended(QString text)
{
    const QChar replacement(0xFFFD);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isNull() || c.isSurrogate())
            text[i] = replacement;
    }
    return text;
}

} // namespace

BusNotice::BusNotice(QString appName, QString appId, QObject* parent, int answerTime)
    : QObject(parent), m_appName(std::move(appName)), m_appId(std::move(appId)), m_answerTime(answerTime)
{
}

BusNotice::~BusNotice()
{
    // One being opened is closed once it is open, by OpenInBackground.
    if (!m_connection.isEmpty())
        QDBusConnection::disconnectFromBus(m_connection);
}

void BusNotice::Show(const QString& title, const QString& body)
{
    const Notice notice{title, body, QDeadlineTimer(m_answerTime)};
    if (!m_connection.isEmpty() && !QDBusConnection(m_connection).isConnected())
        close();
    if (!m_connection.isEmpty()) {
        notify(notice);
        return;
    }
    if (m_opening.isEmpty()) {
        const QString address = sessionbus::Address();
        if (!address.isEmpty())
            open(address);
    }
    // A bus that has let the answer time pass without answering holds no
    // more notices until it does answer.
    if (m_opening.isEmpty() || m_givenUp)
        emit Refused(title, body);
    else
        m_waiting.push_back(notice);
}

void BusNotice::open(const QString& address)
{
    const QString name = sessionbus::NewConnectionName(QStringLiteral("notice"));
    m_opening = name;
    sessionbus::OpenInBackground(address, name, this, [this](bool connected) { opened(connected); });
    // A bus that does not answer keeps the notices no longer than a service
    // that does not.
    QTimer::singleShot(m_answerTime, this, [this, name] {
        if (m_opening == name) {
            m_givenUp = true;
            refuseWaiting();
        }
    });
}

// Even a bus that answers after the answer time is used from then on.
void BusNotice::opened(bool connected)
{
    const QString name = std::exchange(m_opening, {});
    m_givenUp = false;
    if (!connected) {
        refuseWaiting();
        return;
    }
    m_connection = name;
    QDBusConnection bus(name);
    // Any sender's: only the service's current owner is heard, below.
    bus.connect({}, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString, QDBusMessage)));
    bus.connect({}, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint, QDBusMessage)));
    m_owners = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_owners, &QDBusServiceWatcher::serviceOwnerChanged, this, &BusNotice::ownerChanged);
    for (const Notice& notice : std::exchange(m_waiting, {}))
        notify(notice);
}

void BusNotice::close()
{
    delete std::exchange(m_owners, nullptr);
    QDBusConnection::disconnectFromBus(m_connection);
    m_connection.clear();
    m_owner.clear();
    m_shown.clear(); // their clicks would come on the connection gone
}

void BusNotice::refuseWaiting()
{
    for (const Notice& notice : std::exchange(m_waiting, {}))
        emit Refused(notice.Title, notice.Body);
}

void BusNotice::notify(const Notice& notice)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << mended(m_appName) << 0u << mended(m_appId) << mended(notice.Title) << mended(notice.Body.toHtmlEscaped())
         << QStringList{kDefaultAction, QStringLiteral("表示")} << QVariantMap{{QStringLiteral("desktop-entry"), mended(m_appId)}} << -1;
    // A bus that has gone answers at once with an error.
    const int timeout = static_cast<int>(std::max<qint64>(1, notice.Due.remainingTime()));
    auto* answer = new QDBusPendingCallWatcher(QDBusConnection(m_connection).asyncCall(call, timeout), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, notice, connection = m_connection](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusMessage reply = answer->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QStringLiteral("u")) {
            emit Refused(notice.Title, notice.Body);
            return;
        }
        if (connection != m_connection)
            return; // shown, but its clicks would come on the connection gone
        // Whoever answers holds the service's name at that moment.
        if (reply.service() != m_owner) {
            m_owner = reply.service();
            m_shown.clear();
        }
        m_shown.insert(reply.arguments().constFirst().toUInt());
    });
}

void BusNotice::actionInvoked(uint id, const QString& action, const QDBusMessage& message)
{
    if (message.service() == m_owner && action == kDefaultAction && m_shown.contains(id))
        emit Clicked();
}

void BusNotice::notificationClosed(uint id, uint, const QDBusMessage& message)
{
    if (message.service() == m_owner)
        m_shown.remove(id);
}

// The ids a service gave are its own: another owner's clicks never name them.
void BusNotice::ownerChanged(const QString&, const QString&, const QString& newOwner)
{
    if (newOwner != m_owner) {
        m_owner.clear();
        m_shown.clear();
    }
}
