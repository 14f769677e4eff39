// The stand-in host's report window, as a list that tests read.
#pragma once

#include <string>
#include <vector>

namespace hostsim {

struct Report {
    std::string text;  // UTF-8
    bool withDialog = false;
};

std::vector<Report> Reports();
void ClearReports();

}  // namespace hostsim
