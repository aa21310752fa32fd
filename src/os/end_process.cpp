/*
 * Flushes buffered output, then ends the process through _exit, so no destructors run.
 */
#include "os/end_process.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace nelvora::os {

void end_process_now(int code) {
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace nelvora::os
