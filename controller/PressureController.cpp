/*
 * Drives a pressure controller over an asynchronous line as a state machine: Connect identifies
 * the model and reads its units, Configure sets the units and the band, and SetPoint sends a
 * pressure, reads it back and polls until it is in limits. Each operation is a list of steps that
 * Run queues and Pump sends one at a time; a reply or a time-out then moves the list on. Faults go
 * to Fail, which reports them and starts a vent, or to RetryVent once a vent is under way.
 * FPressureCommanded stays set from the first setpoint until a vent is confirmed, and makes Close
 * and the destructor vent first.
 */
#include "controller/PressureController.h"

#include "controller/ControllerLink.h"
#include "module/ModuleData.h"
#include "resources/StringTable.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

// The threshold is warning, so the debug lines with the traffic stay silent until this category is
// enabled.
Q_LOGGING_CATEGORY(lcController, "baroskan.controller", QtWarningMsg)

namespace {

QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

// Operator texts of the controller (resources/StringTable.cpp).
enum : int {
    kIdOpenFailed = 4400,
    kIdNoAnswer = 4401,
    kIdLinkLost = 4402,
    kIdBadReply = 4403,
    kIdControllerError = 4404,
    kIdProfileMismatch = 4405,
    kIdUnknownModel = 4406,
    kIdUnitsNotSet = 4407,
    kIdNoBand = 4408,
    kIdOutsideBand = 4409,
    kIdReadbackMismatch = 4410,
    kIdNotSettled = 4411,
    kIdNotReady = 4412,
    kIdVented = 4413,
    kIdVentFailed = 4414,
    kIdVentDeadline = 4415,
    kIdNotConnected = 4416,
    kIdReopenFailed = 4417,
    kIdProfileUnknown = 4418,
    kIdUnasked = 4419,
    kIdFirstState = 4420,
};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// No default case, so that a compiler can warn when a new code has no name here; the return after
// the switch serves values outside the enum.
const char* ControllerErrorName(TControllerErrorCode code) {
    switch (code) {
    case TControllerErrorCode::OpenFailed:
        return "cannot open the line";
    case TControllerErrorCode::NoAnswer:
        return "no answer";
    case TControllerErrorCode::LinkLost:
        return "link lost";
    case TControllerErrorCode::BadReply:
        return "bad reply";
    case TControllerErrorCode::ControllerError:
        return "controller error";
    case TControllerErrorCode::ProfileMismatch:
        return "another model than the profile";
    case TControllerErrorCode::UnknownModel:
        return "unknown model";
    case TControllerErrorCode::UnitsNotSet:
        return "units not set";
    case TControllerErrorCode::NoBand:
        return "no band";
    case TControllerErrorCode::OutsideBand:
        return "setpoint outside the band";
    case TControllerErrorCode::ReadbackMismatch:
        return "setpoint read back differs";
    case TControllerErrorCode::NotSettled:
        return "pressure not in limits in time";
    case TControllerErrorCode::NotReady:
        return "not ready";
    }
    return "";
}

// The texts lie in the table in the order of TControllerState, starting at kIdFirstState: the
// state with value 2 reads text 4422. A reordered enum needs a reordered table.
QString ControllerStateText(TControllerState state) {
    return Res(kIdFirstState + static_cast<int>(state));
}

TPressureController::TPressureController(QObject* parent) : QObject(parent) {
    // Lets TControllerError travel through a queued signal connection.
    qRegisterMetaType<TControllerError>();
    // Single-shot, so a timer runs again only when code restarts it. The next poll is started
    // after a reading has been handled, and polls cannot pile up behind a slow controller.
    for (QTimer* timer :
         {&FRequestTimer, &FPollTimer, &FInLimitsTimer, &FVentTimer, &FVentRetryTimer})
        timer->setSingleShot(true);
    // While the line is being reopened there is nothing to send on; OnOpened sends the vent
    // commands then.
    connect(&FVentRetryTimer, &QTimer::timeout, this, [this] {
        if (FState == TControllerState::Venting && !FReopening)
            SendVentCommands();
    });
    connect(&FRequestTimer, &QTimer::timeout, this, [this] { OnRequestTimeout(); });
    // One timer serves both kinds of polling, and the state at the time it fires decides which
    // query goes out.
    connect(&FPollTimer, &QTimer::timeout, this, [this] {
        if (FState == TControllerState::Settling || FState == TControllerState::InLimits)
            Poll();
        else if (FState == TControllerState::Venting)
            QueryVentStatus();
    });
    // Guards the way to the setpoint only. Poll stops it on the first reading in limits; a
    // time-out of 120000 ms is shown to the operator as 120 s.
    connect(&FInLimitsTimer, &QTimer::timeout, this, [this] {
        if (FState != TControllerState::Settling)
            return;
        Fail(TControllerErrorCode::NotSettled,
             Res(kIdNotSettled)
                 .arg(QLocale().toString(FSettings.InLimitsTimeoutMs / 1000.0, 'g', 4))
                 .arg(Number(FSetpoint), UnitName(FBand.UnitCode)));
    });
    // The last word on a vent: retries do not restart this timer. The latest fault met on the way,
    // if there was one, is added to the message so the operator sees more than a passed deadline.
    connect(&FVentTimer, &QTimer::timeout, this, [this] {
        if (FState == TControllerState::Venting)
            FinishVent(
                false,
                Res(kIdVentDeadline)
                        .arg(QLocale().toString(FSettings.VentTimeoutMs / 1000.0, 'g', 4)) +
                    (FVentProblem.isEmpty() ? QString() : QStringLiteral("; ") + FVentProblem));
    });
}

TPressureController::~TPressureController() {
    FRequestTimer.stop();
    FPollTimer.stop();
    FInLimitsTimer.stop();
    FVentTimer.stop();
    FVentRetryTimer.stop();
    if (FLink) {
        FLink->disconnect(this); // nothing may call back into a half-destroyed driver
        // Without a family the vent command is not known. With one, the blocking vent is run if
        // pressure may still be applied or an earlier vent has not been confirmed yet.
        if (FProfile && (FPressureCommanded || FState == TControllerState::Venting))
            VentBeforeDestruction();
        FLink->Close();
    }
}

QString TPressureController::ProfileName() const {
    return FProfile ? QString::fromLatin1(FProfile->Name()) : QString();
}

// Seven significant digits in the operator's locale, for messages only: 101.32512 shows as
// 101.3251, with the locale's decimal sign.
QString TPressureController::Number(double value) const {
    return QLocale().toString(value, 'g', 7);
}

QString TPressureController::UnitName(unsigned unitCode) const {
    return Q(UnitText(unitCode));
}

// The new state is in place before the signal goes out. A directly connected receiver may call
// back into this object, so code that goes on after a signal must look at FState again.
void TPressureController::SetState(TControllerState state) {
    if (FState == state)
        return;
    FState = state;
    emit StateChanged(state);
}

// ---------------------------------------------------------------------------------------------
// The script engine: each operation is a list of exchanges sent one at a time; a command that
// is not answered is followed at once by the next.

void TPressureController::Run(std::vector<TStep> steps, std::function<void()> then) {
    Abort();
    FSteps.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    FThen = std::move(then);
    if (!FInFlight)
        Pump();
}

// Neither the remaining steps nor the completion of the old script run after this. FInFlight is
// left set on purpose: clearing it would let the next query go out and take the old query's reply
// for its own.
void TPressureController::Abort() {
    FSteps.clear();
    FThen = nullptr;
    // A query under way keeps the line until its reply or its time-out, which then go nowhere.
    if (FInFlight)
        FInFlightAborted = true;
}

// Sends until a step expects a reply. With two plain commands and a query queued, all three lines
// go out in one call, then the loop stops and the request timer runs.
void TPressureController::Pump() {
    while (!FInFlight && !FSteps.empty()) {
        // The step is taken off the queue before it is sent, because a failed send leads to Fail,
        // which empties the queue and may fill it with the vent's steps.
        TStep step = std::move(FSteps.front());
        FSteps.pop_front();
        qCDebug(lcController, "> %s", step.Command.Line.c_str());
        if (!FLink || !FLink->Send(step.Command.Line)) {
            Fail(TControllerErrorCode::LinkLost,
                 Res(kIdLinkLost).arg(FLink ? FLink->Describe() : QString()));
            return;
        }
        if (step.Command.ExpectsReply) {
            FCurrent = std::move(step);
            FInFlight = true;
            FInFlightAborted = false;
            FRequestTimer.start(FSettings.RequestTimeoutMs);
            return;
        }
    }
    if (!FInFlight && FSteps.empty() && FThen) {
        // Moved out and cleared before the call: the completion often calls Run, which stores the
        // next completion in FThen.
        std::function<void()> then = std::move(FThen);
        FThen = nullptr;
        then();
    }
}

void TPressureController::OnLine(const QByteArray& bytes, bool overlong) {
    const std::string line = bytes.toStdString();
    qCDebug(lcController, "< %s", line.c_str());
    if (!FInFlight) {
        // Nobody asked: the conversation is out of step while a setpoint is held; otherwise
        // (idle, venting between queries) the line is of no use and is dropped.
        if (FState == TControllerState::Settling || FState == TControllerState::InLimits ||
            FState == TControllerState::Busy)
            Fail(TControllerErrorCode::BadReply,
                 Res(kIdUnasked).arg(QString::fromLatin1(bytes.left(60))));
        return;
    }
    // The timer and the in-flight flag are settled before any handler runs, so a handler that
    // calls Run gets its first step sent at once.
    FRequestTimer.stop();
    FInFlight = false;
    // This reply belongs to a script that was dropped. It is thrown away unread, and the steps
    // that had to wait for it are sent now.
    if (FInFlightAborted) {
        FInFlightAborted = false;
        Pump();
        return;
    }
    const QString query = Q(FCurrent.Command.Line);
    if (overlong) {
        Fail(TControllerErrorCode::BadReply,
             Res(kIdBadReply).arg(query, QStringLiteral("line too long")));
        return;
    }
    // Checked before the handler, so that a flagged reply is not parsed as a value. While the
    // model is still unknown there is no family to tell the flag.
    std::string flagged;
    if (FProfile && FProfile->ReplyIsError(line, flagged)) {
        OnFlaggedError(flagged);
        return;
    }
    // The handler may start the next script, which takes FCurrent over: it runs from here.
    const std::function<bool(const std::string&)> handler = std::move(FCurrent.OnReply);
    FCurrent.OnReply = nullptr;
    // A handler returns false when it has started another script or ended the operation, and true
    // to let the next queued step go out.
    if (handler && !handler(line))
        return;
    Pump();
}

// A reply flagged an error: where the family keeps it for reading (CPC), it is read, which
// clears the flag that would otherwise mark every later reply, the vent's too.
void TPressureController::OnFlaggedError(const std::string& flagged) {
    const TControllerCommand read = FProfile->ReadFlaggedError();
    // FReadingFlaggedError ends the recursion: if the reply to the error query is itself flagged,
    // that text is reported and the error is not read again. An empty line means that the family
    // has no such query.
    if (read.Line.empty() || FReadingFlaggedError) {
        FReadingFlaggedError = false;
        Fail(TControllerErrorCode::ControllerError, Res(kIdControllerError).arg(Q(flagged)));
        return;
    }
    FReadingFlaggedError = true;
    // Run drops the rest of the failed script here, so no further command of it follows the error.
    Run({{read,
          [this](const std::string& reply) {
              FReadingFlaggedError = false;
              Fail(TControllerErrorCode::ControllerError,
                   Res(kIdControllerError).arg(Q(reply).trimmed()));
              return false;
          }}},
        nullptr);
}

void TPressureController::OnRequestTimeout() {
    if (!FInFlight)
        return;
    FInFlight = false;
    // A late reply must not pass for the next query's.
    if (FLink)
        FLink->DropInput();
    if (FInFlightAborted) {
        FInFlightAborted = false;
        Pump();
        return;
    }
    // The timed-out query may have been the one reading a flagged error, and the next flagged
    // reply must be able to start a new reading.
    FReadingFlaggedError = false;
    // An empty identity makes AfterIdentify go straight to the units query in the chosen family.
    // With no chosen profile the silence is an error, and as there is no family to vent with, Fail
    // closes the line.
    if (FIdentifying && FChosen) {
        // The model may lack *IDN?: the operator's choice of profile stands.
        FIdentifying = false;
        AfterIdentify(std::string());
        return;
    }
    Fail(TControllerErrorCode::NoAnswer,
         Res(kIdNoAnswer).arg(Q(FCurrent.Command.Line)).arg(FSettings.RequestTimeoutMs));
}

// ---------------------------------------------------------------------------------------------
// Errors: reported once, then the vent.

void TPressureController::Fail(TControllerErrorCode code, const QString& text) {
    // No second Error is emitted during a vent; the text is kept for the vent's final message.
    if (FState == TControllerState::Venting) {
        RetryVent(text);
        return;
    }
    Abort();
    FPollTimer.stop();
    FInLimitsTimer.stop();
    FIdentifying = false;
    qCWarning(lcController, "%s", qPrintable(text));
    // The running script and its timers are stopped before this, so a receiver that calls Vent
    // from the slot starts from a quiet line.
    emit Error(TControllerError{code, text});
    if (FState == TControllerState::Venting)
        return; // the receiver of the error has asked for the vent already
    if (!FProfile || !FLink) {
        // Without a family nothing can be commanded, nor was: the line is closed.
        CloseLine();
        return;
    }
    StartVent();
}

// ---------------------------------------------------------------------------------------------
// Connecting

bool TPressureController::Connect(const TControllerSettings& settings, QString* error) {
    QString why;
    if (FState != TControllerState::Closed)
        why = QStringLiteral("the controller is connected already");
    else
        CheckControllerSettings(settings, why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    FSettings = settings;
    FChosen.reset();
    TControllerProfileId id;
    if (!settings.Profile.isEmpty() &&
        ControllerProfileFromName(settings.Profile.toStdString(), id))
        FChosen = id;
    // Stays null without a chosen profile until AfterIdentify has recognised the model. Fail,
    // Vent, Stop and Close test for this, since nothing can be commanded before.
    FProfile = FChosen ? CreateControllerProfile(*FChosen) : nullptr;
    // Flags of an earlier connection are reset before the new line can signal. A left-over
    // FReopening, for instance, would make OnOpened take the first opening for that of a vent and
    // skip the identification.
    FIdentity.clear();
    FConfigured = false;
    FHasReading = false;
    FPressureCommanded = false;
    FCloseAfterVent = false;
    FReopening = false;
    FReopened = false;
    if (FLink) {
        // A receiver of Closed() may connect again from within the old line's signal: that
        // line goes once its signal is done.
        FLink->disconnect(this);
        FLink.release()->deleteLater();
    }
    FLink = TControllerLink::Create(settings);
    connect(FLink.get(), &TControllerLink::Opened, this, [this] { OnOpened(); });
    connect(FLink.get(), &TControllerLink::OpenFailed, this,
            [this](const QString& reason) { OnOpenFailed(reason); });
    connect(FLink.get(), &TControllerLink::LineReceived, this,
            [this](const QByteArray& line, bool overlong) { OnLine(line, overlong); });
    connect(FLink.get(), &TControllerLink::Lost, this,
            [this](const QString& reason) { OnLost(reason); });
    // Set before Open, because OnOpened and OnOpenFailed ignore a first opening in any state but
    // Connecting, and a line might signal from within the call.
    SetState(TControllerState::Connecting);
    FLink->Open();
    return true;
}

// The same signal serves the first opening, which leads to the identification, and the reopening
// of a lost line, which leads straight to the vent in the family already known.
void TPressureController::OnOpened() {
    if (FReopening) {
        FReopening = false;
        if (FState == TControllerState::Venting)
            SendVentCommands();
        return;
    }
    if (FState == TControllerState::Connecting)
        Identify();
}

// A failed reopening ends the vent as not confirmed. A failed first opening needs no vent, as
// nothing was sent: it is reported and the line is closed.
void TPressureController::OnOpenFailed(const QString& reason) {
    if (FReopening) {
        FReopening = false;
        if (FState == TControllerState::Venting)
            FinishVent(false, Res(kIdReopenFailed).arg(reason));
        return;
    }
    if (FState != TControllerState::Connecting)
        return;
    const QString text = Res(kIdOpenFailed).arg(FLink->Describe(), reason);
    emit Error(TControllerError{TControllerErrorCode::OpenFailed, text});
    CloseLine();
}

void TPressureController::OnLost(const QString& reason) {
    if (FState == TControllerState::Closed)
        return;
    // Closed first, so that StartVent and RetryVent find the line not open and take the way of
    // reopening it.
    FLink->Close();
    // What was in flight will not be answered.
    FRequestTimer.stop();
    // Cleared here because no reply will come. If it stayed set, the vent commands would sit in
    // the queue on the reopened line, with the request timer stopped and nothing to release them.
    FInFlight = false;
    FInFlightAborted = false;
    const QString text = Res(kIdLinkLost).arg(reason);
    if (FState == TControllerState::Venting) {
        RetryVent(text);
        return;
    }
    Fail(TControllerErrorCode::LinkLost, text);
}

void TPressureController::Identify() {
    FIdentifying = true;
    // Before a family is known the standard identification query is sent as it stands.
    const TControllerCommand idn =
        FProfile ? FProfile->Identify() : TControllerCommand{"*IDN?", true};
    Run({{idn,
          [this](const std::string& reply) {
              FIdentifying = false;
              // Any family's reading of an identification will do: PACE's strips its header.
              std::unique_ptr<TControllerProfile> reader =
                  CreateControllerProfile(FChosen.value_or(TControllerProfileId::Pace));
              std::string identity, error;
              if (!reader->ParseIdentity(reply, identity, error)) {
                  Fail(TControllerErrorCode::BadReply, Res(kIdBadReply).arg("*IDN?", Q(error)));
                  return false;
              }
              AfterIdentify(identity);
              return false; // AfterIdentify runs the next script
          }}},
        nullptr);
}

// Weighs the operator's choice against what the controller says. A recognised family other than
// the chosen one is an error; an unrecognised or missing identity lets the choice stand; without a
// choice the identity has to be recognised. With cpc chosen, an identity that names pace stops
// here, while one that names no known family goes on as cpc.
void TPressureController::AfterIdentify(const std::string& identity) {
    FIdentity = Q(identity);
    TControllerProfileId named;
    const bool recognised = !identity.empty() && ControllerProfileFromIdentity(identity, named);
    if (FChosen && recognised && named != *FChosen) {
        // The vent that follows speaks the family the controller named.
        FProfile = CreateControllerProfile(named);
        Fail(TControllerErrorCode::ProfileMismatch,
             Res(kIdProfileMismatch)
                 .arg(FIdentity, QString::fromLatin1(ControllerProfileName(*FChosen))));
        return;
    }
    if (!FChosen) {
        if (!recognised) {
            Fail(TControllerErrorCode::UnknownModel, Res(kIdUnknownModel).arg(FIdentity));
            return;
        }
        FProfile = CreateControllerProfile(named);
    }
    // Also tests the family: a controller whose units reply cannot be parsed does not become
    // Ready.
    Run({{FProfile->QueryUnits(),
          [this](const std::string& reply) {
              std::string error;
              if (!FProfile->ParseUnits(reply, FControllerUnit, error)) {
                  Fail(TControllerErrorCode::BadReply,
                       Res(kIdBadReply).arg(Q(FProfile->QueryUnits().Line), Q(error)));
                  return false;
              }
              FUnitsReply = reply;
              return true;
          }}},
        [this] {
            // Ready is set before Connected is emitted, so a receiver can call Configure from
            // within the signal.
            SetState(TControllerState::Ready);
            emit Connected(FIdentity);
        });
}

// ---------------------------------------------------------------------------------------------
// Units and band

bool TPressureController::ErrorQueryStep(std::vector<TStep>& steps) {
    const TControllerCommand query = FProfile->QueryError();
    if (query.Line.empty())
        return false;
    steps.push_back({query, [this](const std::string& reply) {
                         bool clean = false;
                         std::string text, error;
                         if (!FProfile->ParseError(reply, clean, text, error)) {
                             Fail(TControllerErrorCode::BadReply,
                                  Res(kIdBadReply).arg(Q(FProfile->QueryError().Line), Q(error)));
                             return false;
                         }
                         if (!clean) {
                             Fail(TControllerErrorCode::ControllerError,
                                  Res(kIdControllerError).arg(Q(text)));
                             return false;
                         }
                         return true;
                     }});
    return true;
}

// True means only that the exchange has begun; ConfigureDone or Error tells how it ended. A
// refusal returns false and changes neither the state nor the earlier band.
bool TPressureController::Configure(const TControllerBand& band, QString* error) {
    QString why;
    if (FState != TControllerState::Ready)
        why = QStringLiteral("the controller is not connected and idle");
    else if (const std::string problem = ControllerBandProblem(band); !problem.empty())
        why = QStringLiteral("the band cannot be used: ") + Q(problem);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    FBand = band;
    // Stays false until the units are read back, so a failed attempt does not leave the new band
    // usable with unconfirmed units.
    FConfigured = false;
    // If the family has no name for the band's unit, unit code 0 is used on the controller
    // instead. SetPoint and Poll convert between FControllerUnit and the band's unit, so the
    // caller still deals in the band's unit alone.
    const unsigned unit = FProfile->UnitName(band.UnitCode).empty() ? 0u : band.UnitCode;
    SetState(TControllerState::Busy);
    // The set command is built once the present units are known (PPC4 keeps its mode).
    Run({{FProfile->QueryUnits(),
          [this](const std::string& reply) {
              FUnitsReply = reply;
              return true;
          }}},
        [this, unit] {
            // A second script, since SetUnits needs the reply that the first one fetched.
            std::vector<TStep> set;
            for (const TControllerCommand& command : FProfile->SetUnits(unit, FUnitsReply))
                set.push_back({command, nullptr});
            // Asked before the read-back, so that a refused unit is reported in the controller's
            // own words and not just as units that differ.
            ErrorQueryStep(set);
            set.push_back(
                {FProfile->QueryUnits(), [this, unit](const std::string& reply) {
                     unsigned readBack = 0;
                     std::string error;
                     if (!FProfile->ParseUnits(reply, readBack, error)) {
                         Fail(TControllerErrorCode::BadReply,
                              Res(kIdBadReply).arg(Q(FProfile->QueryUnits().Line), Q(error)));
                         return false;
                     }
                     if (readBack != unit) {
                         Fail(TControllerErrorCode::UnitsNotSet,
                              Res(kIdUnitsNotSet).arg(UnitName(unit)));
                         return false;
                     }
                     // Changed only when the controller has confirmed the unit, as later setpoints
                     // and readings are scaled by it.
                     FControllerUnit = unit;
                     return true;
                 }});
            Run(std::move(set), [this] {
                // Both are set before the signal, so SetPoint may be called from within
                // ConfigureDone.
                FConfigured = true;
                SetState(TControllerState::Ready);
                emit ConfigureDone();
            });
        });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Setpoints and readings

void TPressureController::SetPoint(double value) {
    switch (FState) {
    case TControllerState::Ready:
    case TControllerState::Settling:
    case TControllerState::InLimits:
        break;
    case TControllerState::Closed:
    case TControllerState::Venting:
        // Nothing to stop: not connected, or venting already.
        emit Error(TControllerError{TControllerErrorCode::NotReady, Res(kIdNotReady)});
        return;
    case TControllerState::Connecting:
    case TControllerState::Busy:
        Fail(TControllerErrorCode::NotReady, Res(kIdNotReady));
        return;
    }
    if (!FConfigured) {
        Fail(TControllerErrorCode::NoBand, Res(kIdNoBand));
        return;
    }
    // Checked in the band's unit before any conversion. A value outside is refused and not moved
    // to the nearest limit.
    if (!ControllerSetpointAllowed(FBand, value)) {
        Fail(TControllerErrorCode::OutsideBand, Res(kIdOutsideBand)
                                                    .arg(Number(value), UnitName(FBand.UnitCode),
                                                         Number(FBand.Lower), Number(FBand.Upper)));
        return;
    }
    // The old setpoint's polling and deadline end here; otherwise that deadline could fire during
    // the new setpoint's settling.
    FPollTimer.stop();
    FInLimitsTimer.stop();
    SetState(TControllerState::Busy);
    const double sent = ControllerConvert(value, FBand.UnitCode, FControllerUnit);
    // From the first byte of a setpoint on, the line may hold pressure until a vent is confirmed.
    FPressureCommanded = true;
    std::vector<TStep> steps;
    for (const TControllerCommand& command : FProfile->SetSetpoint(sent))
        steps.push_back({command, nullptr});
    // Shared between the read-back step and the completion, which both run after SetPoint has
    // returned, when a local variable would be gone.
    auto readBack = std::make_shared<double>(0.0);
    // Read back before control is switched on: a wrong setpoint is never controlled to.
    steps.push_back(
        {FProfile->QuerySetpoint(), [this, value, readBack](const std::string& reply) {
             double controllerValue = 0.0;
             std::string error;
             if (!FProfile->ParseSetpoint(reply, controllerValue, error)) {
                 Fail(TControllerErrorCode::BadReply,
                      Res(kIdBadReply).arg(Q(FProfile->QuerySetpoint().Line), Q(error)));
                 return false;
             }
             *readBack = ControllerConvert(controllerValue, FControllerUnit, FBand.UnitCode);
             // Compared in the band's unit, with a tolerance that goes by the band's span and not
             // by the value: for a band from 0 to 100 and 1e-4 the difference may be 0.01, so
             // 50.008 read back for 50 passes and 50.02 does not.
             if (!ControllerReadbackAgrees(FBand, value, *readBack, FSettings.ReadbackTolerance)) {
                 Fail(TControllerErrorCode::ReadbackMismatch,
                      Res(kIdReadbackMismatch)
                          .arg(Number(*readBack), UnitName(FBand.UnitCode), Number(value)));
                 return false;
             }
             return true;
         }});
    for (const TControllerCommand& command : FProfile->ControlOn())
        steps.push_back({command, nullptr});
    // Last in the list, so it covers the setpoint commands as well as the switching on of control.
    ErrorQueryStep(steps);
    Run(std::move(steps), [this, readBack] {
        // What the controller holds, with its rounding, becomes the setpoint that is reported. The
        // deadline starts here, so the time for the commands and the read-back does not count
        // against it.
        FSetpoint = *readBack;
        SetState(TControllerState::Settling);
        FInLimitsTimer.start(FSettings.InLimitsTimeoutMs);
        emit SetpointConfirmed(FSetpoint);
        // A receiver of SetpointConfirmed may have asked for a vent or another setpoint; polling
        // would then break into that script.
        if (FState == TControllerState::Settling)
            Poll();
    });
}

// Takes one reading, which may need more than one query. The replies are gathered in the order of
// the queries and parsed together once the last has come.
void TPressureController::Poll() {
    // An earlier poll may have been dropped halfway, and its replies must not be mixed into this
    // reading.
    FPollReplies.clear();
    std::vector<TStep> steps;
    for (const TControllerCommand& command : FProfile->PollReading())
        steps.push_back({command, [this](const std::string& reply) {
                             FPollReplies.push_back(reply);
                             return true;
                         }});
    Run(std::move(steps), [this] {
        TControllerReading reading;
        std::string error;
        if (!FProfile->ParseReading(FPollReplies, reading, error)) {
            Fail(TControllerErrorCode::BadReply,
                 Res(kIdBadReply).arg(Q(FProfile->PollReading().front().Line), Q(error)));
            return;
        }
        FHasReading = true;
        FLastPressure = ControllerConvert(reading.Pressure, FControllerUnit, FBand.UnitCode);
        FLastInLimits = reading.InLimits;
        // Kept for the comparison after the signal: a new setpoint makes the state Busy and a vent
        // makes it Venting, and either one owns the line from then on.
        const TControllerState before = FState;
        emit Reading(FLastPressure, FLastInLimits);
        if (FState != before)
            return; // the receiver has moved on (a new setpoint, a vent)
        // Happens once for each setpoint. A later reading out of limits does not bring Settling
        // back; receivers see it in the flag of Reading.
        if (FState == TControllerState::Settling && FLastInLimits) {
            FInLimitsTimer.stop();
            SetState(TControllerState::InLimits);
            emit InLimitsReached(FLastPressure);
            if (FState != TControllerState::InLimits)
                return;
        }
        // The pause runs from the handled reading and not from its query, so the time between
        // readings is the interval plus the exchange. If another script holds the line, no poll is
        // scheduled over it.
        if (!FInFlight && FSteps.empty())
            FPollTimer.start(FSettings.PollIntervalMs);
    });
}

// ---------------------------------------------------------------------------------------------
// The vent

void TPressureController::Vent() {
    if (FState == TControllerState::Closed || !FProfile) {
        emit VentFinished(false,
                          Res(kIdVentFailed)
                              .arg(Res(FState == TControllerState::Closed ? kIdNotConnected
                                                                          : kIdProfileUnknown)));
        return;
    }
    if (FState != TControllerState::Venting)
        StartVent();
}

// Differs from Vent while the model is unknown: the line is closed and Closed is emitted, with no
// failed vent reported. When already closed it does nothing.
void TPressureController::Stop() {
    if (FState == TControllerState::Closed)
        return;
    if (!FProfile) {
        // Still identifying: nothing can have been commanded.
        CloseLine();
        return;
    }
    if (FState != TControllerState::Venting)
        StartVent();
}

void TPressureController::Close() {
    if (FState == TControllerState::Closed)
        return;
    // A vent that failed leaves the state Ready but FPressureCommanded set, so closing then tries
    // the vent again. Connecting, or Ready with no setpoint since the last confirmed vent, closes
    // at once.
    if (FProfile && (FPressureCommanded || FState == TControllerState::Busy ||
                     FState == TControllerState::Settling || FState == TControllerState::InLimits ||
                     FState == TControllerState::Venting)) {
        // Makes FinishVent close the line, whether or not the vent was confirmed. It also works
        // for a vent that was already running when Close was called.
        FCloseAfterVent = true;
        if (FState != TControllerState::Venting)
            StartVent();
        return;
    }
    CloseLine();
}

// Ends the connection without a vent; callers decide beforehand that none is needed or possible.
// Timers and script are stopped first so that nothing fires on a closed line.
void TPressureController::CloseLine() {
    Abort();
    FRequestTimer.stop();
    FPollTimer.stop();
    FInLimitsTimer.stop();
    FVentTimer.stop();
    FVentRetryTimer.stop();
    // Abort leaves a waiting query in flight, but on a closed line its reply will not come.
    FInFlight = false;
    FInFlightAborted = false;
    FIdentifying = false;
    FReopening = false;
    FConfigured = false;
    if (FLink)
        FLink->Close();
    // Noted before the state changes, so a second call on a closed controller emits nothing.
    // Closed comes last, as its receiver may connect again at once.
    const bool wasOpen = FState != TControllerState::Closed;
    SetState(TControllerState::Closed);
    if (wasOpen)
        emit Closed();
}

// Needs a family and a line object, which the callers see to. Whatever script was running is
// dropped in favour of the vent.
void TPressureController::StartVent() {
    Abort();
    FPollTimer.stop();
    FInLimitsTimer.stop();
    FIdentifying = false;
    FVentProblem.clear();
    FReopened = false;
    FVentRetryTimer.stop();
    // Set before anything is sent: a send that fails now reaches RetryVent through Fail, and not
    // the reporting of a new error.
    SetState(TControllerState::Venting);
    // One deadline for the whole vent, including the reopening of a lost line and each retry.
    FVentTimer.start(FSettings.VentTimeoutMs);
    if (FLink->IsOpen()) {
        // If an older query still waits for its reply, these commands go out after the reply or
        // its time-out: with the default settings at most 3000 ms of the vent's 60000 ms.
        SendVentCommands();
    } else {
        // The line was lost: it is opened once more for the vent.
        FReopened = true;
        FReopening = true;
        FLink->Open();
    }
}

// Commands the vent, then asks how it stands. Sending the commands proves nothing by itself; only
// a status of Vented confirms the vent.
void TPressureController::SendVentCommands() {
    std::vector<TStep> steps;
    for (const TControllerCommand& command : FProfile->Vent())
        steps.push_back({command, nullptr});
    Run(std::move(steps), [this] { QueryVentStatus(); });
}

// Asks once and picks the next step from the answer: finish when vented, command again when not
// venting, and ask again later while the vent is under way. The state check stops a late call
// after the vent has ended.
void TPressureController::QueryVentStatus() {
    if (FState != TControllerState::Venting)
        return;
    Run({{FProfile->QueryVent(),
          [this](const std::string& reply) {
              TControllerVentState state = TControllerVentState::NotVenting;
              std::string error;
              if (!FProfile->ParseVent(reply, state, error)) {
                  RetryVent(Res(kIdBadReply).arg(Q(FProfile->QueryVent().Line), Q(error)));
                  return false;
              }
              if (state == TControllerVentState::Vented) {
                  FinishVent(true, QString());
                  return false;
              }
              if (state == TControllerVentState::NotVenting) {
                  // The vent did not take (a lost command, a refusal): command it again.
                  FVentRetryTimer.start(FSettings.PollIntervalMs);
                  return true;
              }
              // The vent is at work, so only the question is repeated and the command is not.
              FPollTimer.start(FSettings.PollIntervalMs);
              return true;
          }}},
        nullptr);
}

void TPressureController::RetryVent(const QString& problem) {
    // While venting, a fault ends nothing: the vent is commanded again until it is confirmed
    // or its deadline passes.
    FVentProblem = problem;
    qCWarning(lcController, "%s", qPrintable(problem));
    Abort();
    FPollTimer.stop();
    FVentRetryTimer.stop();
    // OnOpened will send the vent commands, or OnOpenFailed will end the vent; a retry now would
    // have no open line.
    if (FReopening)
        return;
    if (!FLink->IsOpen()) {
        // A lost line is reopened once per vent. If it is lost again, the vent ends as failed at
        // once and does not wait for its deadline.
        if (FReopened) {
            FinishVent(false, problem);
            return;
        }
        FReopened = true;
        FReopening = true;
        FLink->Open();
        return;
    }
    // The pause keeps a controller that fails at once from being sent commands without a break.
    FVentRetryTimer.start(FSettings.PollIntervalMs);
}

void TPressureController::FinishVent(bool confirmed, const QString& detail) {
    Abort();
    FVentTimer.stop();
    FPollTimer.stop();
    FVentRetryTimer.stop();
    FReopening = false;
    // After a failed vent the flag stays as it was, so Close and the destructor still see that
    // pressure may be applied.
    if (confirmed)
        FPressureCommanded = false;
    QString why = detail.trimmed();
    // A detail such as "no reply.." becomes "no reply", which then fits inside the longer message.
    while (why.endsWith(QLatin1Char('.')))
        why.chop(1); // the message goes on after it
    const QString message = confirmed ? Res(kIdVented) : Res(kIdVentFailed).arg(why);
    if (!confirmed)
        qCWarning(lcController, "%s: %s", ControllerVentFailedText, qPrintable(message));
    // Closed as asked, or because the line is gone; else ready for the next run.
    if (FCloseAfterVent || !FLink || !FLink->IsOpen()) {
        FCloseAfterVent = false;
        // The result goes out before Closed, while the state is still Venting, so a receiver
        // learns how the vent ended before it hears that the line is gone.
        emit VentFinished(confirmed, message);
        CloseLine();
        return;
    }
    // Ready comes before the signal, so a receiver may send the next setpoint from within it. The
    // band and units are kept, and Configure need not be called again.
    SetState(TControllerState::Ready);
    emit VentFinished(confirmed, message);
}

// The owner is going (a window closing): the vent is done here, blocking but bounded, since
// nothing will be left to receive a later reply.
void TPressureController::VentBeforeDestruction() {
    // All the waits below draw on this one deadline through left(), so their sum is bounded and
    // not just each of them. With a time of 0 the loop is not entered and the vent is reported as
    // failed.
    const QDeadlineTimer deadline(FSettings.DestroyVentTimeoutMs);
    const auto left = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    bool confirmed = false;
    QString detail = Res(kIdVentDeadline).arg(FSettings.DestroyVentTimeoutMs / 1000.0);
    if (FLink->IsOpen() || FLink->OpenBlocking(left())) {
        // A reply to a query sent before the destruction may still lie in the buffer and would be
        // read as the vent's status.
        FLink->DropInput();
        bool command = true;
        while (!confirmed && !deadline.hasExpired()) {
            if (command) {
                for (const TControllerCommand& c : FProfile->Vent()) {
                    std::string ignored;
                    // A reply to a vent command is read only to keep the conversation in step. Its
                    // content decides nothing; the status query below does.
                    if (FLink->SendBlocking(c.Line, left()) && c.ExpectsReply)
                        FLink->ReadLineBlocking(ignored,
                                                std::min(left(), FSettings.RequestTimeoutMs));
                }
                command = false;
            }
            std::string reply;
            if (!FLink->SendBlocking(FProfile->QueryVent().Line, left()) ||
                !FLink->ReadLineBlocking(reply, std::min(left(), FSettings.RequestTimeoutMs))) {
                // A lost line ends the attempt here. If it is still open, late input is dropped so
                // it cannot pass for the next answer, and the vent is commanded again.
                if (!FLink->IsOpen())
                    break;
                FLink->DropInput();
                command = true;
                continue;
            }
            TControllerVentState state = TControllerVentState::NotVenting;
            std::string error;
            std::string flagged;
            if (FProfile->ReplyIsError(reply, flagged)) {
                // Reading the error clears the flag where the family keeps one; otherwise the next
                // status replies would be flagged as well and no vent could be confirmed.
                const TControllerCommand read = FProfile->ReadFlaggedError();
                std::string ignored;
                if (!read.Line.empty() && FLink->SendBlocking(read.Line, left()))
                    FLink->ReadLineBlocking(ignored, std::min(left(), FSettings.RequestTimeoutMs));
                command = true;
            } else if (!FProfile->ParseVent(reply, state, error)) {
                command = true;
            } else if (state == TControllerVentState::Vented) {
                confirmed = true;
                break;
            } else if (state == TControllerVentState::NotVenting) {
                command = true;
            }
            // Half the poll interval, but at least 10 ms and no longer than the time left: 500 ms
            // gives 250 ms, and with 100 ms left it is 100 ms.
            QThread::msleep(static_cast<unsigned long>(
                std::min(left(), std::max(FSettings.PollIntervalMs / 2, 10))));
        }
    } else {
        detail = Res(kIdReopenFailed).arg(FLink->Describe());
    }
    FPressureCommanded = !confirmed;
    // Receivers can still get this signal, since the connections of this object go only after its
    // destructor body has ended.
    emit VentFinished(confirmed, confirmed ? Res(kIdVented) : Res(kIdVentFailed).arg(detail));
}
