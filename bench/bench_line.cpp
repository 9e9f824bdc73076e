// Figures of the real serial path over a pseudo-terminal served by baroskan-sim:
//  1. 1000 exchanges of command 1: median round trip next to the time the same bytes need on a
//     19200 bit/s line (11 bits a byte: start, 8 data, odd parity, stop);
//  2. the information reading of a 4-range module: wall time next to the line time of its frames.
// Run: build/bench/bench_line

#include "comm/RSCommBase.h"
#include "comm/RSCommTransaction.h"
#include "comm/TransactionDoneEvent.h"
#include "module/DeviceTypes.h"
#include "module/ModuleCommands.h"
#include "process/GetInfoProcess.h"
#include "process/ModuleDataDefaults.h"
#include "props/PropertiesManager.h"
#include "support/SimProcess.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* FourRanges = R"({ "modules": [ { "address": 2, "serial": "BENCH4", "devType": "0x20",
  "ranges": [ { "units": 0, "urv": 100 }, { "units": 0, "urv": 250 }, { "units": 1, "urv": 1 },
              { "units": 1, "urv": 2.5 } ], "pressure": { "level": 50 } } ] })";

double LineMs(std::size_t bytes) {
    return double(bytes) * 11.0 * 1000.0 / 19200.0;
}

// The bytes of every finished exchange, taken from its completion before it is dispatched: the
// worker has finished that exchange and cannot start the next one before the dispatch, which is
// where a process sends its next command. Read any later (in a process's handler, say) the
// transaction may already hold the next request while the worker fills in its reply.
class TExchangeBytes : public QObject {
public:
    std::size_t Total = 0;
    std::size_t Last = 0;
    int Exchanges = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == TTransactionDoneEvent::EventType()) {
            const TRSCommTransaction* done =
                static_cast<TTransactionDoneEvent*>(event)->Transaction();
            Last = done->WriteLength() + done->BytesRead();
            Total += Last;
            ++Exchanges;
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TExchangeBytes exchanged;
    app.installEventFilter(&exchanged);
    TSimProcess sim;
    if (!sim.Start(FourRanges)) {
        std::fprintf(stderr, "baroskan-sim did not start\n");
        return 1;
    }
    auto type = CreateDeviceType(2);
    TRSCommBase comm;
    ApplyDeviceLineSettings(comm, *type, sim.Path().toStdString(), type->DefaultBaudText());

    // 1. Round trips of command 1.
    TModCmd1_ReadPressure read;
    read.Address = 2;
    read.Prepare(false);
    std::vector<double> trips;
    std::size_t bytes = 0;
    QElapsedTimer clock;
    for (int i = 0; i < 1000; ++i) {
        bool done = false;
        clock.start();
        comm.RunCommand(&type->GetTransaction(), &read, [&] { done = true; });
        if (!WaitFor([&] { return done; }) || read.Result != trOk) {
            std::fprintf(stderr, "exchange %d failed (result %d)\n", i, int(read.Result));
            return 1;
        }
        trips.push_back(double(clock.nsecsElapsed()) / 1e6);
        bytes = exchanged.Last;
    }
    std::sort(trips.begin(), trips.end());
    std::printf("command 1 x1000 over a pty: median %.3f ms, p95 %.3f ms, max %.3f ms; "
                "the same %zu bytes at 19200 bit/s: %.3f ms\n",
                trips[500], trips[950], trips.back(), bytes, LineMs(bytes));
    comm.Close();

    // 2. The information reading of a 4-range module.
    TPropertiesManager store;
    InitModuleDataDefaults(store);
    TGetInfoProcess info(&store);
    bool finished = false;
    exchanged.Total = 0;
    exchanged.Exchanges = 0;
    clock.start();
    info.Start(2, &comm, &type->GetTransaction(),
               [&](TGetInfoProcess& p, TProcessEvent, const int*) { finished = !p.Running(); });
    if (!WaitFor([&] { return finished; }) || info.ErrorCode() != TGetInfoProcess::ecDone) {
        std::fprintf(stderr, "information reading failed (%d)\n", int(info.ErrorCode()));
        return 1;
    }
    const double wall = double(clock.nsecsElapsed()) / 1e6;
    const std::size_t frameBytes = exchanged.Total;
    const int commands = exchanged.Exchanges;
    std::printf("information reading, 4 ranges, %d commands over a pty: %.1f ms; "
                "its %zu frame bytes at 19200 bit/s: %.1f ms\n",
                commands, wall, frameBytes, LineMs(frameBytes));
    return 0;
}
