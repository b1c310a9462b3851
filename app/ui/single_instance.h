#pragma once

// One program per user: the first start listens on a local socket; a later
// start hands its command line to it and ends. The running program opens the
// file as if the user had asked for it.

#include <QObject>
#include <QString>

class QLocalServer;

namespace ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    static QString defaultName();

    // True when another instance took the command line; this one should end.
    bool handOver(const QString& commandLine);
    // Starts listening; false when the name cannot be taken.
    bool listen();

Q_SIGNALS:
    void commandLineReceived(const QString& commandLine);

private:
    void readConnection();
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace ui
