// Runs one swap and kills itself at a chosen step, so a test can look at what a killed
// updater leaves behind.
//   swap_killer <installed> <source> <step> <occurrence> <exchange 0|1>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "updater/swap.h"

int main(int argc, char** argv) {
    using carrowen::updater::SwapStep;
    if (argc != 6) return 2;
    const int wanted_step = std::atoi(argv[3]);
    int occurrence = std::atoi(argv[4]);
    carrowen::updater::SwapOptions options;
    options.use_exchange = std::string(argv[5]) == "1";
    options.hook = [&](SwapStep step) {
        if (static_cast<int>(step) == wanted_step && --occurrence == 0) raise(SIGKILL);
    };
    carrowen::updater::swap_in(argv[1], argv[2], options);
    return 0;
}
