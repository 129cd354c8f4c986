#include "SessionBus.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace sessionbus {

QString Address()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return QString::fromUtf8(address);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.startsWith('/'))
        return {};
    const QByteArray socket = runtime + "/bus";
    struct stat info {};
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    // A value in a bus address keeps only these bytes as they are.
    return QStringLiteral("unix:path=") + QString::fromLatin1(socket.toPercentEncoding("/*", "~"));
}

QString NewConnectionName(const QString& purpose)
{
    static QAtomicInteger<unsigned> count;
    return QStringLiteral("quorrix-%1-%2").arg(purpose).arg(++count);
}

namespace {

std::atomic<int> g_openings{0};

} // namespace

void OpenInBackground(const QString& address, const QString& name, QObject* context, std::function<void(bool)> done)
{
    // Qt D-Bus holds every use of any connection while it opens one, for
    // as long as the bus takes to answer: only this thread waits, and the
    // caller's thread touches the connection only once it is open.
    auto connected = std::make_shared<std::atomic<bool>>(false);
    ++g_openings;
    QThread* opening = QThread::create([address, name, connected] {
        const bool open = QDBusConnection::connectToBus(address, name).isConnected();
        if (!open)
            QDBusConnection::disconnectFromBus(name);
        *connected = open;
        --g_openings;
    });
    // The thread object lives on the caller's thread, so the answer comes
    // there.
    QObject::connect(opening, &QThread::finished, opening, [opening, name, connected, context = QPointer<QObject>(context), done = std::move(done)] {
        opening->deleteLater();
        if (context)
            done(*connected);
        else if (*connected)
            QDBusConnection::disconnectFromBus(name);
    });
    opening->start();
}

int OpeningsUnderWay()
{
    return g_openings;
}

} // namespace sessionbus
