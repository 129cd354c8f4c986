#pragma once
// A notice sent to the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), with the program's name, its icon and a
// default action. Nothing touches the bus before the first notice. A notice
// the service does not take (no bus, no service, an error, no answer in
// time) is handed back by Refused; a click on one it showed emits Clicked.
//
// The bus is spoken to over a unix socket of this class's own, through
// buswire: a D-Bus library would cost the background watcher a megabyte of
// memory for the few notices it sends.

#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QSocketNotifier;

namespace buswire {
struct Message;
}

class BusNotice : public QObject {
    Q_OBJECT
public:
    // appId names the icon and the desktop entry. A notice the service has
    // not answered within answerTime is refused.
    BusNotice(QString appName, QString appId, QObject* parent = nullptr, int answerTime = 25000);
    ~BusNotice() override;

    // Shows title and body as plain text: markup characters in the body,
    // which may come from the network, are escaped for the service. Returns
    // at once; the service answers later.
    void Show(const QString& title, const QString& body);

signals:
    void Clicked();
    void Refused(const QString& title, const QString& body);

private:
    struct Notice {
        QString Title;
        QString Body;
    };

    bool open();
    void close();
    void readable();
    void writable();
    bool authenticated();
    void take(const buswire::Message& message);
    void send(const std::string& bytes);
    void notify(const Notice& notice);

    QString m_appName;
    QString m_appId;
    int m_answerTime;

    int m_socket = -1;
    QSocketNotifier* m_reading = nullptr;
    QSocketNotifier* m_writing = nullptr;
    bool m_ready = false; // the handshake is over: messages flow
    unsigned m_connection = 0; // counts the connections, for their timers
    std::string m_in;
    std::string m_out;
    std::uint32_t m_serial = 0;

    std::vector<Notice> m_waiting;             // until the handshake is over
    std::map<std::uint32_t, Notice> m_asked;   // by the serial of their call
    QSet<uint> m_shown; // ids the service gave our notices that are still up
};
