// For the daemon's unit tests: a temporary root with the stand-ins' scenario files and the trace
// written into a file below it. The event-logger and MegaRAID fixtures build on this.
#pragma once
#include "rst_log.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class StandinRootTest : public ::testing::Test {
protected:
    // Replaces a stand-in's scenario at once; the calls it recorded stay.
    void putScenario(const std::string &lib, const std::string &json)
    {
        std::string path = root_ + "/var/standin/" + lib + ".json";
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    // The same, and the calls it recorded are forgotten.
    void scenario(const std::string &lib, const std::string &json)
    {
        putScenario(lib, json);
        unlink((root_ + "/var/standin/" + lib + ".calls").c_str());
        usleep(2000); // a new modification time for the reload
    }
    // The lines of a file below the root that begin with prefix.
    std::vector<std::string> lines(const std::string &rel, const std::string &prefix = "") const
    {
        std::istringstream in(tmp_.read(rel));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    void startTrace()
    {
        gTraceFile = std::fopen((root_ + "/tmp/trace").c_str(), "w");
        gTraceEnabled = 1;
    }
    // Ends the trace; what it wrote.
    std::string stopTrace()
    {
        gTraceEnabled = 0;
        if (FILE *f = gTraceFile.exchange(nullptr))
            std::fclose(f);
        return tmp_.read("/tmp/trace");
    }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
};
