#pragma once

// The laboratory's automatic pressure controller, which sets each point of a verification and
// is its reference instrument: one driver for every model family (a TControllerProfile gives
// the family's command set), over a serial port or TCP, asynchronous on the owner's thread.
//
// Intended use, e.g. as the verification session's pressure source:
//
//   TPressureController controller;
//   controller.Connect(settings);                 // -> Connected(identity)
//   controller.Configure({lrv, urv, unitCode, planNominals}); // -> Configured()
//   controller.SetPoint(nominal);                 // in unitCode -> SetpointConfirmed(readBack)
//                                                 //  -> Reading(p, inLimits)... -> InLimits(p)
//   ... the module's readings settle; the reference is the mean of the Reading()s over the
//   same window (LastPressure() is the latest) ...
//   controller.SetPoint(nextNominal);             // and so on
//   controller.Vent();                            // at the end -> VentFinished(confirmed, text)
//
// Everything is in the band's unit code (module/ModuleData.h); the driver converts to the
// controller's unit (the same unit where the family offers it, else kPa).
//
// Safety, whatever the family, decided here and nowhere else:
// - no setpoint is sent before Configure() gave the band, nor one outside it (the sub-range
//   plus the plan's own points, nothing beyond its upper limit);
// - every setpoint is read back before control is switched on; a mismatch stops;
// - a setpoint not in limits within InLimitsTimeoutMs ends the work ("давление не
//   установилось");
// - on Vent(), Stop(), Close(), any error, a lost link and destruction the controller is vented
//   and the vent confirmed, or reported as failed (VentFinished(false, ...)): a lost link is
//   opened once more for the vent;
// - every wait has a deadline (TControllerSettings), so a lost controller leaves nothing
//   hanging.
// An error is reported once by Error(); the vent that follows it ends with VentFinished().

#include "controller/ControllerProfile.h"
#include "controller/ControllerSafety.h"
#include "controller/ControllerSettings.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TControllerLink;

enum class TControllerState : std::uint8_t {
    Closed,     // no line
    Connecting, // opening the line, identifying the controller
    Ready,      // connected; no setpoint held (configured or not; after a confirmed vent too)
    Busy,       // setting units, or sending a setpoint and reading it back
    Settling,   // a setpoint held, waiting for the controller's in-limits flag
    InLimits,   // a setpoint held and in limits; readings go on
    Venting,    // the vent commanded, waiting for its confirmation
};

enum class TControllerErrorCode : std::uint8_t {
    OpenFailed,       // the line cannot be opened
    NoAnswer,         // a query went unanswered within its time-out
    LinkLost,         // the line failed or was closed by the other side
    BadReply,         // a reply that is not what the query asks for, or a line nobody asked for
    ControllerError,  // the controller reports an error
    ProfileMismatch,  // *IDN? names another family than the chosen profile
    UnknownModel,     // no profile chosen and *IDN? names none
    UnitsNotSet,      // the units read back are not the ones set
    NoBand,           // a setpoint before Configure()
    OutsideBand,      // a setpoint outside the band: not sent
    ReadbackMismatch, // the setpoint read back is not the one sent
    NotSettled,       // not in limits within the time limit
    NotReady,         // a request the present state does not take
};

struct TControllerError {
    TControllerErrorCode Code = TControllerErrorCode::NoAnswer;
    QString Text; // Russian, for the operator
};
Q_DECLARE_METATYPE(TControllerError)

// A short English name of an error, for the CLI's own messages ("no answer", ...).
const char* ControllerErrorName(TControllerErrorCode code);
// The operator's (Russian) name of a state, for the window.
QString ControllerStateText(TControllerState state);
// The English words the CLI prints for a vent that was not confirmed.
inline constexpr const char* ControllerVentFailedText = "vent failed";

class TPressureController : public QObject {
    Q_OBJECT
public:
    explicit TPressureController(QObject* parent = nullptr);
    // Vents, blocking for at most DestroyVentTimeoutMs, when pressure may still be applied.
    ~TPressureController() override;

    // Opens the line and identifies the controller; Connected() or Error() follows. false (with
    // error, English) when the settings are refused or a line is already open: nothing happens.
    bool Connect(const TControllerSettings& settings, QString* error = nullptr);
    // Gives the safety band and sets the controller's units to its unit; Configured() or
    // Error() follows. Taken while Ready only. false (with error, English) for a band that
    // cannot be used or another state: nothing is sent.
    bool Configure(const TControllerBand& band, QString* error = nullptr);
    // Commands a setpoint (in the band's unit) and waits for it to be in limits, reporting each
    // reading. Refused (Error(), then a vent) without a band, outside it, or while busy.
    void SetPoint(double value);
    // Vents (the end of a run); VentFinished() follows.
    void Vent();
    // Abandons what is under way and vents; VentFinished() follows.
    void Stop();
    // Vents when pressure may be applied, then closes the line; Closed() follows.
    void Close();

    TControllerState State() const { return FState; }
    QString Identity() const { return FIdentity; }
    // The profile in use ("pace", ...); empty before identification.
    QString ProfileName() const;
    const TControllerBand& Band() const { return FBand; }
    bool Configured() const { return FConfigured; }
    // The controller's unit code while configured.
    unsigned ControllerUnitCode() const { return FControllerUnit; }
    // The last reading, in the band's unit.
    bool HasReading() const { return FHasReading; }
    double LastPressure() const { return FLastPressure; }
    bool LastInLimits() const { return FLastInLimits; }
    // The setpoint held, as read back, in the band's unit.
    double Setpoint() const { return FSetpoint; }
    const TControllerSettings& Settings() const { return FSettings; }

signals:
    void Connected(const QString& identity);
    void ConfigureDone();
    void StateChanged(TControllerState state);
    void SetpointConfirmed(double value);
    void Reading(double pressure, bool inLimits);
    void InLimitsReached(double pressure);
    void Error(const TControllerError& error);
    void VentFinished(bool confirmed, const QString& message);
    void Closed();

private:
    // One exchange of a script: the command and what to do with its reply (false: the handler
    // has failed the work).
    struct TStep {
        TControllerCommand Command;
        std::function<bool(const std::string& reply)> OnReply;
    };

    void SetState(TControllerState state);
    void Run(std::vector<TStep> steps, std::function<void()> then);
    void Abort();
    void Pump();
    void OnLine(const QByteArray& line, bool overlong);
    void OnRequestTimeout();
    void OnFlaggedError(const std::string& flagged);
    void OnOpened();
    void OnOpenFailed(const QString& reason);
    void OnLost(const QString& reason);
    void Fail(TControllerErrorCode code, const QString& text);

    void Identify();
    void AfterIdentify(const std::string& identity);
    void Poll();
    void StartVent();
    void SendVentCommands();
    void QueryVentStatus();
    void RetryVent(const QString& problem);
    void FinishVent(bool confirmed, const QString& detail);
    void VentBeforeDestruction();
    void CloseLine();

    // Checks a reply for the family's error flag and the script's handler.
    bool ErrorQueryStep(std::vector<TStep>& steps);
    QString Number(double value) const;
    QString UnitName(unsigned unitCode) const;

    TControllerSettings FSettings;
    std::unique_ptr<TControllerLink> FLink;
    std::unique_ptr<TControllerProfile> FProfile;
    std::optional<TControllerProfileId> FChosen;
    TControllerState FState = TControllerState::Closed;
    QString FIdentity;
    std::string FUnitsReply;
    unsigned FControllerUnit = 0;
    TControllerBand FBand;
    bool FConfigured = false;
    double FSetpoint = 0.0;
    bool FHasReading = false;
    double FLastPressure = 0.0;
    bool FLastInLimits = false;
    // A setpoint may have been sent and no vent has been confirmed since.
    bool FPressureCommanded = false;
    bool FCloseAfterVent = false;
    bool FIdentifying = false;
    bool FReopening = false;
    bool FReopened = false;
    bool FReadingFlaggedError = false;
    QString FVentProblem;

    // The script engine: one command in flight at a time.
    std::deque<TStep> FSteps;
    std::function<void()> FThen;
    bool FInFlight = false;
    bool FInFlightAborted = false; // its reply (or time-out) belongs to an abandoned script
    TStep FCurrent;
    std::vector<std::string> FPollReplies;

    QTimer FRequestTimer;
    QTimer FPollTimer;
    QTimer FInLimitsTimer;
    QTimer FVentTimer;
    QTimer FVentRetryTimer;
};
