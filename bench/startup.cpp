// Start-up of the program in its headless modes: `--version` and `presets` from spawn to exit, the shared
// libraries it loads before main, and a 20-second preset run spawned against the same run in-process.
// Targets: `--version` and `presets` under 15 ms; the spawned run at most 10 % slower than in-process.
// An optional argument names another build of the program to time beside this one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/headless.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, and the processor time spent (user and system): on a busy machine the wall time shows the
// load of others too, the processor time only ours.
struct Figures {
    double median_ms = 0, min_ms = 0, cpu_median_ms = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double cpu_ms(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// `once` returns the processor time it used.
Figures time_runs(int runs, const std::function<double()>& once) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        cpu.push_back(once());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return {median(ms), *std::min_element(ms.begin(), ms.end()), median(cpu)};
}

// Runs the program with its output thrown away; `env` adds variables. Returns the processor time it used,
// or -1 when it did not end with status 0.
double spawn_quiet(const std::string& exe, const std::vector<std::string>& args,
                   const std::string& err_path = "", const std::vector<std::string>& env = {}) {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars{"KINORA_NO_UPDATE_CHECK=1"};
    vars.insert(vars.end(), env.begin(), env.end());
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu_ms(usage) : -1;
}

// The shared objects the dynamic loader opened for `--version`, from its own account (LD_DEBUG=libs).
std::vector<std::string> loaded_libraries(const std::string& exe) {
    const std::string path = "/tmp/bench_startup_ld_debug_" + std::to_string(getpid());
    spawn_quiet(exe, {"--version"}, path, {"LD_DEBUG=libs"});
    std::ifstream in(path);
    std::vector<std::string> names;
    std::string line;
    const std::string mark = "calling init: ";
    while (std::getline(in, line)) {
        const size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + mark.size());
        name = name.substr(name.rfind('/') + 1);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::remove(path.c_str());
    return names;
}

// `floor` is what starting a process that does nothing takes here: on a busy machine it is far from zero,
// and the part the program adds to it is what the program can be blamed for.
void report_start(const std::string& label, const std::string& exe, const Figures& floor) {
    const std::vector<std::string> libraries = loaded_libraries(exe);
    std::printf("%s (%s)\n", label.c_str(), exe.c_str());
    std::printf("  shared libraries loaded before main: %zu:", libraries.size());
    for (const std::string& name : libraries) std::printf(" %s", name.c_str());
    std::printf("\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"presets"}}) {
        spawn_quiet(exe, args);  // warm the page cache
        const Figures f = time_runs(40, [&] { return spawn_quiet(exe, args); });
        std::printf(
            "  %-10s median %7.2f ms  min %7.2f ms  processor %6.2f ms  (target under 15 ms: %s); "
            "above the floor: median %+.2f ms, processor %+.2f ms\n",
            args[0].c_str(), f.median_ms, f.min_ms, f.cpu_median_ms, f.median_ms < 15.0 ? "met" : "MISSED",
            f.median_ms - floor.median_ms, f.cpu_median_ms - floor.cpu_median_ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string exe = KINORA_EXE;
    // The floor on this machine: a process that does nothing.
    const Figures floor = time_runs(40, [] { return spawn_quiet("/bin/true", {}); });
    std::printf("a process that does nothing (/bin/true): median %.2f ms, min %.2f ms, processor %.2f ms\n",
                floor.median_ms, floor.min_ms, floor.cpu_median_ms);
    report_start("this build", exe, floor);
    if (argc > 1) report_start("compared build", argv[1], floor);

    // The same 20-second run of the default scene, spawned and in-process, both quiet.
    const std::vector<std::string> args{"run", "--preset", "inclined-pulley", "-t", "20", "--quiet"};
    kinora::HeadlessRunOptions options;
    options.preset = "inclined-pulley";
    options.duration = 20.0;
    options.quiet = true;
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    const Figures in_process = time_runs(7, [&] {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        dup2(null, 1);
        const kinora::Status st = kinora::run_headless(options);
        dup2(saved, 1);
        getrusage(RUSAGE_SELF, &after);
        if (!st) std::fprintf(stderr, "in-process run failed: %s\n", st.error().c_str());
        return cpu_ms(after) - cpu_ms(before);
    });
    close(null);
    close(saved);
    const Figures spawned = time_runs(7, [&] {
        const double cpu = spawn_quiet(exe, args);
        if (cpu < 0) std::fprintf(stderr, "spawned run failed\n");
        return cpu;
    });
    const double ratio = spawned.median_ms / in_process.median_ms;
    const double cpu_ratio = spawned.cpu_median_ms / in_process.cpu_median_ms;
    std::printf(
        "20 s run of inclined-pulley, in-process against spawned (target at most +10 %%):\n"
        "  wall      median %7.1f ms against %7.1f ms: %+5.1f %% (%s)\n"
        "  processor median %7.1f ms against %7.1f ms: %+5.1f %% (%s)\n",
        in_process.median_ms, spawned.median_ms, (ratio - 1.0) * 100.0, ratio <= 1.10 ? "met" : "MISSED",
        in_process.cpu_median_ms, spawned.cpu_median_ms, (cpu_ratio - 1.0) * 100.0,
        cpu_ratio <= 1.10 ? "met" : "MISSED");
    return 0;
}
