/*
 * Keeps one program per user through a named local socket. A starting program calls handOver,
 * which connects to that name and writes its command line followed by a newline. When nothing
 * answers, it calls listen and becomes the server. readConnection accepts each client and emits
 * commandLineReceived once per complete line.
 */
#include "ui/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace ui {
namespace {

constexpr int wait_ms = 2000;

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QString SingleInstance::defaultName() {
    // The user id in the name gives each user a separate socket.
    return QStringLiteral("mvanaudiclass-%1").arg(static_cast<qulonglong>(getuid()));
}

bool SingleInstance::handOver(const QString& commandLine) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    // If nothing accepts within two seconds, no instance is running and the caller can listen
    // instead.
    if (!socket.waitForConnected(wait_ms)) return false;
    socket.write(commandLine.toUtf8());
    socket.write("\n");
    socket.flush();
    socket.waitForBytesWritten(wait_ms);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the user who created it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A program that ended without closing leaves its socket behind.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection() {
    // This loops because several clients may be waiting behind one newConnection signal.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Each socket is deleted once its client disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only whole lines are taken; a partial line stays buffered until its newline arrives with
        // a later readyRead.
        auto read_lines = [this, socket] {
            while (socket->canReadLine())
                Q_EMIT commandLineReceived(QString::fromUtf8(socket->readLine()).trimmed());
        };
        connect(socket, &QLocalSocket::readyRead, this, read_lines);
        read_lines();  // what arrived before the connection was taken
    }
}

}  // namespace ui
