#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kelvora {

namespace {

const QByteArray later_start_request = QByteArrayLiteral("show\n");
const QByteArray taken_answer = QByteArrayLiteral("ok\n");
// A running program answers at once; together these stay under a second,
// also when the other side is stuck.
constexpr int connect_wait_ms = 300;
constexpr int answer_wait_ms = 500;
// Two starts at the same moment take turns at the socket.
constexpr int lock_wait_ms = 2000;

}  // namespace

SingleInstance::SingleInstance(const QString& key) : name_(server_name(key)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

QString SingleInstance::server_name(const QString& key) {
    const QString id = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
#ifdef Q_OS_WIN
    return QStringLiteral("io.github.kelvora.Kelvora-") + id;
#else
    // The runtime folder is the user's own (mode 0700) and lasts for the
    // session; Qt makes one in the temporary folder when there is none.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("kelvora-") + id + QStringLiteral(".socket"));
#endif
}

bool SingleInstance::hand_over_or_serve() {
#ifdef Q_OS_WIN
    const QString lock_path = QDir(QDir::tempPath()).filePath(name_ + QStringLiteral(".lock"));
#else
    const QString lock_path = name_ + QStringLiteral(".lock");
#endif
    lock_ = std::make_unique<QLockFile>(lock_path);
    // A lock held by a process that died is taken over by QLockFile itself.
    const bool locked = lock_->tryLock(lock_wait_ms);

    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(connect_wait_ms)) {
        socket.write(later_start_request);
        socket.waitForBytesWritten(answer_wait_ms);
        // The answer only confirms; a program that took the connection is
        // running, whatever it says.
        socket.waitForReadyRead(answer_wait_ms);
        return true;
    }
    // Nobody answers: any socket there is left from a crash.
    QLocalServer::removeServer(name_);
    if (server_.listen(name_)) {
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_.nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read_request(peer); });
                if (peer->bytesAvailable() > 0) read_request(peer);
            }
        });
    }
    // Kept until exit only when it was taken; an unlocked lock file is
    // removed when it goes.
    if (locked) lock_->unlock();
    return false;
}

void SingleInstance::read_request(QLocalSocket* socket) {
    // A few bytes at most; anything else on the socket is not a start.
    if (socket->bytesAvailable() < later_start_request.size()) return;
    const QByteArray request = socket->read(later_start_request.size());
    if (request == later_start_request) {
        socket->write(taken_answer);
        socket->flush();
        if (handler_) handler_();
    }
    socket->disconnectFromServer();
}

}  // namespace kelvora
