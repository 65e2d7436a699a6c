#pragma once

// Runs ngspice in batch mode on a netlist built by a test and reads back the printed values.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kinora::testing {

// Node name of a grid point, "0" for the reference point.
inline std::string spice_node(int x, int y, int ref_x, int ref_y) {
    if (x == ref_x && y == ref_y) return "0";
    auto part = [](int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
    return "n" + part(x) + "_" + part(y);
}

// Values printed as "name = value" by `print` and `meas`. Fails the test when ngspice cannot run:
// the reference tool is a hard requirement, never a silent skip.
inline std::map<std::string, double> run_ngspice(const std::string& netlist) {
    std::map<std::string, double> values;
    char path[] = "/tmp/kinora_spice_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0) << "cannot create a netlist file";
    if (fd < 0) return values;
    close(fd);
    {
        std::ofstream out(path);
        out << netlist;
    }
    // Standard error apart: its notes would otherwise land in the middle of printed lines.
    const std::string errors = std::string(path) + ".err";
    const std::string cmd = std::string("ngspice -b ") + path + " 2>" + errors;
    std::string output;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, pipe)) output += buf;
        // Batch runs driven by a control block exit with 1 ("no simulations run" by the deck itself).
        const int status = pclose(pipe);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream notes(errors);
        std::stringstream text;
        text << notes.rdbuf();
        EXPECT_TRUE(code == 0 || code == 1) << "ngspice failed (install it with scripts/setup):\n"
                                            << output << text.str();
    } else {
        ADD_FAILURE() << "cannot start ngspice";
    }
    std::remove(path);
    std::remove(errors.c_str());
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = line.substr(0, eq);
        name.erase(name.find_last_not_of(" \t") + 1);
        name.erase(0, name.find_first_not_of(" \t"));
        if (name.empty() || name.find(' ') != std::string::npos) continue;
        char* end = nullptr;
        const std::string rest = line.substr(eq + 1);
        const double v = std::strtod(rest.c_str(), &end);
        if (end != rest.c_str()) values[name] = v;
    }
    EXPECT_FALSE(values.empty()) << "ngspice printed no values:\n" << output;
    return values;
}

}  // namespace kinora::testing
