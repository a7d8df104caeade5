// The aims of the benchmarks, printed as a table when the benchmark program ends: each
// aim's measured ratio beside its limit, and "met" where the ratio is at or below it.
// A benchmark records its aim once per run with bench::aim(); a later record of the same
// name (a repeated run) replaces the earlier one.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace bench {

class AimTable {
public:
    void record(const std::string& name, double ratio, double limit, const std::string& note)
    {
        aims_[name] = {ratio, limit, note};
    }

    ~AimTable()
    {
        if (aims_.empty())
            return;
        std::printf("\nAims (ratio, limit):\n");
        for (const auto& [name, a] : aims_) {
            if (a.ratio <= a.limit)
                std::printf("  %-60s %7.3f <= %5.2f  met      %s\n", name.c_str(), a.ratio, a.limit, a.note.c_str());
            else
                std::printf("  %-60s %7.3f  > %5.2f  not met  %s\n", name.c_str(), a.ratio, a.limit, a.note.c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Aim {
        double ratio;
        double limit;
        std::string note;  // what the ratio leaves out or stands beside, if anything
    };
    std::map<std::string, Aim> aims_;
};

inline AimTable& aimTable()
{
    static AimTable table;
    return table;
}

// Records that `name` measured `ratio` against an aim of at most `limit`; `note` is printed
// after the verdict.
inline void aim(const std::string& name, double ratio, double limit, const std::string& note = {})
{
    aimTable().record(name, ratio, limit, note);
}

}  // namespace bench
