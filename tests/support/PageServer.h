#pragma once
// A directory server on loopback in the test's own process: it answers each
// request with the next of the responses it was given, then closes; once
// they are used up, with the page it was told to serve (a list of nobody
// unless told). While held, requests wait unanswered. Another process may
// fetch from it while the test's event loop runs.

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A people-list page listing the numbers.
inline std::string listPage(const std::vector<std::string>& numbers)
{
    std::string page = "<table><tr></tr>";
    for (const std::string& number : numbers)
        page += "<tr><td>on.gif</td><td>" + number + "</td><td>female</td><td>20<img></td><td>p</td><td>t</td></tr>";
    return page + "</table>";
}

class PageServer {
public:
    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received[socket] += socket->readAll();
                    if (!m_received[socket].contains("\r\n\r\n"))
                        return;
                    m_received.erase(socket);
                    if (m_held)
                        m_waiting.emplace_back(socket);
                    else
                        answer(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void add(const std::vector<std::string>& numbers, int times = 1) { m_responses.insert(m_responses.end(), times, ok(listPage(numbers))); }
    void addResponse(const std::string& response) { m_responses.push_back(response); }
    // The page answered once the responses given are used up.
    void serve(const std::vector<std::string>& numbers) { m_page = ok(listPage(numbers)); }
    int served() const { return m_answered; }
    // While held, requests wait unanswered; release answers them in turn.
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_waiting, {}))
            if (socket)
                answer(socket);
    }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

private:
    static std::string ok(const std::string& page) { return "HTTP/1.0 200 OK\r\n\r\n" + page; }

    void answer(QTcpSocket* socket)
    {
        const std::string response = m_responses.empty() ? m_page : m_responses.front();
        if (!m_responses.empty())
            m_responses.erase(m_responses.begin());
        socket->write(response.data(), static_cast<qint64>(response.size()));
        socket->disconnectFromHost();
        ++m_answered;
    }

    QTcpServer m_server;
    std::vector<std::string> m_responses;
    std::string m_page = ok(listPage({}));
    std::map<QTcpSocket*, QByteArray> m_received;
    int m_answered = 0;
    bool m_held = false;
    std::vector<QPointer<QTcpSocket>> m_waiting;
};
