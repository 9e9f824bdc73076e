/*
 * Serves one simulated controller over loopback TCP from a worker object that lives on its own
 * thread. Bytes from a socket pass through that socket's line splitter, complete lines go to the
 * shared controller under a mutex, and the reply lines are written back to the same socket.
 * Listening and teardown are run on the worker's thread by blocking queued calls, while direct
 * access to the controller takes only the mutex and runs on the caller's thread.
 */
#include "sim/SimLabControllerServer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <map>
#include <mutex>

class TSimLabControllerServer::TWorker : public QObject {
public:
    TWorker(const TSimLabControllerSetup& setup, TApply apply) : FController(setup) {
        // Started once, so that all connections and WithController calls share one time base, as
        // the controller requires.
        FClock.start();
        if (apply)
            FController.SetApplyHook([apply](double kPa, std::int64_t) { apply(kPa); });
    }

    // On the worker's thread.
    bool Listen(quint16 port, QString& error, quint16& bound) {
        FServer = new QTcpServer(this);
        QObject::connect(FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
        if (!FServer->listen(QHostAddress::LocalHost, port)) {
            error = FServer->errorString();
            return false;
        }
        bound = FServer->serverPort();
        return true;
    }

    // Runs f on the calling thread with the lock held. The mutex is not recursive, so f must not
    // come back here, and the apply hook runs under the lock too.
    void With(const std::function<void(TSimLabController&, std::int64_t)>& f) {
        std::lock_guard<std::mutex> lock(FMutex);
        f(FController, FClock.elapsed());
    }

    // On the worker's thread, before it ends: sockets and server go with their thread.
    void Shutdown() {
        FLines.clear();
        // The sockets are the server's children; none may call back while they go.
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->disconnect(this);
        delete FServer;
        FServer = nullptr;
    }

private:
    void Accept() {
        while (QTcpSocket* socket = FServer->nextPendingConnection()) {
            bool gone = false;
            With([&gone](TSimLabController& c, std::int64_t) { gone = c.Gone(); });
            if (gone) {
                socket->abort(); // the controller is gone: a connection gets nowhere
                socket->deleteLater();
                continue;
            }
            FLines[socket];
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { Read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                FLines.erase(socket);
                socket->deleteLater();
            });
        }
    }

    void Read(QTcpSocket* socket) {
        auto found = FLines.find(socket);
        if (found == FLines.end())
            return;
        const QByteArray bytes = socket->readAll();
        found->second.Feed(bytes.constData(), std::size_t(bytes.size()));
        std::string line;
        bool close = false;
        // One read may hold several commands. Those behind a command that closes the connection
        // are dropped with the splitter.
        while (!close && found->second.Next(line)) {
            TSimLabReply reply;
            bool gone = false;
            With([&](TSimLabController& c, std::int64_t nowMs) {
                reply = c.HandleLine(line, nowMs);
                gone = c.Gone();
            });
            for (const std::string& out : reply.Lines)
                socket->write(QByteArray::fromStdString(out + "\r\n"));
            close = reply.CloseConnection || gone;
        }
        if (close) {
            // Without its entry the socket is ignored by Read, so late bytes are not carried out.
            // Replies already written still go out, because disconnectFromHost waits for pending
            // data.
            FLines.erase(socket);
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    }

    std::mutex FMutex;
    TSimLabController FController;
    QElapsedTimer FClock;
    QTcpServer* FServer = nullptr;
    std::map<QTcpSocket*, TSimLineSplitter> FLines;
};

TSimLabControllerServer::TSimLabControllerServer(const TSimLabControllerSetup& setup, TApply apply)
    : FThread(std::make_unique<QThread>()) {
    FWorker = new TWorker(setup, std::move(apply));
    FWorker->moveToThread(FThread.get());
    FThread->start();
}

TSimLabControllerServer::~TSimLabControllerServer() {
    TWorker* worker = FWorker;
    // Sockets must be destroyed on the thread they live on. Blocking ensures that this is done
    // before quit() ends the event loop that runs it.
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->Shutdown();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    FThread->quit();
    FThread->wait();
}

bool TSimLabControllerServer::Listen(quint16 port, QString* error) {
    bool ok = false;
    QString why;
    quint16 bound = 0;
    TWorker* worker = FWorker;
    // Blocking is what allows the lambda to hold references to locals. Called on the worker's own
    // thread this would deadlock.
    QMetaObject::invokeMethod(
        worker, [&] { ok = worker->Listen(port, why, bound); }, Qt::BlockingQueuedConnection);
    if (ok)
        FPort = bound;
    else if (error)
        *error = why;
    return ok;
}

void TSimLabControllerServer::WithController(
    const std::function<void(TSimLabController&, std::int64_t)>& f) {
    FWorker->With(f);
}
