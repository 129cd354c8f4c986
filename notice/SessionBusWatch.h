#pragma once
// The session bus a program was started with, watched so that the program
// can end with its session, as session services do: Gone is emitted once
// that bus has been out of reach for the grace time, whether the connection
// opened at Start was lost or could not be opened at all. A bus that comes
// up at the same address afterwards is another session's, and does not
// count. Without a session bus at the start (a text console), nothing is
// watched and Gone never comes.

#include <QObject>
#include <QString>
#include <chrono>

class QTimer;

class SessionBusWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionBusWatch(QObject* parent = nullptr, std::chrono::milliseconds grace = std::chrono::seconds(30));
    ~SessionBusWatch() override;

    // Opens a connection to the session bus when its address is known, in
    // the background, and keeps it. Returns HadBus().
    bool Start();

    // Whether the process was started with a session bus: its address was
    // known at Start.
    bool HadBus() const { return m_hadBus; }

    // Whether the connection is open: false before its answer, and once
    // the bus has gone.
    bool Connected() const { return m_connected; }

signals:
    void Gone();

private slots:
    void lost();

private:
    void opened(const QString& name, bool connected);

    std::chrono::milliseconds m_grace;
    bool m_hadBus = false;
    bool m_connected = false;
    QString m_connection;
    QTimer* m_gone = nullptr;
};
