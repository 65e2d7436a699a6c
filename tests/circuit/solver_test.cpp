#include "circuit/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "circuit/spice.h"
#include "circuit/templates.h"
#include "support/circuits.h"

namespace kinora {
namespace {

using testing::run_ngspice;
using testing::spice_node;

// Our wires are 500 S conductors and every node but the reference leaks 1e-8 S to it; the SPICE
// netlists model both, so the two solutions describe the same linear network and agree to print
// precision (12 digits) amplified by the 2 mΩ wire resistors when currents are read.
constexpr double kWireOhms = 1.0 / 500.0;
constexpr double kVoltTol = 1e-7;
constexpr double kAmpTol = 1e-5;

class Netlist {
public:
    Netlist(GridPoint ref) : ref_(ref) {}
    std::string n(int x, int y) {
        std::string name = spice_node(x, y, ref_.x, ref_.y);
        if (name != "0") nodes_.insert(name);
        return name;
    }
    void wire(int ax, int ay, int bx, int by) {
        add("RW" + std::to_string(++wires_) + " " + n(ax, ay) + " " + n(bx, by) + " " + num(kWireOhms));
    }
    void add(const std::string& line) { lines_ += line + "\n"; }
    static std::string num(double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
    // An operating point printing every grid node voltage and the given extra expressions.
    std::string op(const std::vector<std::string>& extra = {}) const {
        // ngspice takes a limited number of vectors per print command.
        std::string prints = "print";
        int count = 0;
        for (const std::string& node : nodes_) {
            if (++count % 100 == 0) prints += "\nprint";
            prints += " v(" + node + ")";
        }
        for (const std::string& e : extra) prints += " " + e;
        return deck() + ".control\nset numdgt=12\nop\n" + prints + "\n.endc\n.end\n";
    }
    std::string tran(double step, double stop, const std::string& meas) const {
        return deck() + ".control\ntran " + num(step) + " " + num(stop) + " uic\n" + meas + "\n.endc\n.end\n";
    }

private:
    std::string deck() const {
        std::string text = "kinora circuit\n" + lines_;
        int k = 0;
        for (const std::string& node : nodes_)
            text += "RLEAK" + std::to_string(++k) + " " + node + " 0 1e8\n";
        return text + ".options reltol=1e-10 abstol=1e-15 vntol=1e-13\n";
    }
    GridPoint ref_;
    std::string lines_;
    std::set<std::string> nodes_;
    int wires_ = 0;
};

double node_v(const CircuitSolution& s, int x, int y) {
    const auto it = s.node_voltages.find({x, y});
    EXPECT_NE(it, s.node_voltages.end()) << "no node at (" << x << ", " << y << ")";
    return it == s.node_voltages.end() ? 0.0 : it->second;
}

// Compares every node voltage of our solution with the SPICE value of the same grid point.
void expect_nodes_match(const CircuitSolution& ours, const std::map<std::string, double>& spice,
                        GridPoint ref) {
    for (const auto& [p, v] : ours.node_voltages) {
        const std::string name = spice_node(p.x, p.y, ref.x, ref.y);
        if (name == "0") {
            EXPECT_EQ(v, 0.0);
            continue;
        }
        const auto it = spice.find("v(" + name + ")");
        ASSERT_NE(it, spice.end()) << name;
        EXPECT_NEAR(v, it->second, kVoltTol + 1e-9 * std::abs(it->second)) << name;
    }
}

double spice_value(const std::map<std::string, double>& spice, const std::string& key) {
    const auto it = spice.find(key);
    EXPECT_NE(it, spice.end()) << key;
    return it == spice.end() ? std::nan("") : it->second;
}

TEST(SolverVsSpice, BatteryWithInternalResistance) {
    CircuitSchematic s;
    const uint64_t bat = add_component(s, Battery{12, 0.5, 20, 1.0}, 0, 0, 1);  // soc 1: full emf
    const uint64_t r = add_component(s, Resistor{10}, 2, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 2, -1);
    const uint64_t bottom = s.next_id;
    add_wire(s, 0, 1, 2, 1);
    const CircuitSolution ours = solve_circuit(s, {}, {}, 1.0 / 60.0);

    const GridPoint ref{0, 1};
    Netlist net(ref);
    net.add("VB ie 0 DC 12");
    net.add("RINT ie " + net.n(0, -1) + " 0.5");
    net.add("R1 " + net.n(2, -1) + " " + net.n(2, 1) + " 10");
    net.wire(0, -1, 2, -1);
    net.wire(0, 1, 2, 1);
    const auto spice = run_ngspice(net.op({"i(vb)"}));
    expect_nodes_match(ours, spice, ref);
    const double i_spice = -spice_value(spice, "i(vb)");
    EXPECT_NEAR(ours.readings.at(bat).current, i_spice, kAmpTol);
    EXPECT_NEAR(ours.readings.at(r).current, i_spice, kAmpTol);
    // The return wire carries the loop current from the resistor back to the battery.
    EXPECT_NEAR(ours.wire_currents.at(bottom), -i_spice, kAmpTol);
    EXPECT_NEAR(ours.readings.at(bat).power, std::abs(ours.readings.at(bat).voltage * i_spice), 1e-4);
}

// Series and parallel resistors, a closed and an open switch, and a return rail that joins three
// pins lying in its middle.
TEST(SolverVsSpice, ResistorNetworkWithSwitches) {
    CircuitSchematic s;
    const uint64_t bat = add_component(s, Battery{9, 0.0, 10, 1.0}, 0, 0, 1);  // r floored at 0.05 Ω
    add_component(s, Resistor{100}, 2, -1, 0);
    add_component(s, Resistor{220}, 4, 0, 1);
    const uint64_t sw_closed = add_component(s, Switch{true}, 6, -1, 0);
    const uint64_t r3 = add_component(s, Resistor{150}, 7, 0, 1);
    const uint64_t sw_open = add_component(s, Switch{false}, 8, -1, 0);
    const uint64_t r4 = add_component(s, Resistor{47}, 9, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 1, -1);
    add_wire(s, 3, -1, 4, -1);
    add_wire(s, 4, -1, 5, -1);
    add_wire(s, 0, 1, 9, 1);
    const CircuitSolution ours = solve_circuit(s, {}, {}, 1.0 / 60.0);

    const GridPoint ref{0, 1};
    Netlist net(ref);
    net.add("VB ie 0 DC 9");
    net.add("RINT ie " + net.n(0, -1) + " 0.05");
    net.add("R1 " + net.n(1, -1) + " " + net.n(3, -1) + " 100");
    net.add("R2 " + net.n(4, -1) + " " + net.n(4, 1) + " 220");
    net.add("RSW1 " + net.n(5, -1) + " " + net.n(7, -1) + " 0.02");
    net.add("R3 " + net.n(7, -1) + " " + net.n(7, 1) + " 150");
    net.add("RSW2 " + net.n(7, -1) + " " + net.n(9, -1) + " 1e7");
    net.add("R4 " + net.n(9, -1) + " " + net.n(9, 1) + " 47");
    net.wire(0, -1, 1, -1);
    net.wire(3, -1, 4, -1);
    net.wire(4, -1, 5, -1);
    net.wire(0, 1, 4, 1);
    net.wire(4, 1, 7, 1);
    net.wire(7, 1, 9, 1);
    const auto spice = run_ngspice(net.op({"i(vb)"}));
    expect_nodes_match(ours, spice, ref);
    EXPECT_NEAR(ours.readings.at(bat).current, -spice_value(spice, "i(vb)"), kAmpTol);
    const double v7 = spice_value(spice, "v(n7_m1)") - spice_value(spice, "v(n7_1)");
    EXPECT_NEAR(ours.readings.at(r3).current, v7 / 150, 1e-9);
    EXPECT_NEAR(ours.readings.at(sw_closed).current, v7 / 150, 1e-6);
    EXPECT_LT(std::abs(ours.readings.at(sw_open).current), 1e-6);
    EXPECT_LT(std::abs(ours.readings.at(r4).current), 1e-6);
}

// The 12 V motor controller with a motor on its OUT port: a back-emf in series with the load.
TEST(SolverVsSpice, MotorControllerTemplateWithBackEmfLoad) {
    struct Case {
        const char* what;
        bool with_load;
        double load_ohms, back_emf;
    };
    for (const Case& c : {Case{"test load", false, 8, 0.0}, Case{"motor load", true, 4, 3.5}}) {
        SCOPED_TRACE(c.what);
        CircuitSchematic s = build_schematic_template(SchematicTemplate::MotorDrive);
        const uint64_t out_id = s.components[3].id;
        OutputLoads loads;
        if (c.with_load) loads[out_id] = {c.load_ohms, c.back_emf};
        const CircuitSolution ours = solve_circuit(s, {}, loads, 1.0 / 60.0);

        const GridPoint ref{-4, 2};
        // The source sits between the battery's two pins; its minus pin reaches ground by wire 13.
        Netlist net(ref);
        net.add("VB ie " + net.n(-4, 1) + " DC " + Netlist::num(12 * (0.85 + 0.15 * 0.9)));
        net.add("RINT ie " + net.n(-4, -1) + " 0.25");
        net.add("RSW " + net.n(-3, -2) + " " + net.n(-1, -2) + " 0.02");
        net.add("RPOT " + net.n(0, -2) + " " + net.n(2, -2) + " 1.2");
        // The load current is read through its series source (0 V for the plain test load).
        net.add("RL " + net.n(4, -1) + " im " + Netlist::num(c.load_ohms));
        net.add("VBEMF im " + net.n(4, 1) + " DC " + Netlist::num(c.back_emf));
        net.wire(-4, -2, -4, -1);
        net.wire(-4, -2, -3, -2);
        net.wire(-1, -2, 0, -2);
        net.wire(2, -2, 4, -2);
        net.wire(4, -2, 4, -1);
        net.wire(4, 1, 4, 2);
        net.wire(4, 2, -4, 2);
        net.wire(-4, 1, -4, 2);
        const auto spice = run_ngspice(net.op({"i(vb)", "i(vbemf)"}));
        expect_nodes_match(ours, spice, ref);
        ASSERT_EQ(ours.out_ports.size(), 1u);
        const PortReading& out = ours.out_ports[0];
        EXPECT_EQ(out.name, "Drive");
        EXPECT_NEAR(out.voltage, spice_value(spice, "v(n4_m1)") - spice_value(spice, "v(n4_1)"), kVoltTol);
        EXPECT_NEAR(out.current, spice_value(spice, "i(vbemf)"), kAmpTol);
        EXPECT_NEAR(ours.readings.at(s.components[0].id).current, -spice_value(spice, "i(vb)"), kAmpTol);
        EXPECT_NEAR(ours.total_power, std::abs(out.voltage * out.current), 1e-9);
    }
}

// Diodes and the solar panel's clamp are piecewise linear: vth behind 1/40 Ω when on, 1e-7 S when
// off. SPICE decides the branch itself through a behavioural source with the same law.
std::string pwl_source(const std::string& name, const std::string& a, const std::string& b, double vth) {
    const std::string v = "V(" + a + "," + b + ")";
    const std::string t = Netlist::num(vth);
    return name + " " + a + " " + b + " I = " + v + " > " + t + " ? 40*(" + v + "-" + t + ") : 1e-7*" + v;
}

TEST(SolverVsSpice, DiodesAndSolarClamp) {
    CircuitSchematic s;
    add_component(s, Battery{5, 0.2, 50, 1.0}, 0, 0, 1);
    add_component(s, Resistor{100}, 2, -1, 0);
    const uint64_t forward = add_component(s, Diode{0.7}, 3, 0, 1);  // anode on top: conducts
    const uint64_t reverse = add_component(s, Diode{0.6}, 5, 0, 3);  // anode at the bottom: blocks
    const uint64_t panel = add_component(s, SolarPanel{14.5, 4, 1}, 8, 0, 1);
    add_component(s, Lamp{18}, 10, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 1, -1);
    add_wire(s, 3, -1, 5, -1);
    add_wire(s, 8, -1, 10, -1);
    add_wire(s, 0, 1, 10, 1);
    const CircuitSolution ours = solve_circuit(s, {}, {}, 1.0 / 60.0);

    const GridPoint ref{0, 1};
    Netlist net(ref);
    net.add("VB ie 0 DC 5");
    net.add("RINT ie " + net.n(0, -1) + " 0.2");
    net.add("R1 " + net.n(1, -1) + " " + net.n(3, -1) + " 100");
    net.add(pwl_source("BD1", net.n(3, -1), net.n(3, 1), 0.7));
    net.add(pwl_source("BD2", net.n(5, 1), net.n(5, -1), 0.6));
    net.add("IPV " + net.n(8, 1) + " " + net.n(8, -1) + " DC 4");
    net.add("RPV " + net.n(8, -1) + " " + net.n(8, 1) + " 400");
    net.add(pwl_source("BPV", net.n(8, -1), net.n(8, 1), 14.5));
    net.add("RLAMP " + net.n(10, -1) + " " + net.n(10, 1) + " 18");
    net.wire(0, -1, 1, -1);
    net.wire(3, -1, 5, -1);
    net.wire(8, -1, 10, -1);
    net.wire(0, 1, 3, 1);
    net.wire(3, 1, 5, 1);
    net.wire(5, 1, 8, 1);
    net.wire(8, 1, 10, 1);
    const auto spice = run_ngspice(net.op());
    expect_nodes_match(ours, spice, ref);

    const double vd = spice_value(spice, "v(n3_m1)") - spice_value(spice, "v(n3_1)");
    EXPECT_GT(vd, 0.7);
    EXPECT_NEAR(ours.readings.at(forward).current, (vd - 0.7) * 40, 1e-5);
    const double vr = spice_value(spice, "v(n5_1)") - spice_value(spice, "v(n5_m1)");
    EXPECT_NEAR(ours.readings.at(reverse).current, vr * 1e-7, 1e-12);
    const double vpv = spice_value(spice, "v(n8_m1)") - spice_value(spice, "v(n8_1)");
    EXPECT_NEAR(ours.readings.at(panel).voltage, vpv, kVoltTol);
    const double vlamp = spice_value(spice, "v(n10_m1)") - spice_value(spice, "v(n10_1)");
    EXPECT_NEAR(ours.total_power, vlamp * vlamp / 18, 1e-5);
}

// The solar charger: the panel charges the battery through the diode while a lamp and the test
// load draw from it; the diode conducts and the panel's clamp stays off.
TEST(SolverVsSpice, SolarChargerTemplate) {
    CircuitSchematic s = build_schematic_template(SchematicTemplate::SolarCharger);
    const CircuitSolution ours = solve_circuit(s, {}, {}, 1.0 / 60.0);

    const GridPoint ref{-5, 2};
    Netlist net(ref);
    net.add("IPV " + net.n(-5, 1) + " " + net.n(-5, -1) + " DC 4");
    net.add("RPV " + net.n(-5, -1) + " " + net.n(-5, 1) + " 400");
    net.add(pwl_source("BPV", net.n(-5, -1), net.n(-5, 1), 14.5));
    net.add(pwl_source("BD", net.n(-3, -2), net.n(-1, -2), 0.7));
    net.add("VB ie " + net.n(0, 1) + " DC " + Netlist::num(12 * (0.85 + 0.15 * 0.65)));
    net.add("RINT ie " + net.n(0, -1) + " 0.25");
    net.add("RLAMP " + net.n(2, -1) + " " + net.n(2, 1) + " 18");
    net.add("RSW " + net.n(3, -2) + " " + net.n(5, -2) + " 0.02");
    net.add("ROUT " + net.n(6, -1) + " " + net.n(6, 1) + " 8");
    const int wires[][4] = {{-5, -2, -5, -1}, {-5, -2, -3, -2}, {-1, -2, 0, -2}, {0, -2, 0, -1},
                            {0, -2, 2, -2},   {2, -2, 2, -1},   {2, -2, 3, -2},  {5, -2, 6, -2},
                            {6, -2, 6, -1},   {-5, 1, -5, 2},   {-5, 2, 0, 2},   {0, 1, 0, 2},
                            {0, 2, 2, 2},     {2, 1, 2, 2},     {2, 2, 6, 2},    {6, 1, 6, 2}};
    for (const auto& w : wires) net.wire(w[0], w[1], w[2], w[3]);
    const auto spice = run_ngspice(net.op({"i(vb)"}));
    expect_nodes_match(ours, spice, ref);
    const double vd = spice_value(spice, "v(nm3_m2)") - spice_value(spice, "v(nm1_m2)");
    EXPECT_GT(vd, 0.7);
    EXPECT_NEAR(ours.readings.at(2).current, (vd - 0.7) * 40, 1e-5);
    // The battery takes the panel's surplus: its current runs into pin 0.
    EXPECT_NEAR(ours.readings.at(3).current, -spice_value(spice, "i(vb)"), kAmpTol);
    EXPECT_LT(ours.readings.at(3).current, 0.0);
}

// A source charging a capacitor through a resistor, stepped in time. Our companion model is
// backward Euler: the closed form of that recursion is V_n = E (1 − (1 + h/τ)^−n), and it departs
// from the exact exponential (what SPICE integrates with its own fine steps) by about
// E e^(−t/τ) t h / (2τ²), which bounds the comparison with ngspice.
TEST(SolverVsSpice, RcChargeOverTime) {
    CircuitSchematic s;
    add_component(s, Dynamo{1.0, 0.5, 10.0}, 0, 0, 1);  // 10 V behind 0.5 Ω, not linked
    add_component(s, Resistor{9.5}, 2, -1, 0);
    add_component(s, Capacitor{0.01, 0.0}, 3, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 1, -1);
    add_wire(s, 0, 1, 3, 1);

    const double e = 10.0, c = 0.01, h = 1e-3;
    const double tau = (0.5 + 9.5 + 2 * kWireOhms) * c;
    const int steps = 100;
    for (int k = 0; k < steps; ++k) solve_circuit(s, {}, {}, h);
    const double t = steps * h;
    const double v_ours = std::get<Capacitor>(s.components[2].kind).voltage;

    const double v_euler = e * (1 - std::pow(1 + h / tau, -steps));
    EXPECT_NEAR(v_ours, v_euler, 1e-6);

    const GridPoint ref{0, 1};
    Netlist net(ref);
    net.add("VG ie 0 DC 10");
    net.add("RINT ie " + net.n(0, -1) + " 0.5");
    net.add("R1 " + net.n(1, -1) + " " + net.n(3, -1) + " 9.5");
    net.add("C1 " + net.n(3, -1) + " " + net.n(3, 1) + " 0.01 IC=0");
    net.wire(0, -1, 1, -1);
    net.wire(0, 1, 3, 1);
    const auto spice = run_ngspice(
        net.tran(1e-5, 0.12, "let vcap = v(n3_m1) - v(n3_1)\nmeas tran vc find vcap at=" + Netlist::num(t)));
    const double v_spice = spice_value(spice, "vc");
    const double bound = e * std::exp(-t / tau) * t * h / (2 * tau * tau);
    EXPECT_NEAR(v_spice, e * (1 - std::exp(-t / tau)), 1e-4);
    EXPECT_NEAR(v_ours, v_spice, 1.5 * bound + 1e-4);
}

// A ladder of series and shunt resistors with more nodes than a dense N × N solve could hold per substep.
TEST(SolverVsSpice, LongResistorLadder) {
    CircuitSchematic s;
    add_component(s, Battery{12, 0.5, 1e6, 1.0}, 0, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 1, -1);
    add_wire(s, 0, 1, 1, 1);
    const GridPoint ref{0, 1};
    Netlist net(ref);
    net.add("VB ie 0 DC 12");
    net.add("RINT ie " + net.n(0, -1) + " 0.5");
    net.wire(0, -1, 1, -1);
    net.wire(0, 1, 1, 1);
    const int rungs = 2300;
    for (int k = 0, x = 0; k < rungs; ++k, x += 2) {
        const double series = 1.0 + k % 7, shunt = 400.0 + 13 * (k % 11);
        add_component(s, Resistor{series}, x + 2, -1, 0);
        add_component(s, Resistor{shunt}, x + 3, 0, 1);
        s.wires.push_back({s.next_id++, x + 1, 1, x + 3, 1});
        net.add("RS" + std::to_string(k) + " " + net.n(x + 1, -1) + " " + net.n(x + 3, -1) + " " +
                Netlist::num(series));
        net.add("RP" + std::to_string(k) + " " + net.n(x + 3, -1) + " " + net.n(x + 3, 1) + " " +
                Netlist::num(shunt));
        net.wire(x + 1, 1, x + 3, 1);
    }
    const CircuitSolution ours = solve_circuit(s, {}, {}, 1.0 / 60.0);
    ASSERT_EQ(ours.too_large_nodes, 0u);
    EXPECT_GT(ours.node_voltages.size(), kMaxDenseNodes);
    expect_nodes_match(ours, run_ngspice(net.op()), ref);
}

TEST(Solver, EmptyAndWireOnlySchematics) {
    CircuitSchematic empty;
    const CircuitSolution none = solve_circuit(empty, {}, {}, 0.01);
    EXPECT_TRUE(none.node_voltages.empty());
    EXPECT_TRUE(none.wire_currents.empty());
    EXPECT_TRUE(none.readings.empty());
    EXPECT_TRUE(none.in_ports.empty());
    EXPECT_EQ(none.total_power, 0.0);
    EXPECT_EQ(empty, CircuitSchematic{});

    CircuitSchematic wires;
    add_wire(wires, 0, 0, 3, 0);
    add_wire(wires, 3, 0, 3, 4);
    add_wire(wires, 10, 10, 12, 10);          // a separate island
    wires.wires.push_back({99, 5, 5, 5, 5});  // zero length, as a file may hold
    const CircuitSolution w = solve_circuit(wires, {}, {}, 0.01);
    EXPECT_EQ(w.node_voltages.size(), 6u);
    for (const auto& [p, v] : w.node_voltages) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(w.wire_currents.size(), 3u);  // the zero-length wire has no segment
    for (const auto& [id, i] : w.wire_currents) EXPECT_EQ(i, 0.0);
}

TEST(Solver, LoneBatteryReadsItsEmfAgainstItsOwnMinusPin) {
    CircuitSchematic s;
    const uint64_t id = add_component(s, Battery{12, 0.25, 20, 0.9}, 0, 0, 0);
    const CircuitSolution sol = solve_circuit(s, {}, {}, 1.0 / 60.0);
    EXPECT_EQ(node_v(sol, 1, 0), 0.0);  // pin 1 is the reference
    EXPECT_NEAR(node_v(sol, -1, 0), 12 * (0.85 + 0.15 * 0.9), 1e-6);
    EXPECT_NEAR(sol.readings.at(id).voltage, 11.82, 1e-6);
}

// A loop with no ground and no path to the reference floats near 0 V but still carries its current.
TEST(Solver, DisconnectedLoopStillSolves) {
    CircuitSchematic s;
    add_component(s, Ground{}, 50, 50, 0);
    const uint64_t bat = add_component(s, Battery{6, 1.0, 10, 1.0}, 0, 0, 1);
    const uint64_t r = add_component(s, Resistor{5}, 2, 0, 1);
    add_wire(s, 0, -1, 2, -1);
    add_wire(s, 0, 1, 2, 1);
    const CircuitSolution sol = solve_circuit(s, {}, {}, 0.01);
    const double wires = 2 * kWireOhms;
    EXPECT_NEAR(sol.readings.at(r).current, 6.0 / (6.0 + wires), 1e-6);
    EXPECT_NEAR(sol.readings.at(bat).current, 6.0 / (6.0 + wires), 1e-6);
    for (const auto& [p, v] : sol.node_voltages) EXPECT_TRUE(std::isfinite(v));
}

TEST(Solver, PinsBeyondTheGridEdgeDoNotWrapAround) {
    // A battery at the right edge and a resistor at the left edge, joined by one long wire on their inner
    // pins. The battery's outer pin lies one cell past the 32-bit edge; folded back to the far side it would
    // meet the resistor's outer pin and close the loop. Apart, the circuit is open and carries no current.
    CircuitSchematic s;
    const uint64_t bat = add_component(s, Battery{10.0, 0.05, 10.0, 1.0}, INT32_MAX, 0, 0);
    const uint64_t res = add_component(s, Resistor{10.0}, INT32_MIN + 1, 0, 0);
    s.wires.push_back({s.next_id++, INT32_MIN + 2, 0, INT32_MAX - 1, 0});
    const CircuitSolution sol = solve_circuit(s, {}, {}, 0.01);
    EXPECT_NEAR(sol.readings.at(res).current, 0.0, 1e-6);
    EXPECT_NEAR(sol.readings.at(bat).current, 0.0, 1e-6);
    EXPECT_EQ(sol.node_voltages.count({int64_t{INT32_MAX} + 1, 0}), 1u);
    EXPECT_EQ(sol.node_voltages.count({int64_t{INT32_MIN}, 0}), 1u);
}

TEST(Solver, SchematicTooTightlyJoinedIsRefusedWhole) {
    // One hub wired straight to thousands of points: eliminating the hub joins every point to every
    // other, far more entries than memory may hold.
    CircuitSchematic s;
    add_component(s, Battery{9, 0.5, 10, 1.0}, 0, 1, 1);
    const int32_t spokes = 6000;
    for (int32_t k = 1; k <= spokes; ++k) s.wires.push_back({s.next_id++, 0, 0, k, 7});
    const CircuitSchematic before = s;
    const CircuitSolution sol = solve_circuit(s, {}, {}, 0.01);
    EXPECT_EQ(sol.too_large_nodes, spokes + 2u);
    EXPECT_TRUE(sol.readings.empty());
    EXPECT_TRUE(sol.node_voltages.empty());
    EXPECT_EQ(s, before);
}

// A square mesh fits in memory but would take seconds per solve: past the bound on elimination steps it is
// refused as a layout too large for memory is, and again at once on the next substep's call.
TEST(Solver, MeshBeyondTheEliminationStepsIsRefused) {
    CircuitSchematic mesh = testing::resistor_mesh(72);
    const CircuitSchematic before = mesh;
    CircuitWorkspace workspace;
    for (int call = 0; call < 2; ++call) {
        const CircuitSolution sol = solve_circuit(mesh, {}, {}, 0.01, workspace);
        EXPECT_GT(sol.too_large_nodes, 72u * 72u);
        EXPECT_TRUE(sol.readings.empty());
        EXPECT_TRUE(sol.node_voltages.empty());
    }
    EXPECT_EQ(mesh, before);
    CircuitSchematic small = testing::resistor_mesh(16);
    const CircuitSolution solved = solve_circuit(small, {}, {}, 0.01, workspace);
    EXPECT_EQ(solved.too_large_nodes, 0u);
    EXPECT_GT(solved.node_voltages.size(), 16u * 16u);
}

TEST(Solver, WireJunctionsAndCrossings) {
    // Three collinear wires: the long one is cut at (2, 0); its current is the larger segment's.
    CircuitSchematic s;
    add_component(s, Battery{10, 0.0, 10, 1.0}, -1, 1, 1);  // pins (-1, 0) and (-1, 2)
    add_component(s, Ground{}, -1, 2, 0);
    add_component(s, Resistor{10}, 2, 1, 1);  // hangs off the middle point (2, 0)
    add_component(s, Resistor{10}, 4, 1, 1);
    add_wire(s, -1, 0, 0, 0);
    s.wires.push_back({100, 0, 0, 2, 0});
    s.wires.push_back({101, 2, 0, 4, 0});
    s.wires.push_back({102, 0, 0, 4, 0});
    add_wire(s, -1, 2, 4, 2);
    const CircuitSolution sol = solve_circuit(s, {}, {}, 0.01);
    // The long wire's first segment carries its share of both loads, the second only the far one's.
    EXPECT_GT(sol.wire_currents.at(102), 0.0);
    EXPECT_NEAR(sol.wire_currents.at(102), sol.wire_currents.at(100), 1e-9);
    EXPECT_GT(std::abs(sol.wire_currents.at(100)), std::abs(sol.wire_currents.at(101)));

    // Two wires crossing where neither ends and no pin lies are not joined.
    CircuitSchematic x;
    add_component(x, Battery{10, 1.0, 10, 1.0}, 0, 0, 1);  // pins (0, -1), (0, 1)
    add_component(x, Ground{}, 0, 1, 0);
    add_wire(x, 0, -1, 4, -1);  // horizontal through (2, -1)
    add_wire(x, 2, -3, 2, 1);   // vertical through (2, -1), ends on the ground rail point (2, 1)
    add_wire(x, 0, 1, 2, 1);
    const CircuitSolution xs = solve_circuit(x, {}, {}, 0.01);
    EXPECT_EQ(xs.node_voltages.count({2, -1}), 0u);
    EXPECT_NEAR(node_v(xs, 4, -1), 10.0, 1e-6);  // no short through the crossing
}

TEST(Solver, DiodeThresholdHysteresis) {
    struct Case {
        double source, vf;
        bool conducts;
    };
    for (const Case& c : {Case{0.705, 0.7, false}, Case{0.8, 0.7, true}, Case{-5, 0.7, false},
                          Case{0.06, 0.0, false}, Case{0.2, 0.0, true}}) {
        SCOPED_TRACE(c.source);
        CircuitSchematic s;
        add_component(s, Battery{c.source, 0.05, 10, 1.0}, 0, 0, 1);
        const uint64_t d = add_component(s, Diode{c.vf}, 1, -1, 0);
        add_component(s, Ground{}, 0, 1, 0);
        add_wire(s, 2, -1, 2, 1);
        add_wire(s, 2, 1, 0, 1);
        const CircuitSolution sol = solve_circuit(s, {}, {}, 0.01);
        const ComponentReading& r = sol.readings.at(d);
        const double vth = std::max(c.vf, 0.05);
        if (c.conducts) {
            // vth behind 25 mΩ... in series with the battery's 50 mΩ and two wire segments.
            const double expect = (c.source - vth) / (0.05 + 0.025 + 2 * kWireOhms);
            EXPECT_NEAR(r.current, expect, 1e-6 * std::abs(expect) + 1e-7);
        } else {
            EXPECT_NEAR(r.current, r.voltage * 1e-7, 1e-15);
            EXPECT_NEAR(r.voltage, c.source, 1e-5);
        }
    }
}

TEST(Solver, SourceModels) {
    struct Case {
        const char* what;
        ComponentKind kind;
        PortDrives drives;  // keyed by id 1, the source's id
        double open_voltage;
    };
    const Case cases[] = {
        {"light sensor", PortInput{"L", PortInputMode::LightSensor, 2}, {{1, PortDrive{.light = 5}}}, 6.0},
        {"dark sensor", PortInput{"L", PortInputMode::LightSensor, 2}, {{1, PortDrive{.light = -1}}}, 0.0},
        {"generator by omega",
         PortInput{"G", PortInputMode::Generator, 2},
         {{1, PortDrive{.omega = -3}}},
         6.0},
        {"generator by emf", PortInput{"G", PortInputMode::Generator, 2}, {{1, PortDrive{.emf = 4.5}}}, 4.5},
        {"undriven generator", PortInput{"G", PortInputMode::Generator, 2}, {}, 0.0},
        {"dynamo unlinked ignores omega", Dynamo{0.5, 1, 8}, {{1, PortDrive{.omega = 100}}}, 4.0},
        {"dynamo linked", Dynamo{0.5, 1, 8}, {{1, PortDrive{.omega = -20, .linked = true}}}, 10.0},
        {"dynamo without drive", Dynamo{0.5, 1, -8}, {}, 4.0},
        {"flat battery", Battery{12, 0.5, 10, 0.0001}, {}, 0.0},
        {"dark panel", SolarPanel{14, 3, 0}, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CircuitSchematic s;
        add_component(s, c.kind, 0, 0, 0);
        const CircuitSolution sol = solve_circuit(s, c.drives, {}, 0.01);
        EXPECT_NEAR(sol.readings.at(1).voltage, c.open_voltage, 1e-6);
    }

    // Into a short (a closed switch), the series resistance shows: 6 V behind 0.4 Ω + 20 mΩ + wires.
    CircuitSchematic s;
    const uint64_t sensor = add_component(s, PortInput{"L", PortInputMode::LightSensor, 2}, 0, 0, 1);
    add_component(s, Switch{true}, 1, -1, 0);
    add_wire(s, 2, -1, 2, 1);
    add_wire(s, 2, 1, 0, 1);
    const CircuitSolution sol = solve_circuit(s, {{sensor, PortDrive{.light = 5}}}, {}, 0.01);
    EXPECT_NEAR(sol.readings.at(sensor).current, 6.0 / (0.4 + 0.02 + 2 * kWireOhms), 1e-5);
    ASSERT_EQ(sol.in_ports.size(), 1u);
    EXPECT_EQ(sol.in_ports[0].name, "L");
}

TEST(Solver, SolarPanelLightAndGate) {
    // Any drive's light raises every panel, up to two suns: 400 Ω ‖ 100 Ω load sees (sun × i_sc).
    struct Case {
        double irradiance, light;
        double sun;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0.5, 1, 1.5}, Case{1.5, 1, 2}, Case{-3, 0.5, 0}}) {
        CircuitSchematic s;
        const uint64_t pv = add_component(s, SolarPanel{100, 0.01, c.irradiance}, 0, 0, 1);
        const uint64_t gate = add_component(s, PortInput{"G", PortInputMode::SwitchGate, 1}, 2, 0, 1);
        add_component(s, Resistor{100}, 4, 0, 1);
        add_wire(s, 0, -1, 4, -1);
        add_wire(s, 0, 1, 4, 1);
        const CircuitSolution sol =
            solve_circuit(s, {{gate, PortDrive{.light = c.light, .closed = false}}}, {}, 0.01);
        // The load sees four wire segments in series; the open gate and the off clamp add 1e-7 S each.
        const double r_par = 1.0 / (1.0 / 400 + 1.0 / (100 + 4 * kWireOhms) + 2e-7);
        // The 1e-8 S node leaks shift it by a few parts per million.
        EXPECT_NEAR(sol.readings.at(pv).voltage, c.sun * 0.01 * r_par, 1e-5) << c.irradiance;
    }
}

TEST(Solver, OutputPortLoads) {
    struct Case {
        double test_load;
        std::optional<OutputLoad> load;
        double ohms, back_emf;
    };
    for (const Case& c :
         {Case{0, {}, 1e6, 0}, Case{8, {}, 8, 0}, Case{0.01, {}, 0.05, 0}, Case{8, OutputLoad{2, 1}, 2, 1}}) {
        CircuitSchematic s;
        add_component(s, Battery{10, 1.0, 1e6, 1.0}, 0, 0, 1);
        const uint64_t out = add_component(s, PortOutput{"P", c.test_load}, 2, 0, 1);
        add_wire(s, 0, -1, 2, -1);
        add_wire(s, 0, 1, 2, 1);
        OutputLoads loads;
        if (c.load) loads[out] = *c.load;
        const CircuitSolution sol = solve_circuit(s, {}, loads, 0.01);
        const double i = (10 - c.back_emf) / (1.0 + c.ohms + 2 * kWireOhms);
        EXPECT_NEAR(sol.out_ports.at(0).current, i, 1e-6 * i) << c.ohms;
        EXPECT_NEAR(sol.total_power, std::abs(sol.out_ports[0].voltage * i), 1e-6 * sol.total_power + 1e-12);
    }
}

TEST(Solver, BatteryChargeAndCapacitorMemory) {
    // A tiny battery shorted through 1 Ω runs flat and stays at 0; charged from a stronger source it
    // fills to exactly 1.
    CircuitSchematic s;
    const uint64_t bat = add_component(s, Battery{12, 0.5, 0.001, 0.5}, 0, 0, 1);
    add_component(s, Resistor{1}, 2, 0, 1);
    add_wire(s, 0, -1, 2, -1);
    add_wire(s, 0, 1, 2, 1);
    const double soc0 = 0.5;
    solve_circuit(s, {}, {}, 0.01);
    const double i = 12 * (0.85 + 0.15 * soc0) / (1.5 + 2 * kWireOhms);
    const double v = i * (1 + 2 * kWireOhms);
    EXPECT_NEAR(std::get<Battery>(s.components[0].kind).soc, soc0 - v * i * 0.01 / (0.1 * 3600), 1e-9);
    for (int k = 0; k < 2000; ++k) solve_circuit(s, {}, {}, 1.0);
    EXPECT_EQ(std::get<Battery>(s.components[0].kind).soc, 0.0);
    EXPECT_EQ(solve_circuit(s, {}, {}, 0.01).readings.at(bat).voltage, 0.0);  // no emf left

    CircuitSchematic charge;
    add_component(charge, Battery{12, 0.5, 0.001, 0.99}, 0, 0, 1);
    add_component(charge, Dynamo{1, 0.1, 30}, 2, 0, 1);
    add_wire(charge, 0, -1, 2, -1);
    add_wire(charge, 0, 1, 2, 1);
    for (int k = 0; k < 200; ++k) solve_circuit(charge, {}, {}, 1.0);
    EXPECT_EQ(std::get<Battery>(charge.components[0].kind).soc, 1.0);

    // dt is held within 0.1 ms .. 0.25 s: a capacitor charged with dt 0 matches dt 1e-4, dt 1 matches 0.25.
    auto one_step = [](double dt) {
        CircuitSchematic c;
        add_component(c, Battery{5, 1.0, 1e6, 1.0}, 0, 0, 1);
        add_component(c, Capacitor{0.02, 0.0}, 2, 0, 1);
        add_wire(c, 0, -1, 2, -1);
        add_wire(c, 0, 1, 2, 1);
        solve_circuit(c, {}, {}, dt);
        return std::get<Capacitor>(c.components[1].kind).voltage;
    };
    EXPECT_EQ(one_step(0.0), one_step(1e-4));
    EXPECT_EQ(one_step(-3.0), one_step(1e-4));
    EXPECT_EQ(one_step(1.0), one_step(0.25));
    EXPECT_EQ(one_step(std::nan("")), one_step(1e-4));
    EXPECT_GT(one_step(0.25), one_step(0.01));
}

// Odd parameters of every kind must leave every reading finite and every stored value in range.
TEST(Solver, ExtremeParametersStayFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double odd : {0.0, -1.0, 1e-300, 1e300, -1e300, inf, -inf, nan}) {
        SCOPED_TRACE(odd);
        CircuitSchematic s;
        add_component(s, Battery{odd, odd, odd, odd}, 0, 0, 1);
        add_component(s, SolarPanel{odd, odd, odd}, 2, 0, 1);
        add_component(s, Dynamo{odd, odd, odd}, 4, 0, 1);
        add_component(s, Resistor{odd}, 6, 0, 1);
        add_component(s, Potentiometer{odd, odd}, 8, 0, 1);
        add_component(s, Capacitor{odd, odd}, 10, 0, 1);
        add_component(s, Diode{odd}, 12, 0, 1);
        add_component(s, Lamp{odd}, 14, 0, 1);
        const uint64_t g = add_component(s, PortInput{"G", PortInputMode::Generator, odd}, 16, 0, 1);
        const uint64_t l = add_component(s, PortInput{"L", PortInputMode::LightSensor, odd}, 18, 0, 1);
        const uint64_t o = add_component(s, PortOutput{"O", odd}, 20, 0, 1);
        add_component(s, Ground{}, 0, 1, 0);
        add_wire(s, 0, -1, 20, -1);
        add_wire(s, 0, 1, 20, 1);
        const PortDrives drives{{g, PortDrive{.emf = odd, .r_internal = odd, .omega = odd}},
                                {l, PortDrive{.light = odd}}};
        const OutputLoads loads{{o, OutputLoad{odd, odd}}};
        for (double dt : {odd, 0.01}) {
            const CircuitSolution sol = solve_circuit(s, drives, loads, dt);
            for (const auto& [p, v] : sol.node_voltages) EXPECT_TRUE(std::isfinite(v));
            for (const auto& [id, i] : sol.wire_currents) EXPECT_TRUE(std::isfinite(i));
            for (const auto& [id, r] : sol.readings) {
                EXPECT_TRUE(std::isfinite(r.voltage) && std::isfinite(r.current) && std::isfinite(r.power))
                    << id;
            }
            EXPECT_TRUE(std::isfinite(sol.total_power));
            EXPECT_TRUE(std::isfinite(std::get<Capacitor>(s.components[5].kind).voltage));
            const double soc = std::get<Battery>(s.components[0].kind).soc;
            if (std::isfinite(odd)) {
                EXPECT_GE(soc, 0.0);
                EXPECT_LE(soc, 1.0);
            }
        }
    }
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

void expect_same_ports(const std::vector<PortReading>& a, const std::vector<PortReading>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].name, b[k].name);
        EXPECT_EQ(a[k].component_id, b[k].component_id);
        EXPECT_EQ(bits(a[k].voltage), bits(b[k].voltage));
        EXPECT_EQ(bits(a[k].current), bits(b[k].current));
        EXPECT_EQ(bits(a[k].power), bits(b[k].power));
    }
}

// Every number of both solutions and of the state left in both schematics, to the last bit.
void expect_same_bits(const CircuitSolution& a, const CircuitSolution& b, const CircuitSchematic& sa,
                      const CircuitSchematic& sb) {
    EXPECT_EQ(a.too_large_nodes, b.too_large_nodes);
    EXPECT_EQ(bits(a.total_power), bits(b.total_power));
    ASSERT_EQ(a.node_voltages.size(), b.node_voltages.size());
    for (const auto& [p, v] : a.node_voltages) {
        const auto it = b.node_voltages.find(p);
        ASSERT_NE(it, b.node_voltages.end());
        EXPECT_EQ(bits(v), bits(it->second))
            << "node (" << p.x << ", " << p.y << "): " << v << " vs " << it->second;
    }
    ASSERT_EQ(a.wire_currents.size(), b.wire_currents.size());
    for (const auto& [id, i] : a.wire_currents)
        EXPECT_EQ(bits(i), bits(b.wire_currents.at(id))) << "wire " << id;
    ASSERT_EQ(a.readings.size(), b.readings.size());
    for (const auto& [id, r] : a.readings) {
        const ComponentReading& o = b.readings.at(id);
        EXPECT_EQ(bits(r.voltage), bits(o.voltage)) << "component " << id;
        EXPECT_EQ(bits(r.current), bits(o.current)) << "component " << id;
        EXPECT_EQ(bits(r.power), bits(o.power)) << "component " << id;
    }
    expect_same_ports(a.in_ports, b.in_ports);
    expect_same_ports(a.out_ports, b.out_ports);
    ASSERT_EQ(sa.components.size(), sb.components.size());
    for (size_t c = 0; c < sa.components.size(); ++c) {
        if (const auto* bat = std::get_if<Battery>(&sa.components[c].kind)) {
            EXPECT_EQ(bits(bat->soc), bits(std::get<Battery>(sb.components[c].kind).soc));
        }
        if (const auto* cap = std::get_if<Capacitor>(&sa.components[c].kind)) {
            EXPECT_EQ(bits(cap->voltage), bits(std::get<Capacitor>(sb.components[c].kind).voltage));
        }
    }
}

// Steps a schematic with both solvers side by side.
void expect_sparse_matches_dense(const CircuitSchematic& start, const PortDrives& drives,
                                 const OutputLoads& loads, double dt, int steps) {
    CircuitSchematic sparse = start, dense = start;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const CircuitSolution a = solve_circuit(sparse, drives, loads, dt);
        const CircuitSolution b = solve_circuit_dense(dense, drives, loads, dt);
        expect_same_bits(a, b, sparse, dense);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(SparseSolve, TemplatesMatchTheDenseSolveBitForBit) {
    for (const SchematicTemplateInfo& t : kSchematicTemplates) {
        SCOPED_TRACE(t.slug);
        const CircuitSchematic s = build_schematic_template(t.which);
        for (const double omega : {0.0, 3.0, 40.0}) {
            PortDrives drives;
            for (const InPortInfo& port : schematic_in_ports(s))
                drives[port.component_id] = {
                    .omega = omega, .light = omega / 20, .linked = true, .closed = omega > 1};
            OutputLoads loads;
            for (const OutPortInfo& port : schematic_out_ports(s))
                loads[port.component_id] = {4.0, omega / 10};
            expect_sparse_matches_dense(s, drives, loads, 1.0 / 60.0 / 32.0, 40);
            expect_sparse_matches_dense(s, {}, {}, 1.0 / 60.0, 3);
        }
    }
}

// Mostly ordinary values, now and then one that the solver must clamp or survive.
double random_value(std::mt19937_64& rng, double lo, double hi) {
    static constexpr double kOdd[] = {0.0,
                                      -1.0,
                                      1e-300,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
    if (std::uniform_int_distribution<int>(0, 40)(rng) == 0)
        return kOdd[std::uniform_int_distribution<size_t>(0, std::size(kOdd) - 1)(rng)];
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

ComponentKind random_kind(std::mt19937_64& rng) {
    auto v = [&](double lo, double hi) { return random_value(rng, lo, hi); };
    const bool coin = std::bernoulli_distribution(0.5)(rng);
    switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
        case 0:
            return Battery{v(0, 24), v(0.01, 2), v(1e-4, 50), v(0, 1)};
        case 1:
            return SolarPanel{v(0.5, 20), v(0, 3), v(0, 1.5)};
        case 2:
            return Dynamo{v(0, 2), v(0.01, 3), v(-20, 20)};
        case 3:
            return Resistor{v(0.01, 1000)};
        case 4:
            return Potentiometer{v(1, 1000), v(-0.2, 1.2)};
        case 5:
            return Capacitor{v(1e-6, 1), v(-5, 5)};
        case 6:
            return Diode{v(0.05, 1)};
        case 7:
            return Switch{coin};
        case 8:
            return Lamp{v(0.1, 100)};
        case 9:
            return PortInput{"P", static_cast<PortInputMode>(std::uniform_int_distribution<int>(0, 2)(rng)),
                             v(0, 3)};
        case 10:
            return PortOutput{"O", coin ? 0.0 : v(0, 100)};
        default:
            return Ground{};
    }
}

struct RandomCircuit {
    CircuitSchematic schematic;
    PortDrives drives;
    OutputLoads loads;
    double dt = 0.0;
};

// Random parts and wires on a small grid, so pins and wires meet, cut each other and form loops.
RandomCircuit random_circuit(std::mt19937_64& rng, int trial) {
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int side = trial % 4 == 0 ? 12 : 5;
    RandomCircuit c;
    CircuitSchematic& s = c.schematic;
    const int parts = coord(1, trial % 4 == 0 ? 40 : 12);
    for (int k = 0; k < parts; ++k)
        add_component(s, random_kind(rng), coord(0, side), coord(0, side), static_cast<uint8_t>(coord(0, 3)));
    const int wires = coord(0, 2 * parts);
    for (int k = 0; k < wires; ++k) {
        const int32_t x = coord(0, side), y = coord(0, side), len = coord(-4, 4);
        switch (coord(0, 9)) {
            case 0:  // diagonal, as a file may hold
                s.wires.push_back({s.next_id++, x, y, x + len, y + coord(1, 3)});
                break;
            case 1:
            case 2:
            case 3:
            case 4:
                add_wire(s, x, y, x + len, y);
                break;
            default:
                add_wire(s, x, y, x, y + len);
                break;
        }
    }
    for (const InPortInfo& port : schematic_in_ports(s)) {
        if (coord(0, 9) < 3) continue;
        PortDrive d;
        if (coord(0, 1)) d.emf = random_value(rng, 0, 30);
        if (coord(0, 1)) d.r_internal = random_value(rng, 0, 2);
        d.omega = random_value(rng, -30, 30);
        d.light = random_value(rng, -0.5, 2);
        d.linked = coord(0, 1);
        d.closed = coord(0, 1);
        c.drives[port.component_id] = d;
    }
    for (const OutPortInfo& port : schematic_out_ports(s)) {
        if (coord(0, 9) < 4)
            c.loads[port.component_id] = {random_value(rng, 0, 50), random_value(rng, -5, 5)};
    }
    c.dt = coord(0, 1) ? 1.0 / 60.0 / 32.0 : random_value(rng, 0, 0.3);
    return c;
}

TEST(SparseSolve, RandomCircuitsMatchTheDenseSolveBitForBit) {
    std::mt19937_64 rng(31337);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const RandomCircuit c = random_circuit(rng, trial);
        expect_sparse_matches_dense(c.schematic, c.drives, c.loads, c.dt, 3);
        if (HasFailure()) return;
    }
}

// The solve of the substeps whose readings nobody keeps leaves out the node voltages, the wire currents and
// the readings of every part but the IN-side ones; what it keeps, and the state it leaves in the
// schematic, are the full solve's to the last bit.
TEST(SparseSolve, PortsOnlySolveKeepsWhatTheMechanicsReadBitForBit) {
    std::mt19937_64 rng(2718);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const RandomCircuit c = random_circuit(rng, trial);
        CircuitSchematic full_state = c.schematic, ports_state = c.schematic;
        for (int step = 0; step < 3; ++step) {
            const CircuitSolution full = solve_circuit(full_state, c.drives, c.loads, c.dt);
            const CircuitSolution ports =
                solve_circuit(ports_state, c.drives, c.loads, c.dt, SolutionDetail::Ports);
            EXPECT_TRUE(ports.node_voltages.empty());
            EXPECT_TRUE(ports.wire_currents.empty());
            CircuitSolution kept = full;
            kept.node_voltages.clear();
            kept.wire_currents.clear();
            std::erase_if(kept.readings, [&](const auto& entry) {
                const auto part =
                    std::find_if(full_state.components.begin(), full_state.components.end(),
                                 [&](const CircuitComponent& p) { return p.id == entry.first; });
                return !std::holds_alternative<Dynamo>(part->kind) &&
                       !std::holds_alternative<PortInput>(part->kind);
            });
            expect_same_bits(kept, ports, full_state, ports_state);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kinora
