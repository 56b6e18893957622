#pragma once
// Start-up timed step by step, in wall time and in the process's CPU time
// (all its threads, user and system), for the start-up step tables of pikora
// and of its floor program. Prints one line, "step=WALL/CPU ..." in
// milliseconds.
//
// When the program was started by pikora-bench-startup-probe, the first step,
// "exec", runs from just before the exec (PIKORA_BENCH_EXEC_MS, the probe's
// clock) to main(): loading the libraries and their static initialisers.

#include "Clock.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pikora::bench {

inline double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Phases {
    struct Step {
        std::string name;
        double wallMs, cpuMs;
    };
    std::vector<Step> steps;
    double lastWall = nowMs();
    double lastCpu = processCpuMs();

    Phases()
    {
        if (const char* exec = std::getenv("PIKORA_BENCH_EXEC_MS"))
            steps.push_back({"exec", lastWall - std::atof(exec), lastCpu});
    }

    void mark(const char* name)
    {
        const double wall = nowMs();
        const double cpu = processCpuMs();
        steps.push_back({name, wall - lastWall, cpu - lastCpu});
        lastWall = wall;
        lastCpu = cpu;
    }

    void print() const
    {
        for (const Step& step : steps)
            std::printf("%s=%.2f/%.2f ", step.name.c_str(), step.wallMs, step.cpuMs);
        std::printf("\n");
        std::fflush(stdout);
    }
};

// Installed on a window: marks its first expose ("until_exposed") and, once
// that is handled (Qt paints the widgets while handling it), "first_paint";
// then prints the steps.
class FirstExpose : public QObject {
public:
    explicit FirstExpose(Phases& phases) : m_phases(phases) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !m_seen && static_cast<QWindow*>(watched)->isExposed()) {
            m_seen = true;
            m_phases.mark("until_exposed");
            QTimer::singleShot(0, this, [this] {
                m_phases.mark("first_paint");
                m_phases.print();
            });
        }
        return false;
    }

private:
    Phases& m_phases;
    bool m_seen = false;
};

} // namespace pikora::bench
