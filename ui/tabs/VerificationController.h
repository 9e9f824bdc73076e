#pragma once

// What the main window holds of the laboratory's pressure controller (ui/tabs/
// VerificationController.cpp): the driver and the session's pressure source on it, and a run
// waiting for the controller to connect and take the run's band.

#include "controller/ControllerPressureSource.h"
#include "controller/ControllerSettings.h"
#include "controller/PressureController.h"
#include "verification/VerificationSession.h"

#include <memory>
#include <optional>
#include <string>

struct TVerifyControllerState {
    // Declared in the order they are made; the source goes first, then the driver, whose
    // destruction vents a line that may still hold pressure.
    std::unique_ptr<TPressureController> Controller;
    std::unique_ptr<TControllerPressureSource> Source;
    // The run started once the controller is ready.
    std::optional<TVerifySetup> PendingSetup;
    TVerifyModuleInfo PendingModule;
    // The fault the present run has shown: the session reports it at every reading until the
    // measurement stops.
    std::string ShownFault;
    // A vent of the present run that was not confirmed has been said.
    bool VentFailureShown = false;
    // The window closes once the controller has vented and closed its line.
    bool CloseWindowWhenClosed = false;
};
