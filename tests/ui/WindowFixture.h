#pragma once

// The real main window on the offscreen platform, with its own settings and history files,
// recorded prompts, a port list the test chooses, and (in demo mode) the simulated line in
// virtual time. The measurement and leak test processes get hand-ticked timers and a manual
// clock.

#include "GuiTestUtil.h"

#include "comm/SimBytePort.h"
#include "process/Clock.h"
#include "process/ProcessTimer.h"
#include "sim/SimScenario.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWindowFixture {
public:
    explicit TWindowFixture(std::vector<std::string> ports = {}) : Ports(std::move(ports)) {}

    // Demo mode on this scenario (default: the built-in demo).
    void UseSimulator(const TSimScenario* scenario = nullptr) {
        TSimScenario s;
        if (scenario)
            s = *scenario;
        else
            SimBuiltInScenario("demo", s);
        Line = std::make_shared<TSimLine>(s);
        Line->SetVirtualTime(true);
    }

    TfrmMain& Open(bool show = true) {
        TMainWindowSetup setup;
        setup.SimLine = Line;
        setup.PortList = [this](std::vector<std::string>& list) { list = Ports; };
        setup.TimerFactory = [this] {
            auto timer = std::make_unique<TManualProcessTimer>();
            Timers.push_back(timer.get());
            return std::unique_ptr<IProcessTimer>(std::move(timer));
        };
        setup.Clock = &Clock;
        setup.DemoControllerPort = DemoControllerPort;
        setup.ControllerTiming = ControllerTiming;
        Window = std::make_unique<TfrmMain>(setup);
        Window->SetPrompts(&Prompts);
        if (show) {
            Window->show();
            if (!QTest::qWaitForWindowExposed(Window.get()))
                qWarning("window not exposed");
        }
        return *Window;
    }

    // Lets every command sent over the line complete.
    bool Settle() {
        return WaitFor([this] { return !Window->Communicator().CommandPending(); });
    }
    // One second of the manual clock and one tick of a process's timer, its commands completed.
    bool Tick(TManualProcessTimer& timer) {
        Clock.AdvanceMs(1000);
        timer.Tick();
        return Settle();
    }
    // Ticks the timer until done, at most max times.
    bool TickUntil(TManualProcessTimer& timer, const std::function<bool()>& done, int max = 20) {
        for (int i = 0; i < max; ++i) {
            if (done())
                return true;
            if (!Tick(timer))
                return false;
        }
        return done();
    }

    template <typename T> T* Find(const char* name) const {
        return Window->findChild<T*>(QString::fromLatin1(name));
    }
    QTabWidget* Pages() const { return Find<QTabWidget>("pgcModes"); }
    QWidget* Page(const char* name) const { return Find<QWidget>(name); }

    static void Click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    void Click(const char* buttonName) const { Click(Find<QAbstractButton>(buttonName)); }

    // A click on the tab of a page, as the operator changes the page.
    void ClickTab(const char* pageName) const {
        QTabWidget* pages = Pages();
        QTabBar* bar = pages->tabBar();
        const QRect rect = bar->tabRect(pages->indexOf(Page(pageName)));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // The names of the visible pages, in order.
    QStringList VisiblePages() const {
        QStringList names;
        for (int i = 0; i < Pages()->count(); ++i)
            if (Pages()->isTabVisible(i))
                names << Pages()->widget(i)->objectName();
        return names;
    }

    // Selects a device entry as the operator does.
    void SelectDevice(int index) const {
        QComboBox* box = Find<QComboBox>("cbbDevice");
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Selects a port entry as the operator does.
    void SelectPort(const QString& name) const {
        QComboBox* box = Find<QComboBox>("cbbPort");
        const int index = box->findText(name);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Clicks the place list's row.
    void ClickPlace(int row) const {
        QListWidget* list = Find<QListWidget>("lstModPlace");
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    bool Search() {
        Click("btnConnectTest");
        return WaitFor([this] { return !Window->SearchProcess().Running(); });
    }

    // Search, choose the place (row) and connect; true when connected.
    bool SearchAndConnect(int row = 0) {
        if (!Search())
            return false;
        QListWidget* list = Find<QListWidget>("lstModPlace");
        if (row >= list->count())
            return false;
        ClickPlace(row);
        Click("btnConnect");
        return WaitFor([this] { return !Window->InfoProcess().Running(); }) &&
               Window->ConnectState() == 2;
    }

    TTempSettings Settings;
    TTempHistory History;
    TRecordingPrompts Prompts;
    std::vector<std::string> Ports;
    std::shared_ptr<TSimLine> Line;
    // Demo mode: the built-in pressure controller's loopback port (0: none), and its timing.
    quint16 DemoControllerPort = 0;
    TControllerSettings ControllerTiming;
    TManualClock Clock{EncodeDateTime({2026, 3, 2, 10, 0, 0, 0})};
    // Made in this order: the leak test's timer, the measurement's, then the lost port's wait.
    std::vector<TManualProcessTimer*> Timers;
    std::unique_ptr<TfrmMain> Window;
};
