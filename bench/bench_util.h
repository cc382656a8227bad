// What every benchmark prints about the machine it ran on.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// The processor's model name from /proc/cpuinfo, or "unknown cpu".
inline std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            std::string model = line.substr(line.find(':') + 1);
            return model.starts_with(' ') ? model.substr(1) : model;
        }
    return "unknown cpu";
}

// The median and the range of a set of measurements (the upper median
// when their number is even).
struct Spread {
    double median, min, max;
};
inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace bench
