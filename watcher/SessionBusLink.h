#pragma once
// The background watcher's tie to the session it was started in. As session
// services do, it keeps a connection to the session's bus: a logout ends the
// bus, and once the bus has been gone for 30 seconds without coming back at
// its address, the session is over and the watcher's part in it too. A
// watcher started without a session bus (a text console), or whose bus did
// not answer when it began, is tied to no session.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class SessionBusLink : public QObject {
    Q_OBJECT
public:
    // second is how long one second lasts.
    explicit SessionBusLink(std::chrono::milliseconds second = std::chrono::seconds(1), QObject* parent = nullptr);
    ~SessionBusLink() override;

    // Where the session bus is, as the bus library itself looks: the address
    // in DBUS_SESSION_BUS_ADDRESS when it is set, else the bus socket in
    // XDG_RUNTIME_DIR (an absolute path). Empty without either.
    static QString SessionAddress(const char* address, const char* runtimeDirectory);

    // Connects to the bus at address; false, holding nothing, when the
    // address is empty or no bus answers there.
    bool Hold(const QString& address);
    bool Held() const { return !m_name.isEmpty(); }

signals:
    // Once, when the bus has been gone for 30 seconds.
    void Gone();

private slots:
    void lost();

private:
    bool connectBus();
    void dropConnection();

    std::chrono::milliseconds m_second;
    QString m_address;
    QString m_name;
    int m_connections = 0;
    QTimer m_again;
    QTimer m_gone;
};
