#pragma once
// A notice sent to the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), with the program's name, its icon and a
// default action. Nothing touches the bus before the first notice. A notice
// the service does not take (no bus, no service, an error, no answer within
// the answer time) is handed back by Refused; a click on one it showed, told
// by the service's current owner, emits Clicked.
//
// The bus is spoken to through Qt D-Bus, over a connection of this class's
// own, opened in the background at the first notice and, once the bus has
// gone (the desktop's bus restarted), opened anew at the next. While a bus
// that has not answered within the answer time is still being opened, each
// notice is refused at once.

#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

class BusNotice : public QObject {
    Q_OBJECT
public:
    // appId names the icon and the desktop entry. A notice the service has
    // not answered within answerTime (ms) is refused.
    BusNotice(QString appName, QString appId, QObject* parent = nullptr, int answerTime = 25000);
    ~BusNotice() override;

    // Shows title and body as plain text: markup characters in the body,
    // which may come from the network, are escaped for the service, and what
    // a bus string cannot hold becomes U+FFFD. Returns at once; the service
    // answers later.
    void Show(const QString& title, const QString& body);

signals:
    void Clicked();
    void Refused(const QString& title, const QString& body);

private slots:
    void actionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void notificationClosed(uint id, uint reason, const QDBusMessage& message);
    void ownerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    struct Notice {
        QString Title;
        QString Body;
        QDeadlineTimer Due; // refused when not taken by then
    };

    void open(const QString& address);
    void opened(bool connected);
    void close();
    void notify(const Notice& notice);
    void refuseWaiting();

    QString m_appName;
    QString m_appId;
    int m_answerTime;

    QString m_opening;    // the connection being opened, if any
    bool m_givenUp = false; // on it: its answer time has passed
    QString m_connection; // the open connection, if any
    std::vector<Notice> m_waiting; // for the connection being opened
    QDBusServiceWatcher* m_owners = nullptr; // of the open connection
    QString m_owner;   // the service's unique name on the bus, once known
    QSet<uint> m_shown; // ids the owner gave our notices that are still up
};
