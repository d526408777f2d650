// One program per user session: a second start hands over to the running
// program through a local socket (a Unix socket in the user's runtime folder;
// a named pipe on Windows) and ends. A socket left behind by a crash is
// found dead and replaced.
#pragma once

#include <QLockFile>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kelvora {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `key` names the instance: starts with the same key are one program.
    explicit SingleInstance(const QString& key);

    // true when a running program took this start over (this process then
    // ends); false when this process is now the one later starts reach.
    bool hand_over_or_serve();
    // What a later start asks of this program.
    void on_later_start(std::function<void()> handler) { handler_ = std::move(handler); }

    // The socket name for `key` (a path in the runtime folder on Linux).
    static QString server_name(const QString& key);

private:
    void read_request(class QLocalSocket* socket);

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    std::function<void()> handler_;
};

}  // namespace kelvora
