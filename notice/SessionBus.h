#pragma once
// Where the session bus is, and connections of the program's own to it. Each
// connection is named, so that it can be closed and opened anew: the
// process-wide session connection of Qt D-Bus stays dead once its bus has
// gone.

#include <QString>
#include <functional>

class QObject;

namespace sessionbus {

// The address in DBUS_SESSION_BUS_ADDRESS when it is set, else the bus
// socket in XDG_RUNTIME_DIR when there is one. Empty means there is no
// session bus to ask; a bus is never started for the asking.
QString Address();

// A connection name no other connection of the process has.
QString NewConnectionName(const QString& purpose);

// Opens the connection name to the bus at address on a thread of its own,
// since opening waits for the bus's answers: for ever, from a bus that never
// gives one. done(connected) runs on context's thread once the connection is
// open, or has failed and is closed again; should context be gone by then,
// the connection is closed.
void OpenInBackground(const QString& address, const QString& name, QObject* context, std::function<void(bool connected)> done);

// The connections OpenInBackground is still opening. While one is, Qt D-Bus
// cannot close down: at the process's exit it waits for that bus's answer,
// for ever from a bus that never gives one. A program that must end then
// ends once its own work is saved, without the exit's clean-up (std::_Exit).
int OpeningsUnderWay();

} // namespace sessionbus
