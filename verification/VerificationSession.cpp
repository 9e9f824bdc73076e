/*
 * Drives a pressure verification point by point and keeps its as-found and as-left runs in step
 * with the archive. Start uses PlanStart to decide which verification a run goes into, then
 * AskPoint hands the first nominal to the pressure source. Readings enter through Reading and
 * count once FGathering is set. RecordByItself, or the operator's Record or Skip, closes a point,
 * and AfterPoint asks for the next. When the plan is used up the Finished handler is called, but
 * the run stays active until End vents the source and stores the result.
 */
#include "verification/VerificationSession.h"

#include <cmath>
#include <utility>

namespace {

constexpr double SecondsPerDay = 86400.0;
// Readings arrive at whole periods; this much early still counts as the period's end.
constexpr double TimeSlackS = 1e-3;

// A run exists from the moment Start emplaces it, before it holds a result. Joining and storing
// therefore ask for a recorded point, not just for a run.
bool Recorded(const std::optional<TVerificationRun>& run) {
    return run && run->HasRecordedPoint();
}

std::optional<TVerificationRun>& RunSlot(TVerification& v, TVerifyStage stage) {
    return stage == TVerifyStage::AsLeft ? v.AsLeft : v.AsFound;
}

const std::optional<TVerificationRun>& RunSlot(const TVerification& v, TVerifyStage stage) {
    return stage == TVerifyStage::AsLeft ? v.AsLeft : v.AsFound;
}

// What is worth keeping of a verification: the runs that hold a recorded point.
TVerification Keepable(const TVerification& v) {
    // Works on a copy, so an empty run is left out of what is stored while the session's own
    // verification still holds it.
    TVerification kept = v;
    if (!Recorded(kept.AsFound))
        kept.AsFound.reset();
    if (!Recorded(kept.AsLeft))
        kept.AsLeft.reset();
    return kept;
}

} // namespace

// The archive may be null: PlanStart then finds nothing stored to join, and Store answers
// NoArchive.
TVerificationSession::TVerificationSession(IVerificationArchive* archive)
    : FArchive(archive), FSource(&FOperator) {}

void TVerificationSession::SetHandlers(THandlers handlers) {
    FHandlers = std::move(handlers);
}

// Null falls back to the session's own FOperator, so FSource can be dereferenced elsewhere without
// a check.
void TVerificationSession::SetSource(IPressureSource* source) {
    FSource = source ? source : &FOperator;
}

IPressureSource& TVerificationSession::Source() const {
    return *FSource;
}

TVerificationDetails TVerificationSession::Details() const {
    return FPresent ? DetailsOf(*FPresent) : FDetails;
}

// FDetails is set first, so the next verification gets the details even when there is no present
// one. A present verification that is not stored yet, or has an active run, carries them in memory
// until End stores it.
TVerifyStoreResult TVerificationSession::SetDetails(const TVerificationDetails& details) {
    FDetails = details;
    if (!FPresent)
        return TVerifyStoreResult::NothingToStore;
    ApplyDetails(details, *FPresent);
    // An active run is stored with them when it ends.
    if (FStoredId == 0 || FActive)
        return TVerifyStoreResult::NothingToStore;
    return Store(false);
}

bool TVerificationSession::AddCorrection(const TVerifyCorrection& correction) {
    // The sub-range must match because a correction of another range says nothing about the
    // as-found run held here.
    if (!FPresent || !Recorded(FPresent->AsFound) ||
        FPresent->Module.RangeIndex != correction.RangeIndex)
        return false;
    FPresent->Admin.Corrections.push_back(correction);
    if (FStoredId != 0 && !FActive)
        Store(false);
    // True means that the correction went into the present verification; the result of storing it
    // again is not passed on.
    return true;
}

TVerifyStartPlan TVerificationSession::PlanStart(const TVerifyModuleInfo& module,
                                                 TVerifyStage stage, double now) {
    const bool presentMatches = FPresent && SameModule(FPresent->Module, module) &&
                                FPresent->Module.RangeIndex == module.RangeIndex;
    // An as-found run comes before the as-left run. It can therefore enter the present
    // verification only while neither stage has a recorded point; a recorded as-left run makes it
    // start a new one.
    if (stage == TVerifyStage::AsFound) {
        if (!presentMatches)
            return {TVerifyJoin::New, 0};
        if (Recorded(FPresent->AsFound))
            return {TVerifyJoin::StageHeld, FStoredId};
        if (Recorded(FPresent->AsLeft))
            return {TVerifyJoin::New, 0};
        return {TVerifyJoin::Present, FStoredId};
    }

    // An as-left run joins an as-found run: the present verification's, as the archive holds
    // it now (another program may have added to it), else the newest stored one of the module.
    TVerification base;
    std::int64_t baseId = 0;
    if (presentMatches) {
        base = *FPresent;
        baseId = FStoredId;
        TVerification stored;
        // If the load fails, the copy in memory remains the base.
        if (FStoredId != 0 && FArchive && FArchive->Load(FStoredId, stored))
            base = stored;
    } else {
        TVerification stored;
        std::int64_t id = 0;
        // The condition is written as a negated range so that a start time later than now is
        // refused too. A verification started at 45000.50 is joined at 45001.25 (0.75 days later)
        // but not at 45001.75 (1.25 days later).
        if (!FArchive || !FArchive->Newest(module, id, stored) || !Recorded(stored.AsFound) ||
            !(now >= stored.Started && now - stored.Started <= JoinWithinDays))
            return {TVerifyJoin::New, 0};
        base = stored;
        baseId = id;
    }
    if (Recorded(base.AsLeft))
        return {TVerifyJoin::StageHeld, baseId};
    if (Recorded(base.AsFound))
        return {presentMatches ? TVerifyJoin::Present : TVerifyJoin::Stored, baseId};
    // Neither run holds a recorded point here. The present verification can still take the as-left
    // run, whereas a stored one without an as-found run offers nothing to join.
    return presentMatches ? TVerifyStartPlan{TVerifyJoin::Present, baseId}
                          : TVerifyStartPlan{TVerifyJoin::New, 0};
}

bool TVerificationSession::Start(const TVerifySetup& setup, const TVerifyModuleInfo& module,
                                 double now) {
    if (FActive)
        return false;
    // The plan is worked out before anything is changed. In the switch below, an FPresent left
    // empty means that a new verification has to be made.
    const TVerifyStartPlan plan = PlanStart(module, setup.Stage, now);
    std::optional<TVerificationRun> asFound;
    switch (plan.Join) {
    case TVerifyJoin::Present:
        // As the archive holds it, should another program have added to it.
        if (TVerification stored; FStoredId != 0 && FArchive && FArchive->Load(FStoredId, stored))
            FPresent = stored;
        break;
    case TVerifyJoin::Stored: {
        TVerification stored;
        if (FArchive && FArchive->Load(plan.StoredId, stored)) {
            FPresent = stored;
            FStoredId = plan.StoredId;
            break;
        }
        // The record could be found for the plan but not loaded now, so the run goes into a new
        // verification instead of joining.
        FPresent.reset();
        break;
    }
    case TVerifyJoin::StageHeld:
        // The as-found run of the verification that holds the stage goes into the new one: an
        // as-left run without its as-found run is no verification.
        if (setup.Stage == TVerifyStage::AsLeft) {
            // The as-found run must be copied out before FPresent is reset, since it may exist
            // only there: a holder that was never stored has id 0, and one that cannot be loaded
            // is also taken from memory. For an as-found run nothing is carried over.
            TVerification held;
            if (plan.StoredId != 0 && FArchive && FArchive->Load(plan.StoredId, held))
                asFound = held.AsFound;
            else if (FPresent && SameModule(FPresent->Module, module))
                asFound = FPresent->AsFound;
        }
        FPresent.reset();
        break;
    case TVerifyJoin::New:
        FPresent.reset();
        break;
    }
    if (!FPresent) {
        FPresent.emplace();
        FPresent->Started = now;
        ApplyDetails(FDetails, *FPresent);
        FPresent->AsFound = asFound;
        // Id 0 makes the next Store create a record instead of replacing the one of the previous
        // verification.
        FStoredId = 0;
    }
    FPresent->Module = module;
    if (setup.Stage == TVerifyStage::AsFound) {
        FPresent->AsLeft.reset();
        // A correction made before the as-found run is not one between the runs.
        FPresent->Admin.Corrections.clear();
    }
    RunSlot(*FPresent, setup.Stage)
        .emplace(setup.Plan, setup.Permissible, setup.ReadingsPerPoint, setup.SettleFraction,
                 setup.Stage);
    // ActiveRun finds the run through FSetup.Stage and FActive, so both must be set before
    // AskPoint, which would otherwise see no run and ask for nothing.
    FSetup = setup;
    FActive = true;
    AskPoint(now);
    return true;
}

// Looks the run up anew at each call. The pointer leads into FPresent, so it must not be kept
// across a Start, which may replace the verification.
TVerificationRun* TVerificationSession::ActiveRun() {
    if (!FActive || !FPresent)
        return nullptr;
    std::optional<TVerificationRun>& run = RunSlot(*FPresent, FSetup.Stage);
    return run ? &*run : nullptr;
}

const TVerificationRun* TVerificationSession::ActiveRun() const {
    return const_cast<TVerificationSession*>(this)->ActiveRun();
}

const TVerificationRun* TVerificationSession::RunOf(TVerifyStage stage) const {
    if (!FPresent)
        return nullptr;
    const std::optional<TVerificationRun>& run = RunSlot(*FPresent, stage);
    return run ? &*run : nullptr;
}

bool TVerificationSession::SourceHasReference() const {
    return FSource->MeasuresReference();
}

bool TVerificationSession::Gathering() const {
    return FActive && FGathering;
}

// Resets what belongs to a single point, the stated reference and the gathered readings, so that
// nothing of the previous point can be recorded for the next one.
void TVerificationSession::AskPoint(double now) {
    TVerificationRun* run = ActiveRun();
    FReference.reset();
    FGathering = false;
    if (!run)
        return;
    run->ClearReadings();
    if (run->Finished()) {
        // An empty message tells the front end that the plan is done and not that the source
        // failed. FActive stays true, because the run is ended by the front end calling End.
        if (FHandlers.Finished)
            FHandlers.Finished(std::string());
        return;
    }
    const TVerifyPlanPoint point = run->CurrentPoint();
    FSource->Apply(point.Nominal, run->Plan().UnitCode);
    if (FHandlers.PointAsked)
        FHandlers.PointAsked(point);
    // A point the operator records counts its readings from the moment it is asked for.
    if (FSource->Ready() && !(FSetup.AutoRecord && !SourceHasReference())) {
        FGathering = true;
        FGatherSince = now;
    }
}

// Shared by recording and skipping, whether by the operator or by the session. The finished point
// is reported before the next is asked for, so handlers see PointDone ahead of PointAsked or
// Finished. Repeat bypasses it, as it has no new result to report.
void TVerificationSession::AfterPoint(double now) {
    if (const TVerificationRun* run = ActiveRun();
        run && FHandlers.PointDone && !run->Points().empty())
        FHandlers.PointDone(run->Points().back());
    AskPoint(now);
}

void TVerificationSession::Reading(bool sound, float value, double now) {
    TVerificationRun* run = ActiveRun();
    if (!run || run->Finished())
        return;
    // A source fault is checked before the reading is used, so no point is recorded from a reading
    // that arrives with the fault. The run itself is left as it is until End.
    if (const std::string fault = FSource->Fault(); !fault.empty()) {
        if (FHandlers.Finished)
            FHandlers.Finished(fault);
        return;
    }
    if (!FGathering) {
        // Readings taken before the pressure was set, or before its reference was stated, are
        // not the point's.
        if (!FSource->Ready() || (FSetup.AutoRecord && !SourceHasReference() && !FReference))
            return;
        // The reading that opens the gathering is itself counted: older ones are cleared here and
        // this one is added below.
        FGathering = true;
        FGatherSince = now;
        run->ClearReadings();
    }
    const unsigned unit = run->Plan().UnitCode;
    // A source that does not measure the reference passes NAN along with the reading; the
    // reference then comes from SetReference or Record. An unsound reading drops all gathered
    // ones, so settling starts over, but FGatherSince stays and the time limit keeps running.
    if (sound)
        run->AddReading(FloatAsDecimal(value),
                        SourceHasReference() ? FSource->Reference(unit) : NAN);
    else
        run->ClearReadings();
    if (FSetup.AutoRecord)
        RecordByItself(now);
}

// Called after each counted reading, sound or not, so a point without any sound reading can still
// reach its limit and be skipped.
void TVerificationSession::RecordByItself(double now) {
    TVerificationRun* run = ActiveRun();
    // The last reading that comes before the limit records the point: the next would be late.
    const bool limitReached =
        FSetup.SettleLimitS > 0 && (now - FGatherSince) * SecondsPerDay + FSetup.ReadingPeriodS >
                                       FSetup.SettleLimitS + TimeSlackS;
    // A reference stated by the operator takes precedence over the one gathered with the readings.
    const double reference = FReference ? *FReference : run->LiveReference();
    // FGatherSince is in days, hence the conversion to seconds above. With a limit of 60 s and a
    // period of 7 s, the reading at 49 s waits (49 + 7 = 56), while the one at 56 s decides, since
    // the next would come at 63 s. At that point an unsettled value is recorded if it has a finite
    // reference; otherwise the point is skipped. Without a limit, only settling records the point.
    if (run->HasReading() && std::isfinite(reference) && (run->Settled() || limitReached)) {
        run->Record(reference, now);
        AfterPoint(now);
    } else if (limitReached) {
        run->Skip(now);
        AfterPoint(now);
    }
}

// Only judges the value; Record and SetReference do not call it, so the caller decides what to do
// with an implausible one.
TReferenceCheck TVerificationSession::CheckReference(double reference) const {
    if (!std::isfinite(reference))
        return TReferenceCheck::NotANumber;
    const TVerificationRun* run = ActiveRun();
    if (!run || run->Finished())
        return TReferenceCheck::Plausible;
    const TVerifyPlan& plan = run->Plan();
    // The limits may be given in either order. For a plan from 0 to 100 the span is 100, so -10 to
    // 110 is accepted as in range; with a nominal of 50, a reference of 61 is FarFromNominal and
    // 112 is OutsideRange.
    const double span = std::fabs(plan.Upper - plan.Lower);
    const double low = std::min(plan.Lower, plan.Upper) - span / 10;
    const double high = std::max(plan.Lower, plan.Upper) + span / 10;
    if (reference < low || reference > high)
        return TReferenceCheck::OutsideRange;
    if (std::fabs(reference - run->CurrentPoint().Nominal) > span / 10)
        return TReferenceCheck::FarFromNominal;
    return TReferenceCheck::Plausible;
}

bool TVerificationSession::Record(double reference, double now) {
    TVerificationRun* run = ActiveRun();
    if (!run || !run->Record(reference, now))
        return false;
    AfterPoint(now);
    return true;
}

// A reference can be stated once per point; a second one is refused until AskPoint has cleared the
// first.
bool TVerificationSession::SetReference(double reference, double now) {
    const TVerificationRun* run = ActiveRun();
    if (!run || run->Finished() || !FSetup.AutoRecord || SourceHasReference() ||
        !std::isfinite(reference) || FReference)
        return false;
    FReference = reference;
    // If the source is not ready yet, the reference is kept and Reading starts the gathering at
    // the first reading after the source becomes ready.
    if (FSource->Ready()) {
        FGathering = true;
        FGatherSince = now;
        ActiveRun()->ClearReadings();
    }
    return true;
}

bool TVerificationSession::Skip(double now) {
    TVerificationRun* run = ActiveRun();
    if (!run || !run->Skip(now))
        return false;
    AfterPoint(now);
    return true;
}

bool TVerificationSession::Repeat(double now) {
    TVerificationRun* run = ActiveRun();
    // Once the plan is finished there is no going back to a point.
    if (!run || run->Finished() || !run->Repeat())
        return false;
    AskPoint(now);
    return true;
}

TVerifyStoreResult TVerificationSession::End(double) {
    if (!FActive)
        return TVerifyStoreResult::NothingToStore;
    FActive = false;
    FGathering = false;
    FReference.reset();
    FSource->Vent();
    // FPresent is set here, since Start fills it before setting FActive and refuses to run again
    // while active. The slot is read directly because ActiveRun returns null once FActive is
    // cleared.
    if (!Recorded(RunSlot(*FPresent, FSetup.Stage)))
        return TVerifyStoreResult::NothingToStore;
    return Store(true);
}

// runEnded tells which side is newer: true after a run, whose stage comes from memory, and false
// when only details or corrections changed, where both runs are taken from the archive.
TVerifyStoreResult TVerificationSession::Store(bool runEnded) {
    if (!FPresent)
        return TVerifyStoreResult::NothingToStore;
    TVerification kept = Keepable(*FPresent);
    if (!kept.AsFound && !kept.AsLeft)
        return TVerifyStoreResult::NothingToStore;
    if (!FArchive)
        return TVerifyStoreResult::NoArchive;
    std::int64_t id = FStoredId;
    TVerification stored;
    if (id != 0 && FArchive->Load(id, stored)) {
        // What another program stored in this verification meanwhile stays: a run is never
        // replaced without the operator's word.
        if (runEnded) {
            const TVerifyStage stage = FSetup.Stage;
            const TVerifyStage other =
                stage == TVerifyStage::AsLeft ? TVerifyStage::AsFound : TVerifyStage::AsLeft;
            // For example, if an as-left run was measured for record 7 and record 7 has meanwhile
            // gained one, this run is saved under a new id together with its as-found run, and
            // record 7 stays as it is.
            if (Recorded(RunSlot(stored, stage))) {
                // The stage was stored meanwhile: this run makes a verification of its own,
                // with the as-found run it was measured after.
                id = 0;
                kept.Started = FPresent->Started;
                if (stage == TVerifyStage::AsFound)
                    kept.AsLeft.reset();
            } else {
                // The other stage was not measured in this run, so the archive's version of it
                // wins over the copy in memory.
                RunSlot(kept, other) = RunSlot(stored, other);
            }
        } else {
            kept.AsFound = stored.AsFound;
            kept.AsLeft = stored.AsLeft;
        }
    }
    // Save fills in id when it was 0. FStoredId is updated only after success, so a failed save
    // leaves the session tied to its earlier record, if it had one.
    if (!FArchive->Save(kept, id))
        return TVerifyStoreResult::Failed;
    FStoredId = id;
    // The archive numbers the protocol when it first stores a verification.
    if (TVerification saved; FArchive->Load(id, saved))
        FPresent->Admin.ProtocolNumber = saved.Admin.ProtocolNumber;
    // Brings memory in line with what was saved, including a run taken over from the archive. A
    // stage missing from kept is left alone, so a run without a recorded point is not dropped from
    // FPresent.
    if (kept.AsFound)
        FPresent->AsFound = kept.AsFound;
    if (kept.AsLeft)
        FPresent->AsLeft = kept.AsLeft;
    return TVerifyStoreResult::Stored;
}
