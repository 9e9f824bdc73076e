#include "cli/StdinLines.h"

#ifdef _WIN32
#include <QCoreApplication>

#include <cstdio>
#include <mutex>
#include <thread>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

void TLineSplitter::Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !FEnded; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (!FPending.empty() && FPending.back() == '\r' && !FOverlong)
                FPending.pop_back();
            std::string line;
            line.swap(FPending);
            FOverlong = false;
            if (FOnLine)
                FOnLine(line);
            continue;
        }
        if (FOverlong)
            continue;
        if (FPending.size() == MaxLineBytes) {
            FPending += "...";
            FOverlong = true;
            continue;
        }
        FPending += c;
    }
}

void TLineSplitter::End() {
    if (FEnded)
        return;
    if (!FPending.empty()) {
        if (FPending.back() == '\r' && !FOverlong)
            FPending.pop_back();
        std::string line;
        line.swap(FPending);
        if (FOnLine)
            FOnLine(line);
    }
    FEnded = true;
    if (FOnEnd)
        FOnEnd();
}

#ifdef _WIN32

bool StdinClosedAtStart() {
    return false; // a closed handle reads as an ended input there
}

namespace {

// What the reading thread hands its bytes to: the owner while it lives. The thread may block
// in its read long after the owner is gone, so it never touches the owner itself.
struct TRelay {
    std::mutex Mutex;
    TStdinLines* Owner = nullptr;
};

} // namespace

// No notifier reports a console or pipe handle as readable: a thread reads and posts each
// piece to the event loop.
struct TStdinLines::TPlatform {
    std::shared_ptr<TRelay> Relay = std::make_shared<TRelay>();
};

TStdinLines::TStdinLines(std::function<void(const std::string&)> onLine,
                         std::function<void()> onEnd)
    : FSplitter(std::move(onLine), std::move(onEnd)), FPlatform(std::make_unique<TPlatform>()) {
    std::shared_ptr<TRelay> relay = FPlatform->Relay;
    relay->Owner = this;
    const auto post = [relay](std::string bytes, bool end) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [relay, bytes, end] {
                std::lock_guard<std::mutex> lock(relay->Mutex);
                if (!relay->Owner)
                    return;
                if (end)
                    relay->Owner->FSplitter.End();
                else
                    relay->Owner->FSplitter.Feed(bytes.data(), bytes.size());
            },
            Qt::QueuedConnection);
    };
    std::thread([post] {
        char buf[1024];
        while (std::fgets(buf, sizeof buf, stdin))
            post(std::string(buf), false);
        post(std::string(), true);
    }).detach();
}

TStdinLines::~TStdinLines() {
    std::lock_guard<std::mutex> lock(FPlatform->Relay->Mutex);
    FPlatform->Relay->Owner = nullptr;
}

#else

bool StdinClosedAtStart() {
    static const bool closed = [] {
        if (fcntl(STDIN_FILENO, F_GETFL) >= 0 || errno != EBADF)
            return false;
        // The lowest free descriptor, which is 0 now.
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd > STDIN_FILENO) {
            ::dup2(fd, STDIN_FILENO);
            ::close(fd);
        }
        return true;
    }();
    return closed;
}

struct TStdinLines::TPlatform {
    std::unique_ptr<QSocketNotifier> Notifier;
};

TStdinLines::TStdinLines(std::function<void(const std::string&)> onLine,
                         std::function<void()> onEnd)
    : FSplitter(std::move(onLine), std::move(onEnd)), FPlatform(std::make_unique<TPlatform>()) {
    // A closed stdin is an input that has ended; told from the loop, as a read would tell it.
    if (fcntl(STDIN_FILENO, F_GETFL) < 0) {
        QMetaObject::invokeMethod(
            this, [this] { FSplitter.End(); }, Qt::QueuedConnection);
        return;
    }
    // Stdin stays blocking (its flags are shared with whoever started us): one read per
    // notification, which the notifier guarantees will not wait.
    FPlatform->Notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(FPlatform->Notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            FSplitter.Feed(buf, std::size_t(n));
            return;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        FPlatform->Notifier->setEnabled(false);
        FSplitter.End();
    });
}

TStdinLines::~TStdinLines() = default;

#endif
