// One script run through the three widths of an entry family ("ZLM",
// "ZLMS", "ZLML"): each run keeps a transcript of what was done, the status
// and what was printed. With the member names of a width written as the
// 32-bit ones, the first width's transcript is held to the expected lines
// and every later width's to the first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmo::testutil {

// s with every member name of the width (prefix "ZLMS" or "ZLML") written
// as the 32-bit name.
inline std::string as_32bit(std::string s, const std::string& prefix) {
    if (prefix == "ZLM") return s;
    for (std::size_t at = 0; (at = s.find(prefix, at)) != std::string::npos;) {
        s.replace(at, prefix.size(), "ZLM");
        at += 3;
    }
    return s;
}

// Adds the transcript helpers to a fixture whose errors_ collects what the
// error channel printed.
template <class Fixture>
class WidthScript : public Fixture {
protected:
    // One line of the transcript: what was done, its status and what it
    // printed.
    void note(std::vector<std::string>& log, const std::string& what, int st) {
        log.push_back(what + " -> " + std::to_string(st) + (this->errors_.empty() ? "" : " | " + this->errors_));
        this->errors_.clear();
    }

    // first holds the first width's transcript once it has run.
    void compare(const std::vector<std::string>& log, std::vector<std::string>& first, const char* prefix,
                 const std::vector<std::string>& expected) {
        std::vector<std::string> norm = log;
        for (std::string& line : norm) line = as_32bit(line, prefix);
        if (first.empty()) {
            first = norm;
            EXPECT_EQ(norm, expected);
        } else {
            EXPECT_EQ(norm, first) << prefix;
        }
    }
};

}  // namespace zelmo::testutil
