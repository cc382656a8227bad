// What every benchmark prints about the machine it ran on.
#pragma once

#include <fstream>
#include <string>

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

}  // namespace bench
