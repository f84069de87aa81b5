// The command loop of the test helpers: one command a line from standard
// input, its one-line answer on standard output, until the input ends or
// the helper says to stop (Run returns false).
#pragma once

#include <iostream>
#include <string>

template <class Helper>
int RunHelperLoop(Helper& helper) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string answer;
        const bool more = helper.Run(line, answer);
        std::cout << answer << std::endl;
        if (!more) break;
    }
    return 0;
}
