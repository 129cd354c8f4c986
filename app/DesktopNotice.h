#pragma once
// A notice on the desktop. It goes to the freedesktop notification service
// (BusNotice); where no such service answers, it becomes the tray icon's
// message when the desktop has a tray; otherwise it is dropped. None of these
// is an error. A click on a notice shown here emits Clicked.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class BusNotice;
class QSystemTrayIcon;

class DesktopNotice : public QObject {
    Q_OBJECT
public:
    // appId names the icon and the desktop entry; drawTrayIcon draws what a
    // tray shows, the first time the fallback needs it.
    DesktopNotice(QString appName, QString appId, std::function<QIcon()> drawTrayIcon, QObject* parent = nullptr);

    // Shows title and body as plain text: markup characters in the body,
    // which may come from the network, are escaped for the service. Returns
    // at once; the service answers later.
    void Show(const QString& title, const QString& body);

    // The icon the tray fallback shows, drawn on the first call.
    const QIcon& TrayIcon();

signals:
    void Clicked();

private:
    void showInTray(const QString& title, const QString& body);

    QString m_appName;
    BusNotice* m_bus;
    std::function<QIcon()> m_drawTrayIcon;
    std::optional<QIcon> m_trayIcon;
    QSystemTrayIcon* m_tray = nullptr;
};
