#include "BusNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

BusNotice::BusNotice(QString appName, QString appId, QObject* parent)
    : QObject(parent)
    , m_appName(std::move(appName))
    , m_appId(std::move(appId))
{
}

bool BusNotice::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_listening) {
        // Any sender: the service's unique name is not known before it
        // answers, and the ids tell our notices apart.
        bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
        m_listening = true;
    }
    return true;
}

void BusNotice::Show(const QString& title, const QString& body)
{
    if (!listen()) {
        emit Refused(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << m_appName << uint(0) << m_appId << title << body.toHtmlEscaped()
         << QStringList{kDefaultAction, QStringLiteral("表示")}
         << QVariantMap{{QStringLiteral("desktop-entry"), m_appId}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            emit Refused(title, body);
        else
            m_shown.insert(reply.value());
        watcher->deleteLater();
    });
}

void BusNotice::onActionInvoked(uint id, const QString& action)
{
    if (action == kDefaultAction && m_shown.contains(id))
        emit Clicked();
}

void BusNotice::onNotificationClosed(uint id, uint)
{
    m_shown.remove(id);
}
