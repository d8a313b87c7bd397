#pragma once

#include <QTcpServer>

#include <functional>

// A TCP server that hands each accepted socket descriptor to `onIncoming`,
// for peers that wrap it in a socket of their own (TLS, CONNECT sniffing).
class DescriptorServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (onIncoming)
            onIncoming(descriptor);
    }
};
