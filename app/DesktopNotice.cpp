/*
 * Sends notices through BusNotice. When the bus refuses one, showInTray shows the same title and
 * body as the tray icon's message, making the tray icon on first use. Clicks from either path come
 * out as Clicked.
 */
#include "DesktopNotice.h"

#include "BusNotice.h"

#include <QSystemTrayIcon>

DesktopNotice::DesktopNotice(QString appName, QString appId, std::function<QIcon()> drawTrayIcon, QObject* parent)
    : QObject(parent)
    , m_appName(appName)
    , m_bus(new BusNotice(std::move(appName), std::move(appId), this))
    , m_drawTrayIcon(std::move(drawTrayIcon))
{
    connect(m_bus, &BusNotice::Clicked, this, &DesktopNotice::Clicked);
    connect(m_bus, &BusNotice::Refused, this, &DesktopNotice::showInTray);
}

const QIcon& DesktopNotice::TrayIcon()
{
    // Drawn once and cached; without a draw function the icon is empty.
    if (!m_trayIcon)
        m_trayIcon = m_drawTrayIcon ? m_drawTrayIcon() : QIcon();
    return *m_trayIcon;
}

void DesktopNotice::Show(const QString& title, const QString& body)
{
    m_bus->Show(title, body);
}

void DesktopNotice::showInTray(const QString& title, const QString& body)
{
    // With no tray, or a tray that cannot show messages, the notice is dropped.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return;
    // The tray icon is made on the first fallback and kept for later notices.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(TrayIcon(), this);
        m_tray->setToolTip(m_appName);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, &DesktopNotice::Clicked);
        m_tray->show();
    }
    m_tray->showMessage(title, body, TrayIcon());
}
