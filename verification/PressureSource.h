#pragma once

#include <functional>
#include <string>

// Who sets the pressure of a verification's points. The session asks its source for each
// nominal and vents it at the end, and never asks which source it has: the operator by hand,
// the simulated line of the demo, or a laboratory's pressure controller.
class IPressureSource {
public:
    virtual ~IPressureSource() = default;

    // Whether the program sets the pressure (false: the operator sets it by hand).
    virtual bool SetsPressure() const = 0;
    // Sets the line to a point's nominal, in the plan's unit (a unit code 0..9).
    virtual void Apply(double nominal, unsigned unitCode) = 0;
    // The applied pressure is in limits: the point's readings count from here on. A source
    // that sets nothing is always ready.
    virtual bool Ready() const = 0;
    // Whether the source has a reference instrument of its own (a pressure controller); without
    // one the reference is stated: typed by the operator or given on the command line.
    virtual bool MeasuresReference() const { return false; }
    // What the source's reference instrument shows now, in unitCode; NAN when it has none or
    // cannot tell.
    virtual double Reference(unsigned unitCode) const = 0;
    // The line to the atmosphere: at the end of a run, when it is stopped, and on any fault.
    virtual void Vent() = 0;
    // A fault that ends the run (the source lost, the pressure not reached in time), in the
    // operator's words; empty while there is none.
    virtual std::string Fault() const { return std::string(); }
};

// The operator sets each pressure and states the reference.
class TOperatorPressureSource : public IPressureSource {
public:
    bool SetsPressure() const override { return false; }
    void Apply(double, unsigned) override {}
    bool Ready() const override { return true; }
    double Reference(unsigned) const override;
    void Vent() override {}
};

// A line whose pressure the program sets through a function taking kPa, at once and without a
// reference instrument of its own: the simulated line of the demo and of `--port SIM`.
class TLinePressureSource : public IPressureSource {
public:
    explicit TLinePressureSource(std::function<void(double kPa)> apply);
    bool SetsPressure() const override { return true; }
    void Apply(double nominal, unsigned unitCode) override;
    bool Ready() const override { return true; }
    double Reference(unsigned) const override;
    // Vented is 0 kPa on the simulated line.
    void Vent() override;

private:
    std::function<void(double kPa)> FApply;
};
