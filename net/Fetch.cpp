/*
 * Runs one request over a client socket, keeping the request text, and then the reply, in a
 * RequestBuffer hung on the socket's Data. Open attaches the buffer and activates the socket;
 * Connected sends the request and leaves Text for the reply, Read appends to it up to
 * qx::MaxResponseBytes, and Disconnected hands it to parse. Each event first looks for the buffer,
 * so after Release empties Data, later events do nothing.
 */
#include "Fetch.h"

#include <exception>
#include <utility>

namespace {

RequestBuffer* bufferOf(qx::TCustomWinSocket* socket)
{
    return static_cast<RequestBuffer*>(socket->Data);
}

} // namespace

FetchRoute ChooseRoute(bool proxyUse, std::string_view proxyAddr, std::string_view proxyPort)
{
    return FetchRoute{proxyUse, proxyUse ? qx::ChooseEndpoint(true, proxyAddr, proxyPort) : qx::DirectEndpoint()};
}

void AimAt(qx::TClientSocket& socket, const FetchRoute& route)
{
    socket.SetHost(route.Endpoint.Host);
    // Only a proxy route sets the address beside the host.
    if (route.Proxy)
        socket.SetAddress(route.Endpoint.Address);
    socket.SetPort(route.Endpoint.Port);
}

FetchSteps::FetchSteps(Status status)
    : m_status(std::move(status))
{
}

bool FetchSteps::Open(qx::TClientSocket& socket, std::string request) const
{
    // The socket's Data owns the buffer until Release deletes it.
    socket.Socket()->Data = new RequestBuffer{std::move(request)};
    try {
        socket.SetActive(true);
        return true;
    } catch (const std::exception&) {
        // The close that refused it may have released the buffer already.
        Release(socket.Socket());
        return false;
    }
}

void FetchSteps::Connected(qx::TCustomWinSocket* socket) const
{
    RequestBuffer* buffer = bufferOf(socket);
    if (!buffer)
        return;
    m_status(ConnectedText);
    buffer->Connected = true;
    // Moving the request out and clearing Text leaves it empty for the reply.
    const std::string request = std::move(buffer->Text);
    buffer->Text.clear();
    socket->SendText(request);
}

bool FetchSteps::Read(qx::TCustomWinSocket* socket) const
{
    if (!bufferOf(socket))
        return true;
    m_status(ReadingText);
    const std::string received = socket->ReceiveText();
    // The buffer is looked up again after the receive rather than reused, so one released
    // meanwhile is not touched.
    RequestBuffer* buffer = bufferOf(socket);
    if (!buffer)
        return true;
    buffer->Text += received;
    if (buffer->Text.size() <= qx::MaxResponseBytes)
        return true;
    m_status(ErrorText);
    // Released before the close, so the disconnect that follows finds no buffer and parses
    // nothing.
    Release(socket);
    socket->Close();
    return false;
}

bool FetchSteps::Disconnected(qx::TCustomWinSocket* socket, const std::function<void(std::string&)>& parse) const
{
    RequestBuffer* buffer = bufferOf(socket);
    if (!buffer)
        return false;
    m_status(std::string());
    // Only a connection that was made parses; otherwise Text would still hold the request.
    if (buffer->Connected)
        parse(buffer->Text);
    Release(socket);
    return true;
}

bool FetchSteps::Failed(qx::TCustomWinSocket* socket, const std::string& text) const
{
    if (!bufferOf(socket))
        return false;
    m_status(text);
    Release(socket);
    return true;
}

bool FetchSteps::Running(qx::TCustomWinSocket* socket)
{
    return bufferOf(socket) != nullptr;
}

void FetchSteps::Release(qx::TCustomWinSocket* socket)
{
    delete bufferOf(socket);
    socket->Data = nullptr;
}

void FetchSteps::End(qx::TClientSocket& socket)
{
    // Released first, so the close's own events find no buffer.
    Release(socket.Socket());
    if (socket.Active())
        socket.Close();
}

std::string ErrorCodeText(int code)
{
    return "Error(ErrorCode=" + std::to_string(code) + ")";
}
