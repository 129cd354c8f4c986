#pragma once
// One fetch over a client connection, without any widget: the RequestBuffer
// that rides in the connection's user-data slot (the request until the
// connection is established, then every byte received), the bound on a
// response, and the endpoint a connection is aimed at. The window's
// connection handlers call FetchSteps; where its status texts go is the
// window's business.
//
// A connection's write or read may run its error and disconnect handlers
// from inside that very call, so every step looks for the buffer again after
// such a call; a step that finds the slot empty does nothing.

#include "ClientSocket.h"
#include "Requests.h"

#include <functional>
#include <string>
#include <string_view>

struct RequestBuffer {
    std::string Text;
    bool Connected = false;
};

// Where fetches go with the proxy settings as they stand.
struct FetchRoute {
    bool Proxy = false;
    qx::Endpoint Endpoint;
};

FetchRoute ChooseRoute(bool proxyUse, std::string_view proxyAddr, std::string_view proxyPort);

// Sets the route's host and port on socket, and its address when the route
// goes through the proxy: a direct route leaves the address as it was.
void AimAt(qx::TClientSocket& socket, const FetchRoute& route);

class FetchSteps {
public:
    // Receives each status text of the fetches this object runs.
    using Status = std::function<void(const std::string&)>;

    static inline const std::string ConnectedText = "Connected";
    static inline const std::string ReadingText = "Reading";
    static inline const std::string ErrorText = "Error";

    explicit FetchSteps(Status status);

    // Puts a new buffer holding request into socket's slot and opens the
    // connection. False when opening was refused at once; the buffer is then
    // gone.
    bool Open(qx::TClientSocket& socket, std::string request) const;

    // The connection is established: writes the request and empties the buffer.
    void Connected(qx::TCustomWinSocket* socket) const;

    // Appends what arrived. False when the response outgrew
    // qx::MaxResponseBytes: the status then reads ErrorText, the buffer is
    // gone and the connection closed.
    bool Read(qx::TCustomWinSocket* socket) const;

    // The connection closed: hands the response to parse when the connection
    // had been established (one that closed before that has only the request
    // to hand over), then releases the buffer. False when there was no fetch.
    bool Disconnected(qx::TCustomWinSocket* socket, const std::function<void(std::string&)>& parse) const;

    // An error ended the fetch: shows text and releases the buffer. False
    // when there was no fetch.
    bool Failed(qx::TCustomWinSocket* socket, const std::string& text) const;

    // Whether socket's slot holds a buffer.
    static bool Running(qx::TCustomWinSocket* socket);
    // Releases socket's buffer, if any.
    static void Release(qx::TCustomWinSocket* socket);
    // Ends socket's fetch without parsing anything: the buffer goes first, so
    // the close finds an empty slot.
    static void End(qx::TClientSocket& socket);

private:
    Status m_status;
};

// The text of an error event on a profile connection: "Error(ErrorCode=10061)".
std::string ErrorCodeText(int code);
