#pragma once
// A notice sent to the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), with the program's name, its icon and a
// default action. Nothing touches the bus before the first notice. A notice
// the service does not take (no bus, no service, an error) is handed back by
// Refused; a click on one it showed emits Clicked.

#include <QObject>
#include <QSet>
#include <QString>

class BusNotice : public QObject {
    Q_OBJECT
public:
    // appId names the icon and the desktop entry.
    BusNotice(QString appName, QString appId, QObject* parent = nullptr);

    // Shows title and body as plain text: markup characters in the body,
    // which may come from the network, are escaped for the service. Returns
    // at once; the service answers later.
    void Show(const QString& title, const QString& body);

signals:
    void Clicked();
    void Refused(const QString& title, const QString& body);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    bool listen();

    QString m_appName;
    QString m_appId;
    bool m_listening = false;
    QSet<uint> m_shown; // ids the service gave our notices that are still up
};
