#pragma once
// One value from a history file, read through a connection of its own so
// that a test sees what another program would see; "<error>" when the file
// does not open or the statement gives no row.

#include <QFile>
#include <QString>
#include <sqlite3.h>

inline QString queryHistoryFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QString value = "<error>";
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}
