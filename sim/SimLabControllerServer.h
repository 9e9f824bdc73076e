#pragma once

#include "sim/SimLabController.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>

class QThread;

// A simulated laboratory pressure controller served inside the program on a TCP port of the
// loopback (127.0.0.1 only), so that the program's controller driver reaches it the way it
// reaches hardware on a LAN: the demo line's controller, and tests. It runs on a thread of its
// own, so that a busy window or a test waiting in its event loop does not delay a reply, and
// the pressure it drives goes to apply (for the demo: TSimLine::ApplyPressure, which any thread
// may call). baroskan-sim serves the same model on a pseudo-terminal and a port of its own.
class TSimLabControllerServer {
public:
    using TApply = std::function<void(double kPa)>;

    explicit TSimLabControllerServer(const TSimLabControllerSetup& setup, TApply apply = TApply());
    ~TSimLabControllerServer();
    TSimLabControllerServer(const TSimLabControllerServer&) = delete;
    TSimLabControllerServer& operator=(const TSimLabControllerServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port); false with error set.
    bool Listen(quint16 port = 0, QString* error = nullptr);
    quint16 Port() const { return FPort; }

    // Runs f on the controller while no line reaches it (tests, a window showing its state);
    // nowMs is the controller's clock.
    void WithController(const std::function<void(TSimLabController&, std::int64_t nowMs)>& f);

private:
    class TWorker;
    std::unique_ptr<QThread> FThread;
    TWorker* FWorker = nullptr; // lives on FThread
    quint16 FPort = 0;
};
