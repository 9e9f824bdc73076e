/*
 * Implements the process timer on a repeating QTimer that hands its timeouts to one replaceable
 * callback; ticks arrive only while the owning thread runs its Qt event loop.
 */
#include "process/ProcessTimer.h"

#include <QTimer>

namespace {

class TQtProcessTimer : public IProcessTimer {
public:
    explicit TQtProcessTimer(int intervalMs) {
        FTimer.setInterval(intervalMs);
        FTimer.setSingleShot(false);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
            if (FOnTick)
                FOnTick();
        });
    }
    void SetEnabled(bool enabled) override {
        // QTimer::start on an active timer restarts its period, so repeated enabling would keep
        // putting the tick off.
        if (!enabled)
            FTimer.stop();
        else if (!FTimer.isActive())
            FTimer.start(); // a stopped timer starts a full new period
    }
    bool Enabled() const override { return FTimer.isActive(); }
    void SetOnTick(std::function<void()> onTick) override { FOnTick = std::move(onTick); }

private:
    QTimer FTimer;
    std::function<void()> FOnTick;
};

} // namespace

std::unique_ptr<IProcessTimer> CreateQtProcessTimer(int intervalMs) {
    return std::make_unique<TQtProcessTimer>(intervalMs);
}
