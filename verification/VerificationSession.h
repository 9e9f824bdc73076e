#pragma once

#include "verification/PressureSource.h"
#include "verification/Verification.h"
#include "verification/VerificationDetails.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The verification as both front ends drive it: the window's tab and `baroskan-cli verify`
// keep only their controls or options and their way of asking for a reference. Every rule of
// what is recorded, settled, joined and stored lives here, once.
//
// Readings come in as the measurement gives them (a sound one with the float the module sent,
// or an unsound one); times are TDateTime (days since 30 December 1899, local time).

struct TVerifySetup {
    TVerifyPlan Plan;
    TPermissibleError Permissible;
    int ReadingsPerPoint = VerifyDefaultReadings;
    double SettleFraction = VerifyDefaultSettleFraction;
    TVerifyStage Stage = TVerifyStage::AsFound;
    // The point records itself once its readings have settled, against the reference stated
    // beforehand (SetReference) or read by the pressure source; otherwise the operator records
    // it (Record).
    bool AutoRecord = false;
    // With AutoRecord: at most this many seconds from the moment a point's readings begin to
    // count until it is recorded, settled or not (skipped when no sound reading came). 0: no
    // limit.
    double SettleLimitS = 0;
    // How often the measurement gives a reading: a point is recorded at the last reading before
    // its limit, not at the first one after it.
    double ReadingPeriodS = 1.0;
};

// Where verifications are kept (the history). The front end's implementation reports its own
// failures to the operator; the session only learns whether it worked.
class IVerificationArchive {
public:
    virtual ~IVerificationArchive() = default;
    // Stores v: id 0 makes a new record and sets id; another id replaces that record.
    virtual bool Save(const TVerification& v, std::int64_t& id) = 0;
    virtual bool Load(std::int64_t id, TVerification& out) = 0;
    // The newest stored verification of this module (SameModule) and sub-range
    // (module.RangeIndex); false when there is none or it cannot be read.
    virtual bool Newest(const TVerifyModuleInfo& module, std::int64_t& id, TVerification& out) = 0;
};

// How a run to be started relates to what is held. A run of a stage the verification already
// holds never replaces it: it starts a new verification, and the one before stays as stored.
enum class TVerifyJoin {
    Present,   // the run belongs to the present verification, which holds no run of its stage
    Stored,    // an as-left run joining the as-found run of a stored verification
    New,       // a new verification (another module or sub-range, or nothing to join)
    StageHeld, // a new verification, because the one it would join holds this stage already;
               // an as-left run takes that one's as-found run along
};

struct TVerifyStartPlan {
    TVerifyJoin Join = TVerifyJoin::New;
    std::int64_t StoredId = 0; // the verification joined, or the one that holds the stage
};

// How far a stated reference may lie from what is plausible before it is taken for a slip.
enum class TReferenceCheck {
    Plausible,
    NotANumber,
    OutsideRange,   // outside the sub-range widened by a tenth of its span on each side
    FarFromNominal, // more than a tenth of the span from the point's nominal
};

enum class TVerifyStoreResult { NothingToStore, Stored, Failed, NoArchive };

class TVerificationSession {
public:
    // An as-left run joins a stored as-found run of the same module only this long after the
    // verification began: a laboratory verifies and corrects a module in one sitting.
    static constexpr double JoinWithinDays = 1.0;

    struct THandlers {
        // A point's pressure is due (the source has been asked for it).
        std::function<void(const TVerifyPlanPoint&)> PointAsked;
        // A point was recorded or skipped by the session itself (AutoRecord, settle limit).
        std::function<void(const TVerifyPointResult&)> PointDone;
        // Every plan point is recorded or skipped, or the source failed: the front end ends the
        // run (stops the measurement, then calls End). fault: the source's message, or empty.
        std::function<void(const std::string& fault)> Finished;
    };

    explicit TVerificationSession(IVerificationArchive* archive = nullptr);

    void SetHandlers(THandlers handlers);
    // Not owned; null: the operator sets the pressure.
    void SetSource(IPressureSource* source);
    IPressureSource& Source() const;

    // The present verification's details (a joined stored verification keeps its own), or,
    // without one, those the next verification gets.
    TVerificationDetails Details() const;
    // Takes the operator's details for the next verification and the present one; a present
    // verification already stored is stored again with them (its runs as stored).
    TVerifyStoreResult SetDetails(const TVerificationDetails& details);
    // The details the next verification gets, and setting them alone: the present verification
    // keeps its own (another module's facts must not reach it).
    const TVerificationDetails& NextDetails() const { return FDetails; }
    void SetNextDetails(const TVerificationDetails& details) { FDetails = details; }
    // A user correction made between the runs, after the present verification's as-found run:
    // it goes into the record, which is stored again when it was stored and no run is active.
    // false when there is no as-found run to follow or it is of another sub-range.
    bool AddCorrection(const TVerifyCorrection& correction);

    // What Start would do with a run of this stage of this module's sub-range
    // (module.RangeIndex) at time now.
    TVerifyStartPlan PlanStart(const TVerifyModuleInfo& module, TVerifyStage stage, double now);
    // Starts a run: the verification it belongs to as PlanStart says; the first point is asked
    // for. false (nothing changed) when a run is active.
    bool Start(const TVerifySetup& setup, const TVerifyModuleInfo& module, double now);

    bool Active() const { return FActive; }
    const TVerifySetup& Setup() const { return FSetup; }
    TVerificationRun* ActiveRun();
    const TVerificationRun* ActiveRun() const;
    const std::optional<TVerification>& Present() const { return FPresent; }
    const TVerificationRun* RunOf(TVerifyStage stage) const;
    // The present verification's id in the archive; 0 while not stored.
    std::int64_t StoredId() const { return FStoredId; }

    // One reading of the measurement: sound with the float the module sent, or unsound (a
    // faulty, starting or unreliable module, or no value), which drops what was gathered.
    void Reading(bool sound, float value, double now);
    // The point's readings count: the source has set its pressure and, for a point that records
    // itself without a reference of the source's, the reference has been stated.
    bool Gathering() const;

    TReferenceCheck CheckReference(double reference) const;
    // The operator records the present point with its reference; false when there is no
    // reading, no active point, or the reference is not a number.
    bool Record(double reference, double now);
    // The reference of the present point, stated before it settles (AutoRecord): the point's
    // readings count from now. false when not a number or no point is waiting for one.
    bool SetReference(double reference, double now);
    bool ReferenceStated() const { return FReference.has_value(); }
    bool Skip(double now);
    // Back to the last recorded or skipped point, dropping its result; it is asked for again.
    bool Repeat(double now);

    // Ends the active run: the source is vented, and the verification stored when the run
    // holds a recorded point.
    TVerifyStoreResult End(double now);

private:
    bool SourceHasReference() const;
    void AskPoint(double now);
    void AfterPoint(double now);
    void RecordByItself(double now);
    TVerifyStoreResult Store(bool runEnded);

    IVerificationArchive* FArchive;
    TOperatorPressureSource FOperator;
    IPressureSource* FSource;
    THandlers FHandlers;
    TVerificationDetails FDetails;
    std::optional<TVerification> FPresent;
    std::int64_t FStoredId = 0;
    TVerifySetup FSetup;
    bool FActive = false;
    std::optional<double> FReference;
    bool FGathering = false;
    double FGatherSince = 0;
};
